// Log lines on their way to the terminal: the one unbounded line queue that every line the
// module writes goes through (the `output` texts and the module's own events), its
// consumer task, the one-time set-up of logging and the exit drain.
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

// Queues one `output` text with a line feed added. Never blocks; lines reach the pipe in
// the order they were queued. Throws Error (Runtime) "写入日志失败！" when logging was never
// set up or the consumer has ended, and std::bad_alloc when the line or the queue cannot
// grow; the text is discarded in both cases.
void push_log_line(std::string text);

// Queues one finished event line (it ends in its own line feed) behind the same consumer,
// so a burst of events costs the size of its lines and holds a call's write up by one line
// at most. Never blocks. Throws std::bad_alloc when the queue cannot grow, and the line is
// lost (the facade counts it); one with nowhere to go is dropped without a word.
void queue_event_line(std::string line);

// In a forked child both of the above drop the line at once, touching nothing.

// The longest the exit drain waits for queued log lines.
inline constexpr std::chrono::seconds kExitDrainLimit{2};

// Waits until every line queued by the two above so far has been written or dropped, for
// at most `limit` and only while the process's link is up (not at all once it is down);
// true when none is left.
bool wait_for_unsent_lines(std::chrono::steady_clock::duration limit) noexcept;

// The exit drain: wait_for_unsent_lines(kExitDrainLimit), then the report of the log lines
// lost and not yet told (log/log.h), since no later line will carry it: "log lines lost: N,
// no memory to build or queue them" as the last line for the terminal, within the same
// limit; on standard error, prefixed "tavrix_native: ", when the link is down, the queue
// was not drained in time, or that line cannot be built or is not known to be written in
// time (it may then still reach the terminal too). Lines lost after the report was taken
// are not told. At once, telling nothing, in a forked child. Needs nothing of the
// interpreter, so it may run after finalisation.
void drain_lines_at_exit() noexcept;

// The frame of one log line: kind 5001, a new id with node 1, the line's bytes as the body.
// Nothing when the line is too long for a frame.
std::optional<link::IpcFrame> build_log_frame(std::string_view line);

}  // namespace tavrix::log
