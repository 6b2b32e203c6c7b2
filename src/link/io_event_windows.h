// The calling thread's own manual-reset event for one use's overlapped reads or writes
// (`Use` tells the uses apart: each has an event of its own), made on the thread's first
// use and closed by the thread's exit work (link/thread_exit.h). Not a thread_local object
// with a destructor: with mingw-w64 that destructor would run after the thread's storage
// is freed. Windows only: included by the link's *_windows.cpp files alone.
#pragma once

#include <windows.h>

#include "link/thread_exit.h"

namespace tavrix::link {

inline void close_io_event(void* event) noexcept { ::CloseHandle(static_cast<HANDLE>(event)); }

// Null when the event could not be made.
template <class Use>
HANDLE thread_io_event() noexcept {
    static constinit thread_local HANDLE event = nullptr;
    if (event == nullptr) {
        const HANDLE made = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (made == nullptr) return nullptr;
        if (!at_thread_exit(&close_io_event, made)) {
            ::CloseHandle(made);
            return nullptr;
        }
        event = made;
    }
    return event;
}

}  // namespace tavrix::link
