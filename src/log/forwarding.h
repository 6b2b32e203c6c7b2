// Log lines on their way to the terminal: the unbounded line channel behind `output`, its
// consumer task, the per-event send tasks and the one-time set-up of logging.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "link/frame.h"

namespace tavrix::log {

// Installs LogSubscriber at level info as the process-wide subscriber, creates the line
// channel and starts its consumer on the shared run time. Called once, at import, after the
// pipe link has started. Throws Error (Runtime) "初始化日志库失败！" when a subscriber is
// already installed; nothing is created then.
void init_logging();

// Queues one `output` text; a line feed is added when it is sent. Never blocks; lines reach
// the pipe in the order of the pushes. Throws Error (Runtime) "写入日志失败！" when logging
// was never set up or the consumer has ended (the text is then discarded).
void push_log_line(std::string text);

// Sends one finished event line on its own task on the shared run time; returns at once.
void spawn_event_line(std::string line);

// In a forked child both of the above drop the line at once, touching nothing.

// Waits until every line handed to the two above so far has been written or dropped, for
// at most `limit` and only while the process's link is up (not at all once it is down);
// true when none is left. The exit drain.
bool wait_for_unsent_lines(std::chrono::steady_clock::duration limit) noexcept;

// The frame of one log line: kind 5001, a new id with node 1, the line's bytes as the body.
// Nothing when the line is too long for a frame.
std::optional<link::IpcFrame> build_log_frame(std::string_view line);

}  // namespace tavrix::log
