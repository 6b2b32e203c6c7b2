#include "log/forwarding.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/io_context.hpp>
#include <asio/use_awaitable.hpp>

#include "link/pipe_link.h"
#include "link/runtime.h"
#include "log/subscriber.h"
#include "process/process_state.h"
#include "util/errors.h"

namespace tavrix::log {

namespace {

// LogLineChannel: unbounded (capacity SIZE_MAX), many senders, one receiver. A buffered
// channel keeps the order of the pushes, and a push never waits.
using LogLineChannel = asio::experimental::concurrent_channel<void(asio::error_code, std::string)>;

// The process-wide sender: written once by init_logging, never released.
std::atomic<LogLineChannel*> g_log_lines{nullptr};

// The count of lines handed over and not yet written or dropped: the lines in the
// channel, the one being sent, and the event lines whose task has not finished. The exit
// drain waits for it to come down to zero.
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

// Never destroyed: the log tasks may finish lines while the process exits.
UnsentLines& unsent_lines() {
    static auto* lines = new UnsentLines;
    return *lines;
}

// Counts one line as finished when its sender's scope ends, on every road out of it.
class LineFinished {
public:
    LineFinished() = default;
    ~LineFinished() { unsent_lines().done(); }
    LineFinished(const LineFinished&) = delete;
    LineFinished& operator=(const LineFinished&) = delete;
};

// The log tasks run on the run time that module functions block on, not on the link's own.
asio::any_io_executor log_executor() { return link::shared_runtime().context().get_executor(); }

asio::awaitable<void> send_log_line(std::string text) {
    const std::optional<link::IpcFrame> frame = build_log_frame(text);
    if (!frame) co_return;
    // No pipe, a failed write: the line is lost, as every log line the pipe cannot take.
    const bool sent = co_await link::send_ipc_frame(*frame);
    (void)sent;
}

asio::awaitable<void> send_event_line(std::string line) {
    const LineFinished finished;
    co_await send_log_line(std::move(line));
}

// The one consumer: each line is written before the next one is taken, so the lines of
// `output` reach the pipe in the order they were pushed.
asio::awaitable<void> forward_log_lines(LogLineChannel& lines) {
    try {
        for (;;) {
            auto [error, text] = co_await lines.async_receive(asio::experimental::as_tuple(asio::use_awaitable));
            if (error) break;
            const LineFinished finished;
            text.push_back('\n');
            co_await send_log_line(std::move(text));
        }
    } catch (...) {
        // Out of memory or the run time going down: the task ends, and so does `output`.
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
    LogLineChannel* lines = g_log_lines.load(std::memory_order_acquire);
    if (lines == nullptr) throw Error(ErrorKind::Runtime, "写入日志失败！");
    unsent_lines().add();
    if (!lines->try_send(asio::error_code{}, std::move(text))) {
        unsent_lines().done();
        throw Error(ErrorKind::Runtime, "写入日志失败！");
    }
}

void spawn_event_line(std::string line) {
    if (process::in_forked_child()) return;
    unsent_lines().add();
    try {
        asio::co_spawn(log_executor(), send_event_line(std::move(line)), asio::detached);
    } catch (...) {
        unsent_lines().done();
        throw;
    }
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

}  // namespace tavrix::log
