#include "log_forward/forwarding.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string_view>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/io_context.hpp>
#include <asio/use_awaitable.hpp>

#include "link/pipe_link.h"
#include "link/runtime.h"
#include "log_forward/subscriber.h"
#include "process/process_state.h"
#include "util/errors.h"
#include "util/standard_error.h"

namespace tavrix::log {

namespace {

// LogLineChannel: unbounded (capacity SIZE_MAX), many senders, one receiver; each message
// is one whole line, line feed included. A buffered channel keeps the order of the sends,
// and a send never waits. Every line the module writes goes through it, so a burst costs
// one queued text per line, and a call's frame waits behind one line's write at most.
using LogLineChannel = asio::experimental::concurrent_channel<void(asio::error_code, std::string)>;

// The process-wide sender: written once by init_logging, never released.
std::atomic<LogLineChannel*> g_log_lines{nullptr};

// The count of lines queued and not yet written or dropped: the lines in the channel and
// the one being sent. The exit drain waits for it to come down to zero. It also counts the
// lines that were dropped after they were queued, so the drain can tell whether its own
// last line was written.
class UnsentLines {
public:
    void add() noexcept { count_.fetch_add(1, std::memory_order_relaxed); }

    // One queued line that will not be written; counted before its done().
    void not_written() noexcept { not_written_.fetch_add(1, std::memory_order_relaxed); }
    // Read after a wait that saw the count at zero: every done() before it is seen.
    std::uint64_t not_written_so_far() const noexcept { return not_written_.load(std::memory_order_relaxed); }

    void done() noexcept {
        if (count_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
        // Under the mutex, so a waiter between its check and its sleep cannot miss it.
        std::lock_guard lock(mutex_);
        none_left_.notify_all();
    }

    // True once none is left; false when `deadline` passes first or `give_up()` says the
    // rest can no longer be written.
    template <class GiveUp>
    bool wait_for_none(std::chrono::steady_clock::time_point deadline, GiveUp give_up) {
        // give_up() is asked again at this interval: the link's end has no notification.
        constexpr std::chrono::milliseconds kRecheck{20};
        std::unique_lock lock(mutex_);
        for (;;) {
            if (count_.load(std::memory_order_acquire) == 0) return true;
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline || give_up()) return false;
            none_left_.wait_until(lock, std::min(deadline, now + kRecheck));
        }
    }

private:
    std::atomic<std::size_t> count_{0};
    std::atomic<std::uint64_t> not_written_{0};
    std::mutex mutex_;
    std::condition_variable none_left_;
};

// Never destroyed: the consumer may finish lines while the process exits.
UnsentLines& unsent_lines() {
    static auto* lines = new UnsentLines;
    return *lines;
}

// Counts one line as finished when the consumer's scope for it ends, on every road out,
// and as not written unless `written` was set.
class LineFinished {
public:
    LineFinished() = default;
    ~LineFinished() {
        if (!written) unsent_lines().not_written();
        unsent_lines().done();
    }
    LineFinished(const LineFinished&) = delete;
    LineFinished& operator=(const LineFinished&) = delete;

