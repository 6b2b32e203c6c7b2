// The module's own log subscriber: turns each enabled event into one line for the terminal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "log/log.h"

namespace tavrix::log {

// "TRACE", "DEBUG", " INFO", " WARN" or "ERROR": always five characters.
std::string_view level_label(Level level);

// "trace", "debug", "info", "warn", "error" in any case; any other text gives info.
Level parse_level(std::string_view text);

// The event line: time, " ", label, " tavrix ", file, " ", line, ": ", message, "\n".
// A null message leaves the line ending in ": " and the line feed.
std::string format_event_line(std::string_view time_text, Level level, std::string_view file,
                              std::uint32_t line, const std::string* message);

// Passes events at or above its level; each line joins the one queue of log lines.
class LogSubscriber final : public Subscriber {
public:
    explicit LogSubscriber(Level level) : level_(level) {}

    bool enabled(Level level) const noexcept override { return level >= level_; }
    // Formats on the emitting thread (time stamp at the host offset) and only queues the line.
    void event(const Event& event) override;

    // The line of an event, stamped now.
    static std::string line_of(const Event& event);

private:
    const Level level_;
};

}  // namespace tavrix::log
