// The read turn's watch on Windows: a zero-byte overlapped read on the reading pipe,
// issued by the pipe task's thread, completes once data is there or the pipe has ended;
// the wake-up is an auto-reset event. The pipe task waits for both with
// WaitForMultipleObjects. A caller that takes the turn takes the read back (CancelIoEx),
// so data it reads wakes nobody else.
#include "link/read_turn.h"

#include <windows.h>

#include "util/standard_error.h"

namespace tavrix::link {

namespace {

HANDLE as_handle(NativeHandle handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

// Guarded by the turn's lock.
struct ReadTurn::WatchState {
    enum class Read {
        none,    // no zero-byte read is out
        issued,  // one is out (or complete, its result not yet taken)
        failed,  // one failed at once: the pipe task is to read, and meets the failure itself
    };
    OVERLAPPED overlapped{};  // its hEvent is watch_, a manual-reset event
    Read read = Read::none;
    unsigned char no_data = 0;
};

ReadTurn::ReadTurn() = default;

ReadTurn::~ReadTurn() {
    if (watch_state_ && watch_state_->read == WatchState::Read::issued) {
        // Its completion writes into the OVERLAPPED: wait for it, a bounded time (the pipe,
        // closed by now, has cancelled it already).
        ::CancelIoEx(as_handle(pipe_), &watch_state_->overlapped);
        ::WaitForSingleObject(as_handle(watch_), 1000);
    }
    if (watch_ != kNoHandle) ::CloseHandle(as_handle(watch_));
    if (wake_ != kNoHandle) ::CloseHandle(as_handle(wake_));
}

bool ReadTurn::open_watch(std::string& error) {
    const HANDLE data = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (data != nullptr) watch_ = reinterpret_cast<NativeHandle>(data);
    const HANDLE wake = data != nullptr ? ::CreateEventW(nullptr, FALSE, FALSE, nullptr) : nullptr;
    if (wake != nullptr) wake_ = reinterpret_cast<NativeHandle>(wake);
    if (data == nullptr || wake == nullptr) {
        error = util::system_error_text(static_cast<int>(::GetLastError()));
        return false;
    }
    watch_state_ = std::make_unique<WatchState>();
    watch_state_->overlapped.hEvent = data;
    return true;
}

bool ReadTurn::watch_data() {
    // The read is issued by the pipe task's thread, before its next wait (an I/O belongs
    // to the thread that issued it, and a caller's thread may end): wake it to do so.
    return wake_pipe_task();
}

void ReadTurn::stop_watching_data() {
    std::lock_guard lock(mutex_);
    WatchState& state = *watch_state_;
    if (state.read == WatchState::Read::issued) {
        // Cancelled, or complete already (data came): either way its result is taken here,
        // and the data stays in the pipe for this caller.
        ::CancelIoEx(as_handle(pipe_), &state.overlapped);
        DWORD ignored = 0;
        ::GetOverlappedResult(as_handle(pipe_), &state.overlapped, &ignored, TRUE);
    }
    state.read = WatchState::Read::none;
    ::ResetEvent(as_handle(watch_));
}

ReadTurn::PipeWait ReadTurn::wait_for_pipe(std::unique_lock<std::mutex>& lock, int timeout_ms) {
    WatchState& state = *watch_state_;
    if (watching_data_ && state.read == WatchState::Read::none) {
        // Completes at once when data is there already; its event is set either way.
        if (::ReadFile(as_handle(pipe_), &state.no_data, 0, nullptr, &state.overlapped) ||
            ::GetLastError() == ERROR_IO_PENDING) {
            state.read = WatchState::Read::issued;
        } else {
            state.read = WatchState::Read::failed;
            ::SetEvent(as_handle(watch_));
        }
    }
    lock.unlock();
    const HANDLE handles[2] = {as_handle(wake_), as_handle(watch_)};
    const DWORD woke =
        ::WaitForMultipleObjects(2, handles, FALSE, timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms));
    lock.lock();
    PipeWait result;
    if (woke == WAIT_FAILED) {
        result.pipe_event = true;
        result.failed = true;
    } else if (woke == WAIT_OBJECT_0 + 1) {
        if (state.read == WatchState::Read::issued && HasOverlappedIoCompleted(&state.overlapped)) {
            DWORD ignored = 0;
            const bool done = ::GetOverlappedResult(as_handle(pipe_), &state.overlapped, &ignored, FALSE) != 0;
            // Data, or the pipe's end, which the read that follows meets; a read taken
            // back by a caller is neither.
            result.pipe_event = done || ::GetLastError() != ERROR_OPERATION_ABORTED;
        } else if (state.read == WatchState::Read::failed) {
            result.pipe_event = true;
        }
        // Otherwise a caller took the read back meanwhile: nothing to look at.
        if (state.read != WatchState::Read::issued || HasOverlappedIoCompleted(&state.overlapped)) {
            state.read = WatchState::Read::none;
            ::ResetEvent(as_handle(watch_));
        }
    }
    return result;
}

bool ReadTurn::wake_pipe_task() { return ::SetEvent(as_handle(wake_)) != 0; }

bool ReadTurn::pipe_readable_now() const {
    DWORD available = 0;
    // Unknown on a failure (the pipe's end, most likely): the read then meets it.
    if (!::PeekNamedPipe(as_handle(pipe_), nullptr, 0, nullptr, &available, nullptr)) return true;
    return available > 0;
}

}  // namespace tavrix::link