    bool written = false;
};

// The consumer runs on the run time that module functions block on, not on the link's own.
asio::any_io_executor log_executor() { return link::shared_runtime().context().get_executor(); }

// Queues one whole line; false when logging was never set up or the consumer has ended.
// Throws std::bad_alloc when the queue cannot grow; the line is not counted then.
bool queue_line(std::string line) {
    LogLineChannel* lines = g_log_lines.load(std::memory_order_acquire);
    if (lines == nullptr) return false;
    unsent_lines().add();
    try {
        if (lines->try_send(asio::error_code{}, std::move(line))) return true;
    } catch (...) {
        unsent_lines().done();
        throw;
    }
    unsent_lines().done();
    return false;
}

// True when every byte of the line's frame was written. No pipe, a failed write: the line
// is lost, as every log line the pipe cannot take; only the exit drain looks at that.
asio::awaitable<bool> send_log_line(std::string line) {
    const std::optional<link::IpcFrame> frame = build_log_frame(line);
    if (!frame) co_return false;
    const bool sent = co_await link::send_ipc_frame(*frame);
    co_return sent;
}

constexpr std::string_view kConsumerStoppedText = "tavrix_native: log lines can no longer be sent: ";

// The one consumer: each line is written before the next one is taken, so the lines reach
// the pipe in the order they were queued, and each takes the writer's lock on its own.
asio::awaitable<void> forward_log_lines(LogLineChannel& lines) {
    try {
        for (;;) {
            auto [error, line] = co_await lines.async_receive(asio::experimental::as_tuple(asio::use_awaitable));
            if (error) break;
            LineFinished finished;
            finished.written = co_await send_log_line(std::move(line));
        }
    } catch (const std::exception& error) {
        // Out of memory or the run time going down: the consumer ends, and with it every
        // later line. That leaves one line where nothing depends on the queue.
        util::write_standard_error_line(std::string(kConsumerStoppedText) + error.what());
    } catch (...) {
        util::write_standard_error_line(std::string(kConsumerStoppedText) + "an exception of unknown type");
    }
    // What is still queued can no longer be sent: it is released and no longer waited for.
    // A line queued between the last take and the close stays counted; the exit drain's
    // limit bounds the wait for it.
    while (lines.try_receive([](asio::error_code, std::string) {
        unsent_lines().not_written();
        unsent_lines().done();
    })) {
    }
    lines.close();
}

// Waits until no queued line is left, until `deadline` at most and only while the link is
// up; true when none is left.
bool wait_until_sent(std::chrono::steady_clock::time_point deadline) noexcept {
    try {
        const link::Link& link = link::process_link();
        // Never waits while the link is down: nothing would be written.
        if (link.ended()) return false;
        return unsent_lines().wait_for_none(deadline, [&link] { return link.ended(); });
    } catch (...) {
        return false;
    }
}

// The exit's own report of lost lines, an event of the module's like the report that
// precedes a line, but with no line after it.
constexpr CallSite kLostAtExitSite{Level::Warn, project_path(__FILE__), static_cast<std::uint32_t>(__LINE__)};
constexpr std::string_view kLostAtExitText = "log lines lost: ";

// Queues the report of `lost` lines behind a drained queue and waits for it until
// `deadline`; true when it was written. False, and nothing is known to have reached the
// terminal, when it could not be built or queued (no memory), when the link went down or
// the time ran out first, or when a line was dropped in the meantime, which may be it.
bool send_lost_lines_report(std::size_t lost, std::chrono::steady_clock::time_point deadline) noexcept {
    try {
        std::string message(kLostAtExitText);
        detail::append_piece(message, lost);
        message += kLostEventsCause;
        std::string line = LogSubscriber::line_of(Event{kLostAtExitSite, &message});
        const std::uint64_t not_written_before = unsent_lines().not_written_so_far();
        if (!queue_line(std::move(line))) return false;
        return wait_until_sent(deadline) && unsent_lines().not_written_so_far() == not_written_before;
    } catch (...) {
        return false;
    }
}

// The same report on standard error, for when it cannot reach the terminal's log. Built
// on the stack: it may be told where memory has run out.
void write_lost_lines_to_standard_error(std::size_t lost) noexcept {
    constexpr std::string_view kPrefix = "tavrix_native: ";
    char text[kPrefix.size() + kLostAtExitText.size() + 20 + kLostEventsCause.size()];
    char* end = std::copy(kPrefix.begin(), kPrefix.end(), text);
    end = std::copy(kLostAtExitText.begin(), kLostAtExitText.end(), end);
    end = std::to_chars(end, end + 20, lost).ptr;
    end = std::copy(kLostEventsCause.begin(), kLostEventsCause.end(), end);
    util::write_standard_error_line(std::string_view(text, static_cast<std::size_t>(end - text)));
}

}  // namespace

std::optional<link::IpcFrame> build_log_frame(std::string_view line) {
    std::optional<link::IpcFrame> frame =
        link::new_ipc_frame(line.size(), link::FrameKind::log_line, link::next_message_id(1));
    if (frame && !line.empty()) std::memcpy(link::ipc_frame_body_mut(*frame).data(), line.data(), line.size());
    return frame;
}

void init_logging() {
    if (!set_global_default(std::make_shared<LogSubscriber>(parse_level("info")))) {
        throw Error(ErrorKind::Runtime, "初始化日志库失败！");
    }
    const asio::any_io_executor executor = log_executor();
    auto* lines = new LogLineChannel(executor, SIZE_MAX);
    g_log_lines.store(lines, std::memory_order_release);
    asio::co_spawn(executor, forward_log_lines(*lines), asio::detached);
}

void push_log_line(std::string text) {
    // A forked child must not reach the channel: its consumer is the parent's, and a lock
    // inside it may have been held at the fork. The line goes nowhere, as on an ended link.
    if (process::in_forked_child()) return;
    text.push_back('\n');
    if (!queue_line(std::move(text))) throw Error(ErrorKind::Runtime, "写入日志失败！");
}

void queue_event_line(std::string line) {
    if (process::in_forked_child()) return;
    // Before the set-up, or after the consumer has ended, the line has nowhere to go.
    (void)queue_line(std::move(line));
}

bool wait_for_unsent_lines(std::chrono::steady_clock::duration limit) noexcept {
    return wait_until_sent(std::chrono::steady_clock::now() + limit);
}

void drain_lines_at_exit() noexcept {
    if (process::in_forked_child()) return;
    const auto deadline = std::chrono::steady_clock::now() + kExitDrainLimit;
    const bool drained = wait_until_sent(deadline);
    // Taken once the queue is drained, so the lines lost while it was are counted too.
    const std::size_t lost = take_lost_events();
    if (lost == 0) return;
    if (drained && send_lost_lines_report(lost, deadline)) return;
    write_lost_lines_to_standard_error(lost);
}

}  // namespace tavrix::log
