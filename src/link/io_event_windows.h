// A manual-reset event that one thread's overlapped reads or writes wait on: made once
// per thread (thread_local), closed when the thread ends. Windows only: included by the
// link's *_windows.cpp files alone.
#pragma once

#include <windows.h>

namespace tavrix::link {

class IoEvent {
public:
    IoEvent() : event_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~IoEvent() {
        if (event_ != nullptr) ::CloseHandle(event_);
    }
    IoEvent(const IoEvent&) = delete;
    IoEvent& operator=(const IoEvent&) = delete;
    // Null when the event could not be made.
    HANDLE get() const noexcept { return event_; }

private:
    HANDLE event_;
};

}  // namespace tavrix::link
