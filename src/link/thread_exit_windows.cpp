// A thread's exit work on Windows: a fiber-local value of the process's one FLS index,
// whose callback Windows runs as the thread ends, handing it the value. No thread_local is
// read on that road: mingw-w64's emulated thread_locals are freed by then.
#include "link/thread_exit.h"

#include <windows.h>

#include <new>

namespace tavrix::link {

namespace {

// The value: the thread's list, made on its first registration.
void WINAPI run_thread_exit(void* value) {
    auto* list = static_cast<ThreadExitWorkList*>(value);
    run_thread_exit_work(*list);
    delete list;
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
    auto* list = static_cast<ThreadExitWorkList*>(::FlsGetValue(index));
    if (list == nullptr) {
        list = new (std::nothrow) ThreadExitWorkList;
        if (list == nullptr) return false;
        if (!::FlsSetValue(index, list)) {
            delete list;
            return false;
        }
    }
    auto* entry = new (std::nothrow) ThreadExitWorkList::Entry{work, arg};
    if (entry == nullptr) return false;
    append_thread_exit_work(*list, entry);
    return true;
}

}  // namespace tavrix::link
