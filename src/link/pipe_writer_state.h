// What the shared writer keeps (link/pipe_link.h): its lock and its pipe. Shared by
// pipe_link.cpp and the writer's platform parts (pipe_link_posix.cpp, pipe_link_windows.cpp).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "link/native_handle.h"
#include "link/pipe_link.h"
#include "link/pipe_stream.h"
#include "link/runtime.h"

namespace tavrix::link {

// The write lock, for coroutines that wait for it and for threads that take it only when
// it is free. Asio has no asynchronous mutex, so this one counts its holder and the
// senders waiting for it: taking a free lock and giving back one that nobody waits for
// touch the count alone. A sender that finds it held queues itself and waits for the
// handover, which the holder makes as it gives the lock back; the lock then stays taken,
// so nobody comes between them, and a thread's try_lock() never overtakes a waiting
// sender. A waiter brings what its wake-up needs (a timer of its own, whose wait it
// starts itself), so the handover only cancels that wait: giving the lock back allocates
// nothing and cannot fail. Nothing cancels a wait for the lock.
//
// The count is the holder and every sender queued, and a queued sender leaves it only by
// a handover: one whose coroutine is destroyed unwoken (its run time gone) leaves the
// queue but not the count, and a handover that finds the queue empty gives the lock back
// for it (hand_over). One destroyed after it was granted the lock and before it resumed
// is the holder: it gives the lock on as it goes (WriteLock::Waiter).
class WriteLock {
public:
    // The waiters' timers are served by `executor`'s context.
    explicit WriteLock(const asio::any_io_executor& executor) : executor_(executor) {}
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;

    // For tests: runs in a sender that waits, after it has queued and before its wait has
    // begun, where a handover finds the wait not yet begun. Set while nobody waits.
    using BeforeWait = void (*)(void* context);
    void set_before_wait(BeforeWait hook, void* context) noexcept {
        before_wait_ = hook;
        before_wait_context_ = context;
    }

    // Takes the lock when nobody holds it or waits for it.
    bool try_lock() noexcept {
        int free = 0;
        return count_.compare_exchange_strong(free, 1, std::memory_order_acquire, std::memory_order_relaxed);
    }
    // Takes the lock, after the senders that hold it or wait for it (pipe_link.cpp).
    asio::awaitable<void> lock();
    // Gives the lock back, or over to the sender that has waited longest.
    void unlock() noexcept {
        if (count_.fetch_sub(1, std::memory_order_acq_rel) > 1) hand_over();
    }

private:
    struct Waiter;  // one waiting sender, kept in its own coroutine frame (pipe_link.cpp)

    asio::awaitable<void> wait_for_handover();
    void hand_over() noexcept;

    std::atomic<int> count_{0};  // the holder and the senders waiting for the lock
    asio::any_io_executor executor_;
    // The waiting senders, first come first: a sender counts itself and joins them under
    // this mutex, so a holder that saw the count finds the sender it stands for.
    std::mutex waiters_mutex_;
    Waiter* first_ = nullptr;
    Waiter* last_ = nullptr;
    BeforeWait before_wait_ = nullptr;
    void* before_wait_context_ = nullptr;
};

struct PipeWriter::State {
    explicit State(Runtime& runtime) : executor(runtime.context().get_executor()), lock(executor) {}

    // The context of the lock and of the pipe's I/O: whichever thread sends, the writer's
    // I/O runs on this one context's reactor, never on another's.
    asio::any_io_executor executor;
    WriteLock lock;

    // Held only while `lock` is held.
    std::optional<PipeStream> pipe;

    // The pipe's handle, so that empty() can cut a stalled write short without the lock.
    // It changes, and the pipe is closed, only under `handle_mutex` as well.
    std::mutex handle_mutex;
    NativeHandle handle = kNoHandle;
    // Set by empty() before it cuts the writes short: no write starts from then on (on
    // Windows a cut ends only the writes out at that moment).
    std::atomic<bool> cut{false};

    // The platform's writes (pipe_link_posix.cpp, pipe_link_windows.cpp), made with `lock`
    // held, a pipe in place and no cut. The whole frame, however long the pipe needs:
    asio::awaitable<bool> write_whole(std::span<const std::uint8_t> frame);
    // What the pipe takes at once; the rest, when there is any, by a write that blocks,
    // after `before_waiting` has run.
    bool write_now(std::span<const std::uint8_t> frame, const std::function<void()>& before_waiting);

    void close_pipe() {
        std::lock_guard guard(handle_mutex);
        handle = kNoHandle;
        if (pipe) {
            asio::error_code ignored;
            pipe->close(ignored);
            pipe.reset();
        }
    }
};

// The writing pipe's handle as the platform's Asio stream on `executor`
// (pipe_link_posix.cpp, pipe_link_windows.cpp); the handle is closed, and
// asio::system_error thrown, when the stream cannot take it.
PipeStream adopt_pipe(const asio::any_io_executor& executor, NativeHandle pipe_handle);

// Gives the write lock back when the sender's scope ends, on every road out of it.
class WriteLockHeld {
public:
    explicit WriteLockHeld(WriteLock& lock) : lock_(lock) {}
    ~WriteLockHeld() { lock_.unlock(); }
    WriteLockHeld(const WriteLockHeld&) = delete;
    WriteLockHeld& operator=(const WriteLockHeld&) = delete;

private:
    WriteLock& lock_;
};

}  // namespace tavrix::link
