// The shared writer on Linux: the socket's writes, the send without waiting among them,
// and its shutdown, which cuts a stalled write short for good. A failed write wrote
// exactly what it reports.
#include "link/pipe_link.h"

#include <cerrno>
#include <mutex>
#include <utility>

#include <asio/redirect_error.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <sys/socket.h>
#include <unistd.h>

#include "link/pipe_writer_state.h"

namespace tavrix::link {

asio::awaitable<bool> PipeWriter::State::write_whole(std::span<const std::uint8_t> frame) {
    asio::error_code error;
    const std::size_t written = co_await asio::async_write(*pipe, asio::buffer(frame.data(), frame.size()),
                                                           asio::redirect_error(asio::use_awaitable, error));
    if (!error && written == frame.size()) co_return true;
    if (written > 0) close_pipe();
    co_return false;
}

bool PipeWriter::State::write_now(std::span<const std::uint8_t> frame, const std::function<void()>& before_waiting) {
    // What the pipe takes at once, without waiting; the descriptor stays as it is (the
    // pipe cannot close while the lock is held).
    std::size_t written = 0;
    for (;;) {
        const ssize_t now =
            ::send(static_cast<int>(handle), frame.data(), frame.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (now >= 0) {
            written = static_cast<std::size_t>(now);
            break;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
        break;
    }
    if (written == frame.size()) return true;
    if (before_waiting) before_waiting();
    // The rest with a blocking write: the socket waits for room itself (by poll when Asio
    // has made the descriptor non-blocking) and sends without SIGPIPE. empty()'s shutdown
    // wakes it with an error, so the link's end is never kept waiting by a stalled terminal.
    asio::error_code error;
    written += asio::write(*pipe, asio::buffer(frame.data() + written, frame.size() - written), error);
    if (!error && written == frame.size()) return true;
    if (written > 0) close_pipe();
    return false;
}

PipeStream adopt_pipe(const asio::any_io_executor& executor, NativeHandle pipe_handle) {
    const int fd = static_cast<int>(pipe_handle);
    PipeStream pipe(executor);
    asio::error_code error;
    pipe.assign(asio::local::stream_protocol(), fd, error);
    if (error) {
        ::close(fd);
        throw asio::system_error(error);
    }
    return pipe;
}

asio::awaitable<void> PipeWriter::empty() {
    {
        std::lock_guard guard(state_->handle_mutex);
        state_->cut.store(true, std::memory_order_relaxed);
        // Wakes a write waiting for room with an error, and fails every write after it;
        // the sender then gives the lock back.
        if (state_->handle >= 0) ::shutdown(static_cast<int>(state_->handle), SHUT_RDWR);
    }
    co_await state_->lock.lock();
    const WriteLockHeld held(state_->lock);
    state_->close_pipe();
}

}  // namespace tavrix::link
