// The shared writer on Windows: an overlapped write that tells whether it has to wait,
// and the cut of every write out when the link ends. A failed write does not tell how
// much of it the terminal took, so any failed write closes the writer. The pipe's handle is associated
// with the run time's completion port (asio::windows::stream_handle); the writes made
// here keep their completions off it (the low bit of their event).
#include "link/pipe_link.h"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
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

// The most one WriteFile is given. A longer frame is written in pieces, so that no pending
// write spans more of it than this (Asio's async_write gives 64 KiB at a time itself).
constexpr DWORD kMostWrittenAtOnce = 1024 * 1024;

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
    // The writing thread's own event, or one of this write's own. Each piece's write is
    // complete before the next starts and before the loop ends, so none is pending when
    // an event of the write's own is closed.
    const IoEvent<PipeWriter> write_event;
    const HANDLE event = write_event.get();
    if (event == nullptr) return false;
    // The handle stays as it is (the pipe cannot close while the lock is held).
    const HANDLE target = as_handle(handle);
    bool told = false;
    std::size_t written = 0;
    while (written < frame.size()) {
        // A cut that came between two pieces: none starts after it.
        if (cut.load(std::memory_order_relaxed)) break;
        const std::size_t rest = frame.size() - written;
        const DWORD size = rest > kMostWrittenAtOnce ? kMostWrittenAtOnce : static_cast<DWORD>(rest);
        OVERLAPPED overlapped{};
        overlapped.hEvent = reinterpret_cast<HANDLE>(reinterpret_cast<std::uintptr_t>(event) | 1);
        if (!::WriteFile(target, frame.data() + written, size, nullptr, &overlapped)) {
            if (::GetLastError() != ERROR_IO_PENDING) break;
            // The pipe has no room for it all: the write waits, and whoever is to read
            // meanwhile is told first, once. A cut that came before this write was out
            // ends it now.
            if (!std::exchange(told, true) && before_waiting) before_waiting();
            std::lock_guard guard(handle_mutex);
            if (cut.load(std::memory_order_relaxed)) ::CancelIoEx(target, &overlapped);
        }
        DWORD put = 0;
        const bool done = ::GetOverlappedResult(target, &overlapped, &put, TRUE) != 0;
        // A failed write tells nothing of what the terminal took of it (0 even when it
        // took part).
        if (!done || put != size) break;
        written += size;
    }
    if (written == frame.size()) return true;
    // The frame may stand half-written in the stream.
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
    // The lock is queued for at once, as on Linux, so senders that come later wait behind
    // it. A cancel ends only the writes out at that moment, and no write starts after
    // `cut` is set; one that started just before (Asio's next piece of a frame among
    // them) is cut by the next round, so a sender stalled on a terminal that stopped
    // reading never keeps the link's end waiting.
    const auto executor = co_await asio::this_coro::executor;
    const auto granted = std::make_shared<std::atomic<bool>>(false);
    asio::co_spawn(
        executor,
        [state = state_.get(), granted]() -> asio::awaitable<void> {
            co_await state->lock.lock();
            granted->store(true, std::memory_order_release);
        },
        asio::detached);
    asio::steady_timer again(executor);
    for (;;) {
        {
            std::lock_guard guard(state_->handle_mutex);
            state_->cut.store(true, std::memory_order_relaxed);
            if (state_->handle != kNoHandle) ::CancelIoEx(as_handle(state_->handle), nullptr);
        }
        if (granted->load(std::memory_order_acquire)) break;
        again.expires_after(kCutAgainEvery);
        co_await again.async_wait(asio::use_awaitable);
    }
    // Held since the spawned wait took it.
    const WriteLockHeld held(state_->lock);
    state_->close_pipe();
}

}  // namespace tavrix::link
