#include "log_forward/forwarding.h"

#include <algorithm>
#include <atomic>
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
// the one being sent. The exit drain waits for it to come down to zero.
class UnsentLines {
public:
    void add() noexcept { count_.fetch_add(1, std::memory_order_relaxed); }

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
    std::mutex mutex_;
    std::condition_variable none_left_;
};

// Never destroyed: the consumer may finish lines while the process exits.
UnsentLines& unsent_lines() {
    static auto* lines = new UnsentLines;
    return *lines;
}

// Counts one line as finished when the consumer's scope for it ends, on every road out.
class LineFinished {
public:
    LineFinished() = default;
    ~LineFinished() { unsent_lines().done(); }
    LineFinished(const LineFinished&) = delete;
    LineFinished& operator=(const LineFinished&) = delete;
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

asio::awaitable<void> send_log_line(std::string line) {
    const std::optional<link::IpcFrame> frame = build_log_frame(line);
    if (!frame) co_return;
    // No pipe, a failed write: the line is lost, as every log line the pipe cannot take.
    const bool sent = co_await link::send_ipc_frame(*frame);
    (void)sent;
}

constexpr std::string_view kConsumerStoppedText = "tavrix_native: log lines can no longer be sent: ";

// The one consumer: each line is written before the next one is taken, so the lines reach
// the pipe in the order they were queued, and each takes the writer's lock on its own.
asio::awaitable<void> forward_log_lines(LogLineChannel& lines) {
    try {
        for (;;) {
            auto [error, line] = co_await lines.async_receive(asio::experimental::as_tuple(asio::use_awaitable));
            if (error) break;
            const LineFinished finished;
            co_await send_log_line(std::move(line));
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
    while (lines.try_receive([](asio::error_code, std::string) { unsent_lines().done(); })) {
    }
    lines.close();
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
    try {
        const link::Link& link = link::process_link();
        // Never waits while the link is down: nothing would be written.
        if (link.ended()) return false;
        return unsent_lines().wait_for_none(std::chrono::steady_clock::now() + limit,
                                            [&link] { return link.ended(); });
    } catch (...) {
        return false;
    }
}

void drain_lines_at_exit() noexcept {
    if (process::in_forked_child()) return;
    (void)wait_for_unsent_lines(kExitDrainLimit);
}

}  // namespace tavrix::log
