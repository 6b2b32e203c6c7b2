// The manual-reset event of one use's overlapped reads or writes on the calling thread
// (`Use` tells the uses apart: each has an event of its own). It is the thread's own, made
// on the thread's first use and closed by the thread's exit work (link/thread_exit.h); not
// a thread_local object with a destructor: with mingw-w64 that destructor would run after
// the thread's storage is freed. A thread that cannot register that work (no memory, no
// TLS slot, or the thread is ending) still has an event: one made for the one use alone
// and closed with it. Windows only: included by the link's *_windows.cpp files alone.
#pragma once

#include <windows.h>

#include "link/thread_exit.h"

namespace tavrix::link {

inline void close_io_event(void* event) noexcept { ::CloseHandle(static_cast<HANDLE>(event)); }

// Held for one use: the I/O it waits for must be complete before the object goes, since
// an event made for the use alone is closed then.
template <class Use>
class IoEvent {
public:
    IoEvent() noexcept {
        static constinit thread_local HANDLE kept = nullptr;
        if (kept != nullptr) {
            event_ = kept;
            return;
        }
        event_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (event_ == nullptr) return;
        if (at_thread_exit(&close_io_event, event_)) {
            kept = event_;
        } else {
            own_ = true;
        }
    }
    ~IoEvent() {
        if (own_) ::CloseHandle(event_);
    }
    IoEvent(const IoEvent&) = delete;
    IoEvent& operator=(const IoEvent&) = delete;

    // Null when no event could be made at all.
    HANDLE get() const noexcept { return event_; }

private:
    HANDLE event_ = nullptr;
    bool own_ = false;  // made for this use alone
};

}  // namespace tavrix::link
