// Routing one received frame where memory runs out: whichever allocation of routing it fails,
// the link goes on, an answer still completes its call (with the reply, or failed), and a
// push is kept whole or dropped with its line. Frames are routed on the test's own thread,
// so its failing allocations are routing's alone.
//
// The log lines are seen through a subscriber of the test's, installed for the process.
// Only one can be: run alone (as ctest runs every unit), these units install theirs; after
// another unit installed its own in the same process, they are skipped.
#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "failing_allocations.h"
#include "link/pushed_data.h"
#include "log/log.h"
#include "test_link_support.h"

namespace tavrix::link::test {
namespace {

// Keeps each event's message; keeping one needs memory, as the module's own subscriber's
// line does, and an event that finds none throws and is lost.
class CapturedLines final : public log::Subscriber {
public:
    bool enabled(log::Level level) const noexcept override { return level >= log::Level::Info; }
    void event(const log::Event& event) override {
        std::string message = event.message ? *event.message : std::string();
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(message));
    }
    std::vector<std::string> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(lines_, {});
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

// The process's subscriber, when it is this file's; nullptr when another unit's came first.
CapturedLines* captured_lines() {
    static const std::shared_ptr<CapturedLines> lines = [] {
        auto made = std::make_shared<CapturedLines>();
        return log::set_global_default(made) ? made : nullptr;
    }();
    return lines.get();
}

#define REQUIRE_CAPTURED_LINES(lines)                                                            \
    CapturedLines* const lines = captured_lines();                                              \
    if (lines == nullptr) GTEST_SKIP() << "another unit installed the process's log subscriber"; \
    (void)lines->take()

ReceivedFrame whole(const Bytes& frame) { return ReceivedFrame{frame, true}; }

std::vector<int> take_signals() {
    std::vector<int> out;
    while (const auto s = signal_list().pop_front()) out.push_back(*s);
    return out;
}

// An order status change (fields 1 to 4), pushed under a topic longer than a short text's
// room inside std::string: its header alone allocated before it was read as a view.
const std::string kLongTopic = "OneOrderStatusChange";
const Bytes kChange = {0x08, 9, 0x10, 10, 0x18, 11, 0x20, 12};
const std::string kDroppedLine =
    "pushed data of topic OneOrderStatusChange dropped, its record and its signal: no memory to hold them";

TEST(Routing, APushWithALongTopicIsKeptOrDroppedWithItsLineWhicheverAllocationFails) {
    REQUIRE_CAPTURED_LINES(lines);
    Runtime calls(1);
    Link link(calls);
    const Bytes frame = frame_of(body_of(3, 0, kLongTopic, kChange));
    clear_pushed_data();
    int dropped = 0;
    for (int k = 0;; ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k) + " failed");
        bool routed = false;
        int failed = 0;
        {
            const tavrix::test::FailingAllocations one(k, 1);
            routed = route_frame(link, whole(frame));
            failed = one.failed();
        }
        EXPECT_TRUE(routed) << "the push ended the link";
        const auto changes = order_change_buffer().take_all();
        const std::vector<int> signals = take_signals();
        const std::vector<std::string> logged = lines->take();
        if (changes.empty()) {
            ++dropped;
            EXPECT_EQ(signals, std::vector<int>{});
            EXPECT_EQ(logged, std::vector<std::string>{kDroppedLine});
        } else {
            ASSERT_EQ(changes.size(), 1u);
            EXPECT_EQ(changes.front().client_id, 12);
            EXPECT_EQ(signals, std::vector<int>{5});
            EXPECT_EQ(logged, std::vector<std::string>{});
        }
        if (failed == 0) {
            EXPECT_FALSE(changes.empty()) << "nothing failed, and the push was dropped";
            break;
        }
    }
    EXPECT_GT(dropped, 0);

    // With every allocation failing from the first on, the drop's own line finds no memory
    // either: the next line that can be written says one was lost before it.
    {
        const tavrix::test::FailingAllocations every;
        EXPECT_TRUE(route_frame(link, whole(frame)));
    }
    EXPECT_EQ(order_change_buffer().size(), 0u);
    EXPECT_EQ(take_signals(), std::vector<int>{});
    TAVRIX_LOG_INFO("the next line");
    EXPECT_EQ(lines->take(), (std::vector<std::string>{"log lines lost before this one: 1, no memory to build or queue them",
                                                       "the next line"}));
}

// One answer, as the terminal may send it, and what its call gives when nothing fails.
struct ReplyCase {
    const char* name;
    Bytes frame;
    bool whole = true;
    std::int32_t err_code = 0;  // 0: success
    std::string text;           // the reply's text on success, else the Status's err_msg
};

template <class Reply>
void expect_outcome(const ServiceCallResult<Reply>& result, const ReplyCase& c) {
    if (c.err_code == 0) {
        ASSERT_TRUE(result.ok());
        if constexpr (!std::is_void_v<Reply>) {
            EXPECT_EQ(result.reply().text, c.text);
        }
        return;
    }
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.status().err_code, c.err_code);
    EXPECT_EQ(result.status().err_msg, c.text);
}

