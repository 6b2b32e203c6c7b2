// A thread's exit work on Windows: a fiber-local value of the process's one FLS index,
// whose callback Windows runs as the thread ends, handing it the value. No thread_local is
// read on that road: mingw-w64's emulated thread_locals are freed by then.
#include "link/thread_exit.h"

#include <windows.h>

#include <new>

namespace tavrix::link {

namespace {

struct Work {
    ThreadExitWork work;
    void* arg;
    Work* next = nullptr;
};

// The value is the thread's first work; each links to the next, in the order registered.
void WINAPI run_thread_exit(void* value) {
    for (Work* first = static_cast<Work*>(value); first != nullptr;) {
        Work* done = first;
        first = done->next;
        done->work(done->arg);
        delete done;
    }
}

DWORD exit_index() noexcept {
    static const DWORD index = ::FlsAlloc(&run_thread_exit);
    return index;
}

}  // namespace

const bool kThreadLocalsLiveAtThreadExit = false;

bool at_thread_exit(ThreadExitWork work, void* arg) noexcept {
    const DWORD index = exit_index();
    if (index == FLS_OUT_OF_INDEXES) return false;
    Work* registered = new (std::nothrow) Work{work, arg};
    if (registered == nullptr) return false;
    auto* first = static_cast<Work*>(::FlsGetValue(index));
    if (first == nullptr) {
        if (!::FlsSetValue(index, registered)) {
            delete registered;
            return false;
        }
        return true;
    }
    Work* last = first;
    while (last->next != nullptr) last = last->next;
    last->next = registered;
    return true;
}

}  // namespace tavrix::link
