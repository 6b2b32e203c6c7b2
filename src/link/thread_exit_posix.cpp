// A thread's exit work on Linux: run by a thread_local's destructor, while the thread's
// other thread_locals are still in place.
#include "link/thread_exit.h"

#include <new>

namespace tavrix::link {

namespace {

struct ThreadExit {
    ThreadExitWorkList list;
    ~ThreadExit() { run_thread_exit_work(list); }
};

}  // namespace

const bool kThreadLocalsLiveAtThreadExit = true;

bool at_thread_exit(ThreadExitWork work, void* arg) noexcept {
    thread_local ThreadExit exit;
    auto* entry = new (std::nothrow) ThreadExitWorkList::Entry{work, arg};
    if (entry == nullptr) return false;
    append_thread_exit_work(exit.list, entry);
    return true;
}

}  // namespace tavrix::link