// Routes the answer of `c` to a call waiting for it, with the allocations `failing` says.
// Whatever fails, the call is answered and leaves the table: with its outcome, or failed
// as a reply that could not be stored. True when the reply could not be stored.
template <class Reply, class Failing>
bool route_answer(Link& link, const ReplyCase& c, Failing failing, int& failed) {
    constexpr std::uint64_t kId = 41;
    ReplyFuture<Reply> future;
    EXPECT_EQ(link.pending().register_pending_request(kId, future.completer()), kId);
    bool routed = false;
    {
        const tavrix::test::FailingAllocations allocations = failing();
        // A frame not read whole is handed out as its head, which holds its MessageHeader;
        // its payload is never looked at.
        routed = route_frame(link, ReceivedFrame{c.frame, c.whole});
        failed = allocations.failed();
    }
    EXPECT_TRUE(routed) << "the answer ended the link";
    EXPECT_TRUE(future.ready()) << "the call was left waiting";
    EXPECT_EQ(link.pending().waiting_count(), 0u);
    if (!future.ready()) return false;
    const ServiceCallResult<Reply> result = future.take_result();
    if (!result.ok() && result.kept_status() == &reply_not_stored_status()) return true;
    expect_outcome(result, c);
    return false;
}

template <class Reply>
void route_answer_failing_each_allocation(const ReplyCase& c) {
    Runtime calls(1);
    Link link(calls);
    int not_stored = 0;
    for (int k = 0;; ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k) + " failed");
        int failed_once = 0;
        int failed_from = 0;
        // The one allocation k fails, and then every allocation from k on: the call's
        // failure must itself need no memory.
        not_stored += route_answer<Reply>(link, c, [k] { return tavrix::test::FailingAllocations(k, 1); }, failed_once);
        not_stored += route_answer<Reply>(link, c, [k] { return tavrix::test::FailingAllocations(k); }, failed_from);
        if (failed_once == 0) {
            EXPECT_EQ(failed_from, 0);
            break;
        }
    }
    EXPECT_GT(not_stored, 0) << "no allocation failed: the case shows nothing";
}

TEST(Routing, AnAnswerReachesItsCallWhicheverAllocationFails) {
    const std::string long_text(40, 'x');
    const wire::Status failure{5, "交易日错误：" + long_text};
    const ReplyCase typed[] = {
        {"a reply", answer_frame(41, reply_body(wire::Status{0, ""}, Echo{long_text, 3})), true, 0, long_text},
        {"a failure status", answer_frame(41, reply_body(failure, Echo{long_text, 3})), true, 5, failure.err_msg},
        {"an answer that names a long topic too",
         answer_frame(41, reply_body(wire::Status{0, ""}, Echo{long_text, 3}), kLongTopic), true, 0, long_text},
        {"an answer not read whole", answer_frame(41, reply_body(wire::Status{0, ""}, Echo{long_text, 3})), false, 1,
         std::string(kReplyTooLargeText)},
    };
    for (const ReplyCase& c : typed) {
        SCOPED_TRACE(c.name);
        route_answer_failing_each_allocation<Echo>(c);
    }
    SCOPED_TRACE("the Status-only form");
    route_answer_failing_each_allocation<void>({"a failure status", answer_frame(41, reply_body(failure)), true, 5,
                                                failure.err_msg});
}

// The caller of a reply that found no memory gets its Status even while memory is still
// short when it takes the result: the Status was made with the link, not on its first use
// there. Relies on a process of its own (as ctest runs it): once made, the Status stays.
TEST(Routing, ACallWhoseReplyFindsNoMemoryGetsItsStatusWhileMemoryStaysShort) {
    Runtime calls(1);
    Link link(calls);
    constexpr std::uint64_t kId = 41;
    const Bytes frame = answer_frame(kId, reply_body(wire::Status{0, ""}, Echo{std::string(40, 'x'), 3}));
    ReplyFuture<Echo> future;
    ASSERT_EQ(link.pending().register_pending_request(kId, future.completer()), kId);
    bool routed = false;
    bool answered = false;
    std::optional<ServiceCallResult<Echo>> result;
    {
        const tavrix::test::FailingAllocations every;
        routed = route_frame(link, whole(frame));
        answered = future.ready();
        try {
            if (answered) result.emplace(future.take_result());
        } catch (const std::bad_alloc&) {
        }
    }
    EXPECT_TRUE(routed) << "the answer ended the link";
    ASSERT_TRUE(answered) << "the call was left waiting";
    ASSERT_TRUE(result.has_value()) << "taking the result needed memory";
    ASSERT_FALSE(result->ok());
    EXPECT_EQ(result->kept_status(), &reply_not_stored_status());
    EXPECT_EQ(result->status().err_code, 1);
    EXPECT_EQ(result->status().err_msg, kReplyNotStoredText);
}

}  // namespace
}  // namespace tavrix::link::test
