#include "log/forwarding.h"

#include <atomic>
#include <cstdint>
#include <cstring>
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
#include "util/errors.h"

namespace tavrix::log {

namespace {

// LogLineChannel: unbounded (capacity SIZE_MAX), many senders, one receiver. A buffered
// channel keeps the order of the pushes, and a push never waits.
using LogLineChannel = asio::experimental::concurrent_channel<void(asio::error_code, std::string)>;

// The process-wide sender: written once by init_logging, never released.
std::atomic<LogLineChannel*> g_log_lines{nullptr};

// The log tasks run on the run time that module functions block on, not on the link's own.
asio::any_io_executor log_executor() { return link::shared_runtime().context().get_executor(); }

asio::awaitable<void> send_log_line(std::string text) {
    const std::optional<link::IpcFrame> frame = build_log_frame(text);
    if (!frame) co_return;
    // No pipe, a failed write: the line is lost, as every log line the pipe cannot take.
    const bool sent = co_await link::send_ipc_frame(*frame);
    (void)sent;
}

asio::awaitable<void> send_event_line(std::string line) { co_await send_log_line(std::move(line)); }

// The one consumer: each line is written before the next one is taken, so the lines of
// `output` reach the pipe in the order they were pushed.
asio::awaitable<void> forward_log_lines(LogLineChannel& lines) {
    try {
        for (;;) {
            auto [error, text] = co_await lines.async_receive(asio::experimental::as_tuple(asio::use_awaitable));
            if (error) break;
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
    LogLineChannel* lines = g_log_lines.load(std::memory_order_acquire);
    if (lines == nullptr || !lines->try_send(asio::error_code{}, std::move(text))) {
        throw Error(ErrorKind::Runtime, "写入日志失败！");
    }
}

void spawn_event_line(std::string line) {
    asio::co_spawn(log_executor(), send_event_line(std::move(line)), asio::detached);
}

}  // namespace tavrix::log
