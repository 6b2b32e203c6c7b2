// The logging facade, the event line and the log frame.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "link/frame.h"
#include "log_forward/forwarding.h"
#include "log/log.h"
#include "log_forward/subscriber.h"
#include "util/dates.h"

namespace tavrix::log {
namespace {

// Labels are right-aligned to five characters, so " INFO" and " WARN" carry a leading blank.
TEST(LogLine, LevelLabelsAreFiveCharacters) {
    const std::pair<Level, std::string_view> cases[] = {
        {Level::Trace, "TRACE"}, {Level::Debug, "DEBUG"}, {Level::Info, " INFO"},
        {Level::Warn, " WARN"},  {Level::Error, "ERROR"},
    };
    for (const auto& [level, label] : cases) EXPECT_EQ(level_label(level), label);
}

// Only an exact, case-blind match of a level name counts: a leading blank or a longer word such as
// "warning" gives Info.
TEST(LogLine, ParseLevelIgnoresCaseAndFallsBackToInfo) {
    const std::pair<std::string_view, Level> cases[] = {
        {"trace", Level::Trace}, {"DEBUG", Level::Debug}, {"info", Level::Info}, {"Warn", Level::Warn},
        {"eRRoR", Level::Error}, {"", Level::Info},       {"information", Level::Info},
        {" warn", Level::Info},  {"warning", Level::Info},
    };
    for (const auto& [text, level] : cases) EXPECT_EQ(parse_level(text), level) << text;
}

// One blank separates the time from the label, so the padded " INFO" gives two blanks. A null
// message leaves nothing after ": ".
TEST(LogLine, EventLinePieces) {
    const std::string x = "x";
    const std::string chinese = "返回消息: =42，无处理....";
    struct Case {
        Level level;
        const std::string* message;
        std::string expected;
    } cases[] = {
        {Level::Info, &x, "2025-01-02 03:04:05.678  INFO tavrix src/a/b.cpp 197: x\n"},
        {Level::Warn, &x, "2025-01-02 03:04:05.678  WARN tavrix src/a/b.cpp 197: x\n"},
        {Level::Error, &chinese, "2025-01-02 03:04:05.678 ERROR tavrix src/a/b.cpp 197: " + chinese + "\n"},
        {Level::Info, nullptr, "2025-01-02 03:04:05.678  INFO tavrix src/a/b.cpp 197: \n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_event_line("2025-01-02 03:04:05.678", c.level, "src/a/b.cpp", 197, c.message), c.expected);
    }
}

// The result starts at the last "src" or "tests" folder in the path, whichever comes later, so
// "/home/u/tests/proj/src/x.cpp" gives "src/x.cpp". Paths with neither, and relative ones, stay as
// they are.
TEST(LogLine, ProjectPathStartsAtTheLastTopFolder) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"/work/main/src/host/entry_points.cpp", "src/host/entry_points.cpp"},
        {"/home/u/src/proj/src/log/log.cpp", "src/log/log.cpp"},
        {"/home/u/src/proj/tests/cpp/test_log.cpp", "tests/cpp/test_log.cpp"},
        {"/home/u/tests/proj/src/x.cpp", "src/x.cpp"},
        {"relative/file.cpp", "relative/file.cpp"},
        {"src/x.cpp", "src/x.cpp"},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(project_path(path), expected) << path;
}

TEST(LogLine, SubscriberPassesInfoAndAbove) {
    const LogSubscriber subscriber(Level::Info);
    EXPECT_FALSE(subscriber.enabled(Level::Trace));
    EXPECT_FALSE(subscriber.enabled(Level::Debug));
    EXPECT_TRUE(subscriber.enabled(Level::Info));
    EXPECT_TRUE(subscriber.enabled(Level::Warn));
    EXPECT_TRUE(subscriber.enabled(Level::Error));
}

// Only the first 13 characters ("YYYY-MM-DD HH") are compared with a time formatted just before,
// so the test checks the offset and not the minutes.
TEST(LogLine, EventLineIsStampedAtTheHostOffset) {
    static constexpr CallSite site{Level::Info, "src/x.cpp", 7};
    const std::string message = "m";
    const std::regex shape(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}  INFO tavrix src/x\.cpp 7: m\n)");
    for (const int32_t offset : {0, 28800, -3600}) {
        util::set_host_utc_offset(offset);
        const std::string before = util::format_millis_seconds(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count());
        const std::string line = LogSubscriber::line_of(Event{site, &message});
        EXPECT_TRUE(std::regex_match(line, shape)) << line;
        // The clock at the offset, to the hour (the two readings are microseconds apart).
        EXPECT_EQ(line.substr(0, 13), before.substr(0, 13)) << offset;
    }
    // The offset is set back to 0 so that later tests in the process stamp in UTC.
    util::set_host_utc_offset(0);
}

