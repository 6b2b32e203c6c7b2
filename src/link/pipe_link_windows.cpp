// The shared writer on Windows: an overlapped write that tells whether it has to wait,
// and the cut of every write out when the link ends. A failed write does not tell how
// much of it the terminal took, so any failed write closes the writer. The pipe's handle is associated
// with the run time's completion port (asio::windows::stream_handle); the writes made
// here keep their completions off it (the low bit of their event).
#include "link/pipe_link.h"

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <utility>

#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "link/io_event_windows.h"
#include "link/pipe_writer_state.h"
#include "link/pipes.h"

namespace tavrix::link {

namespace {

HANDLE as_handle(NativeHandle handle) { return reinterpret_cast<HANDLE>(handle); }

// How often empty() cuts the writes out again while a sender still holds the lock.
constexpr std::chrono::milliseconds kCutAgainEvery{10};

}  // namespace

asio::awaitable<bool> PipeWriter::State::write_whole(std::span<const std::uint8_t> frame) {
    asio::error_code error;
    const std::size_t written = co_await asio::async_write(*pipe, asio::buffer(frame.data(), frame.size()),
                                                           asio::redirect_error(asio::use_awaitable, error));
    if (!error && written == frame.size()) co_return true;
    // How much of a failed write the terminal took is not told: the frame may stand
    // half-written in the stream.
    close_pipe();
    co_return false;
}

bool PipeWriter::State::write_now(std::span<const std::uint8_t> frame, const std::function<void()>& before_waiting) {
    // Each writing thread's own event, made on its first write.
    thread_local const IoEvent event;
    if (event.get() == nullptr || frame.size() > MAXDWORD) return false;
    // The handle stays as it is (the pipe cannot close while the lock is held).
    const HANDLE target = as_handle(handle);
    OVERLAPPED overlapped{};
    overlapped.hEvent = reinterpret_cast<HANDLE>(reinterpret_cast<std::uintptr_t>(event.get()) | 1);
    const DWORD size = static_cast<DWORD>(frame.size());
    if (!::WriteFile(target, frame.data(), size, nullptr, &overlapped)) {
        if (::GetLastError() != ERROR_IO_PENDING) {
            close_pipe();
            return false;
        }
        // The pipe has no room for it all: the write waits, and whoever is to read
        // meanwhile is told first. A cut that came before this write was out ends it now.
        if (before_waiting) before_waiting();
        std::lock_guard guard(handle_mutex);
        if (cut.load(std::memory_order_relaxed)) ::CancelIoEx(target, &overlapped);
    }
    DWORD written = 0;
    const bool done = ::GetOverlappedResult(target, &overlapped, &written, TRUE) != 0;
    if (done && written == size) return true;
    // A failed write tells nothing of what the terminal took of it (0 even when it took
    // part): the frame may stand half-written in the stream.
    close_pipe();
    return false;
}

PipeStream adopt_pipe(const asio::any_io_executor& executor, NativeHandle pipe_handle) {
    PipeStream pipe(executor);
    asio::error_code error;
    pipe.assign(as_handle(pipe_handle), error);
    if (error) {
        close_native_handle(pipe_handle);
        throw asio::system_error(error);
    }
    return pipe;
}

asio::awaitable<void> PipeWriter::empty() {
    // A cancel ends only the writes out at that moment, and no write starts after `cut`
    // is set; one that started just before is cut by the next round, so a sender stalled
    // on a terminal that stopped reading never keeps the link's end waiting.
    asio::steady_timer again(co_await asio::this_coro::executor);
    for (;;) {
        {
            std::lock_guard guard(state_->handle_mutex);
            state_->cut.store(true, std::memory_order_relaxed);
            if (state_->handle != kNoHandle) ::CancelIoEx(as_handle(state_->handle), nullptr);
        }
        if (state_->lock.try_lock()) break;
        again.expires_after(kCutAgainEvery);
        co_await again.async_wait(asio::use_awaitable);
    }
    const WriteLockHeld held(state_->lock);
    state_->close_pipe();
}

}  // namespace tavrix::link
