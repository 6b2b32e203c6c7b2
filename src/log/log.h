// The module's logging facade: call sites, levels, the one process-wide subscriber and
// the macros through which the module's own code emits events.
#pragma once

#include <algorithm>
#include <charconv>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

namespace tavrix::log {

// Level values, lowest first; an event passes when its value is at least the threshold.
enum class Level : std::uint8_t { Trace = 0, Debug = 1, Info = 2, Warn = 3, Error = 4 };

// Where an event is emitted: its level, its source file (from the project root, see
// project_path) and its line. One static per call site.
struct CallSite {
    Level level;
    std::string_view file;
    std::uint32_t line;
};

// One event as the subscriber sees it; `message` is null for an event without one.
struct Event {
    const CallSite& site;
    const std::string* message;
};

class Subscriber {
public:
    virtual ~Subscriber() = default;
    virtual bool enabled(Level level) const noexcept = 0;
    // Runs on the thread that emits the event; must not block on I/O. Throws when the event
    // cannot be kept (no memory for its line), which counts it as lost (note_lost_event).
    virtual void event(const Event& event) = 0;
};

// Installs the process-wide default subscriber, once; false when one is already
// installed (the new one is then dropped). The installed subscriber is never released.
bool set_global_default(std::shared_ptr<Subscriber> subscriber);

// Whether an event at `level` reaches the subscriber. Before installation nothing does,
// and events are discarded without formatting their message.
bool level_enabled(Level level) noexcept;

// Hands one event to the installed subscriber (if any and if it is enabled for it), after
// the report of the events lost before it, if there are any. Throws what the subscriber
// throws, and the event is lost then.
void dispatch(const CallSite& site, const std::string* message);

// Counts one event that was to reach the subscriber and could not, for want of memory. The
// next event that reaches it is preceded by one warning with the count ("log lines lost
// before this one: N, no memory to build or queue them"), and a count that no later event
// carries is told by the exit drain (take_lost_events), so that a loss is always told: a
// push dropped where memory ran out may find none for its own line.
void note_lost_event() noexcept;

// Takes the count of the events lost and not yet told, leaving none; what a report that
// precedes an event would have taken. For the exit drain, which tells the count itself
// since no later event may come to carry it.
std::size_t take_lost_events() noexcept;

// How every report of lost events ends, after its count.
inline constexpr std::string_view kLostEventsCause = ", no memory to build or queue them";

// The part of a compiler-given path from the project's top folder on ("src/host/x.cpp"):
// the last "/src/" or "/tests/" component starts it; a path without either is kept whole.
constexpr std::string_view project_path(std::string_view path) {
    const auto src = path.rfind("/src/");
    const auto tests = path.rfind("/tests/");
    if (src == std::string_view::npos && tests == std::string_view::npos) return path;
    const auto top = src == std::string_view::npos  ? tests
                     : tests == std::string_view::npos ? src
                                                       : std::max(src, tests);
    return path.substr(top + 1);
}

namespace detail {

inline void append_piece(std::string& out, std::string_view piece) { out.append(piece); }
inline void append_piece(std::string& out, const char* piece) { out.append(piece); }
inline void append_piece(std::string& out, const std::string& piece) { out.append(piece); }
template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
void append_piece(std::string& out, T value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

}  // namespace detail

// Emits one event whose message is the pieces (texts and integers in decimal) joined
// without separator; no pieces make an event without a message. Never fails its caller: an
// event whose line cannot be built or queued (no memory) is dropped and counted as lost,
// so a drop may be logged from where memory has run out.
template <class... Pieces>
void emit(const CallSite& site, const Pieces&... pieces) noexcept {
    try {
        if constexpr (sizeof...(Pieces) == 0) {
            dispatch(site, nullptr);
        } else {
            std::string message;
            (detail::append_piece(message, pieces), ...);
            dispatch(site, &message);
        }
    } catch (...) {
        note_lost_event();
    }
}

}  // namespace tavrix::log

// The message is only built when the level is enabled.
#define TAVRIX_LOG_EVENT(level, ...)                                                              \
    do {                                                                                          \
        static constexpr ::tavrix::log::CallSite tavrix_log_site{                                \
            (level), ::tavrix::log::project_path(__FILE__), static_cast<std::uint32_t>(__LINE__)}; \
        if (::tavrix::log::level_enabled(level))                                                  \
            ::tavrix::log::emit(tavrix_log_site __VA_OPT__(, ) __VA_ARGS__);                      \
    } while (false)

#define TAVRIX_LOG_TRACE(...) TAVRIX_LOG_EVENT(::tavrix::log::Level::Trace __VA_OPT__(, ) __VA_ARGS__)
#define TAVRIX_LOG_DEBUG(...) TAVRIX_LOG_EVENT(::tavrix::log::Level::Debug __VA_OPT__(, ) __VA_ARGS__)
#define TAVRIX_LOG_INFO(...) TAVRIX_LOG_EVENT(::tavrix::log::Level::Info __VA_OPT__(, ) __VA_ARGS__)
#define TAVRIX_LOG_WARN(...) TAVRIX_LOG_EVENT(::tavrix::log::Level::Warn __VA_OPT__(, ) __VA_ARGS__)
#define TAVRIX_LOG_ERROR(...) TAVRIX_LOG_EVENT(::tavrix::log::Level::Error __VA_OPT__(, ) __VA_ARGS__)