// Records what reaches it; installed once for this process (the facade allows one).
class CapturingSubscriber final : public Subscriber {
public:
    // Fields are copied so that records outlast the event; the optional keeps a missing message
    // apart from an empty one.
    struct Seen {
        Level level;
        std::string file;
        std::uint32_t line;
        std::optional<std::string> message;
    };
    std::vector<Seen> seen;

    bool enabled(Level level) const noexcept override { return level >= Level::Warn; }
    void event(const Event& event) override {
        seen.push_back({event.site.level, std::string(event.site.file), event.site.line,
                        event.message ? std::optional<std::string>(*event.message) : std::nullopt});
    }
};

// Counts how often log arguments are evaluated, proving that a disabled level never evaluates
// them.
int evaluations = 0;
int counted(int value) {
    ++evaluations;
    return value;
}

TEST(LogFacade, OneSubscriberPerProcessAndLazyMessages) {
    // This relies on no subscriber having been installed earlier in this process, since only the
    // first install succeeds.
    EXPECT_FALSE(level_enabled(Level::Error));  // nothing installed yet: all discarded
    TAVRIX_LOG_ERROR("before ", counted(1));
    EXPECT_EQ(evaluations, 0);

    auto capture = std::make_shared<CapturingSubscriber>();
    ASSERT_TRUE(set_global_default(capture));
    EXPECT_FALSE(set_global_default(std::make_shared<LogSubscriber>(Level::Info)));

    EXPECT_FALSE(level_enabled(Level::Info));
    EXPECT_TRUE(level_enabled(Level::Warn));
    TAVRIX_LOG_INFO("skipped ", counted(2));
    TAVRIX_LOG_DEBUG("skipped");
    EXPECT_EQ(evaluations, 0);

    // __LINE__ + 1 is the line number of the log call just below, which the call site must record.
    const std::uint32_t warn_line = __LINE__ + 1;
    // Arguments are joined without separators, and the largest uint64 is printed in full.
    TAVRIX_LOG_WARN("a", 42, "b", -7, std::string("c"), std::string_view("d"), 18446744073709551615ull);
    // A call with no arguments gives no message at all, not an empty one.
    TAVRIX_LOG_ERROR();

    ASSERT_EQ(capture->seen.size(), 2u);
    EXPECT_EQ(capture->seen[0].level, Level::Warn);
    EXPECT_EQ(capture->seen[0].file, "tests/cpp/test_log.cpp");
    EXPECT_EQ(capture->seen[0].line, warn_line);
    EXPECT_EQ(capture->seen[0].message, "a42b-7cd18446744073709551615");
    EXPECT_EQ(capture->seen[1].level, Level::Error);
    EXPECT_EQ(capture->seen[1].message, std::nullopt);
}

// The frame is a 24-byte header then the line: a u32 total length at 0, a u16 version at 4, a u16
// kind at 6, a u64 id at 8 whose bits 12–21 hold the node, and 8 zero bytes at 16. For example,
// "abc\n" gives a total of 28.
TEST(LogFrame, KindIdAndBody) {
    for (const std::string_view line : {"", "\n", "abc\n", "日志\n"}) {
        const std::optional<link::IpcFrame> frame = build_log_frame(line);
        ASSERT_TRUE(frame);
        const auto bytes = frame->bytes();
        ASSERT_EQ(bytes.size(), 24 + line.size());
        std::uint32_t total;
        std::uint16_t version, kind;
        std::uint64_t id;
        std::memcpy(&total, bytes.data(), 4);
        std::memcpy(&version, bytes.data() + 4, 2);
        std::memcpy(&kind, bytes.data() + 6, 2);
        std::memcpy(&id, bytes.data() + 8, 8);
        EXPECT_EQ(total, 24 + line.size());
        EXPECT_EQ(version, 1);
        EXPECT_EQ(kind, 5001);
        EXPECT_EQ((id >> 12) & 0x3ff, 1u);  // node 1
        for (std::size_t i = 16; i < 24; ++i) EXPECT_EQ(bytes[i], 0) << i;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()) + 24, line.size()), line);
    }
}

}  // namespace
}  // namespace tavrix::log
