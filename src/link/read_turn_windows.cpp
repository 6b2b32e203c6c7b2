// The read turn's watch on Windows: a zero-byte overlapped read on the reading pipe,
// put out by the pipe task's thread whenever nobody holds the turn, completes once data
// is there or the pipe has ended; the wake-up is an auto-reset event. The pipe task waits
// for both with WaitForMultipleObjects. A caller that takes the turn takes the read back
// (CancelIoEx), so data it reads wakes nobody else. While the pipe's data is not watched
// (calls in quick succession) data that completes the read is left for the next caller,
// as the epoll set leaves it on Linux, and the pipe's end is read at once.
#include "link/read_turn.h"

#include <windows.h>

#include "util/standard_error.h"

namespace tavrix::link {

namespace {

HANDLE as_handle(NativeHandle handle) { return reinterpret_cast<HANDLE>(handle); }

// How long the turn's end waits for its zero-byte read to come back once cancelled.
constexpr DWORD kLastReadWaitMs = 30'000;

// Whether a zero-byte read that ended with `error` saw data: in message read mode a
// message waiting completes it with ERROR_MORE_DATA.
bool saw_data(DWORD error) { return error == ERROR_SUCCESS || error == ERROR_MORE_DATA; }

}  // namespace

// Guarded by the turn's lock.
struct ReadTurn::WatchState {
    enum class Read {
        none,       // no zero-byte read is out
        issued,     // one is out (or complete, its result not yet taken)
        failed,     // one failed at once: the pipe task is to read, and meets the failure itself
        data_left,  // one completed on data while the pipe's data was not watched: the data is
                    // the next caller's, or the pipe task's once the data is watched again
    };
    OVERLAPPED overlapped{};  // its hEvent is watch_, a manual-reset event
    Read read = Read::none;
    unsigned char no_data = 0;
};

// A pipe shows its end only to a read.
const bool ReadTurn::kEndSeenOnlyByARead = true;

ReadTurn::ReadTurn() = default;

ReadTurn::~ReadTurn() {
    if (watch_state_ && watch_state_->read == WatchState::Read::issued &&
        !HasOverlappedIoCompleted(&watch_state_->overlapped)) {
        // Its completion writes into the OVERLAPPED and sets the event: both stay until
        // it has come. Taken back here, or cancelled already by the pipe's close, it
        // comes at once; should it not come within a generous time, the OVERLAPPED and
        // the event are left to it, never freed under a pending read.
        ::CancelIoEx(as_handle(pipe_), &watch_state_->overlapped);
        const DWORD waited = ::WaitForSingleObject(as_handle(watch_), kLastReadWaitMs);
        if (waited != WAIT_OBJECT_0 && !HasOverlappedIoCompleted(&watch_state_->overlapped)) {
            (void)watch_state_.release();
            watch_ = kNoHandle;
        }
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

bool ReadTurn::watch_data(bool by_caller) {
    // The read is issued by the pipe task's thread, before its next wait (an I/O belongs
    // to the thread that issued it, and a caller's thread may end): a caller wakes it to
    // do so. The pipe task's own call comes right before that wait, which would only wake
    // at once on its own event and loop for nothing.
    return !by_caller || wake_pipe_task();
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
    using Read = WatchState::Read;
    WatchState& state = *watch_state_;
    PipeWait result;
    if (state.read == Read::data_left && watching_data_) {
        // Data came while the pipe's data was not watched, and it is watched again.
        state.read = Read::none;
        result.pipe_event = true;
        return result;
    }
    // Out whenever nobody holds the turn, watched data or not: it is what sees the pipe's
    // end. Never while a caller reads, so that its answer wakes nobody else.
    if (state.read == Read::none && holder_ == Holder::nobody) {
        // Completes at once when data is there already; its event is set either way.
        if (::ReadFile(as_handle(pipe_), &state.no_data, 0, nullptr, &state.overlapped) ||
            ::GetLastError() == ERROR_IO_PENDING || ::GetLastError() == ERROR_MORE_DATA) {
            state.read = Read::issued;
        } else {
            state.read = Read::failed;
            ::SetEvent(as_handle(watch_));
        }
    }
    lock.unlock();
    const HANDLE handles[2] = {as_handle(wake_), as_handle(watch_)};
    const DWORD woke =
        ::WaitForMultipleObjects(2, handles, FALSE, timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms));
    lock.lock();
    if (woke == WAIT_FAILED) {
        result.pipe_event = true;
        result.failed = true;
        return result;
    }
    if (woke != WAIT_OBJECT_0 + 1) return result;
    if (state.read == Read::failed) {
        state.read = Read::none;
        result.pipe_event = true;
    } else if (state.read == Read::issued && HasOverlappedIoCompleted(&state.overlapped)) {
        DWORD ignored = 0;
        const DWORD error = ::GetOverlappedResult(as_handle(pipe_), &state.overlapped, &ignored, FALSE) != 0
                                ? ERROR_SUCCESS
                                : ::GetLastError();
        const bool data = saw_data(error);
        if (!data && error == ERROR_OPERATION_ABORTED) {
            state.read = Read::none;  // taken back by a caller meanwhile
        } else if (!data || watching_data_) {
            // The pipe's end (or a failure), which the read that follows meets; or data.
            state.read = Read::none;
            result.pipe_event = true;
        } else {
            state.read = Read::data_left;
        }
    }
    // Set again only by the next zero-byte read.
    if (state.read != Read::issued) ::ResetEvent(as_handle(watch_));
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
