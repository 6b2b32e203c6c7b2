/*
 * Builds the module's own log lines: five-character level labels, level names read from text, and
 * one fixed line layout. LogSubscriber drops events below its level, stamps the rest with the
 * current time on the emitting thread, and passes each finished line to queue_event_line.
 */
#include "log_forward/subscriber.h"

#include <algorithm>
#include <cctype>

#include "log_forward/forwarding.h"
#include "util/dates.h"

namespace tavrix::log {

std::string_view level_label(Level level) {
    // Each label takes a five-byte slot at 5 × the level's value, so value 3 reads bytes 15–19, "
    // WARN"; any value above 4 is clamped to the ERROR slot.
    constexpr std::string_view labels = "TRACEDEBUG INFO WARNERROR";
    const auto value = std::min<std::size_t>(static_cast<std::size_t>(level), 4);
    return labels.substr(5 * value, 5);
}

Level parse_level(std::string_view text) {
    // A lowered copy lets "WARN" and "Warn" match; the cast to unsigned char keeps tolower defined
    // for bytes above 0x7F.
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    constexpr std::pair<std::string_view, Level> names[] = {
        {"trace", Level::Trace}, {"debug", Level::Debug}, {"info", Level::Info},
        {"warn", Level::Warn},   {"error", Level::Error},
    };
    for (const auto& [name, level] : names) {
        if (lower == name) return level;
    }
    return Level::Info;
}

std::string format_event_line(std::string_view time_text, Level level, std::string_view file,
                              std::uint32_t line, const std::string* message) {
    std::string out;
    // The 32 extra bytes cover the label (5), the fixed separators (13) and up to 10 digits of the
    // line number, so one allocation suffices.
    out.reserve(time_text.size() + file.size() + 32 + (message ? message->size() : 0));
    out.append(time_text);
    out.push_back(' ');
    out.append(level_label(level));
    out.append(" tavrix ");
    out.append(file);
    out.push_back(' ');
    out.append(std::to_string(line));
    out.append(": ");
    if (message) out.append(*message);
    out.push_back('\n');
    return out;
}

std::string LogSubscriber::line_of(const Event& event) {
    return format_event_line(util::format_now_millis(), event.site.level, event.site.file,
                             event.site.line, event.message);
}

void LogSubscriber::event(const Event& event) {
    // Filtering first means a disabled event costs no time stamp, formatting or allocation.
    if (!enabled(event.site.level)) return;
    queue_event_line(line_of(event));
}

}  // namespace tavrix::log
