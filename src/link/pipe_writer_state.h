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
#include <asio/experimental/concurrent_channel.hpp>

#include "link/native_handle.h"
#include "link/pipe_link.h"
#include "link/pipe_stream.h"
#include "link/runtime.h"

namespace tavrix::link {

struct PipeWriter::State {
    explicit State(Runtime& runtime) : lock(runtime.context().get_executor(), 1) {}

    // The write lock. Asio has no asynchronous mutex: a channel with room for one message
    // is one. Sending into it takes the lock (a second sender waits until there is room),
    // taking the message out releases it and lets the next waiting sender in.
    asio::experimental::concurrent_channel<void()> lock;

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

// Releases the write lock when the sender's scope ends, on every road out of it.
class WriteLockHeld {
public:
    explicit WriteLockHeld(asio::experimental::concurrent_channel<void()>& lock) : lock_(lock) {}
    ~WriteLockHeld() { lock_.try_receive([](auto&&...) {}); }
    WriteLockHeld(const WriteLockHeld&) = delete;
    WriteLockHeld& operator=(const WriteLockHeld&) = delete;

private:
    asio::experimental::concurrent_channel<void()>& lock_;
};

}  // namespace tavrix::link
