// Work a thread leaves to be done as it ends: the platform's (thread_exit_posix.cpp,
// thread_exit_windows.cpp). It runs once per thread, when the thread itself ends: on
// Windows never when one of the thread's fibers is deleted, since what it frees is the
// thread's, shared by every fiber the thread runs. On Linux it runs among the thread's
// thread_local destructors, its thread_locals still in place. With mingw-w64 thread_local
// storage is emulated, and the emulation frees a thread's storage before any destructor of
// a thread_local runs: a thread_local destructor there reads freed memory, and one
// thread_local read from it is made anew, empty. So the work is handed everything it needs
// in `arg` and reads no thread_local unless kThreadLocalsLiveAtThreadExit.
#pragma once

namespace tavrix::link {

using ThreadExitWork = void (*)(void* arg) noexcept;

// Has `work(arg)` run on the calling thread as it ends, after work registered before it;
// false, registering nothing, when that cannot be done (no memory, the thread's exit work
// has run already, or on Windows no TLS slot was free as the image loaded).
bool at_thread_exit(ThreadExitWork work, void* arg) noexcept;

// A thread's exit work, kept by the platform's part (thread_exit.cpp).
struct ThreadExitWorkList {
    struct Entry {
        ThreadExitWork work;
        void* arg;
        Entry* next = nullptr;
    };
    Entry* first = nullptr;
    Entry* last = nullptr;
};
void append_thread_exit_work(ThreadExitWorkList& list, ThreadExitWorkList::Entry* entry) noexcept;
// Runs and frees every entry, in the order appended.
void run_thread_exit_work(ThreadExitWorkList& list) noexcept;

// Whether the thread's thread_locals can still be read and written when its exit work runs.
extern const bool kThreadLocalsLiveAtThreadExit;

}  // namespace tavrix::link
