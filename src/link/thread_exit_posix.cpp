// A thread's exit work on Linux: run by a thread_local's destructor, while the thread's
// other thread_locals are still in place.
#include "link/thread_exit.h"

#include <new>

namespace tavrix::link {

namespace {

struct Work {
    ThreadExitWork work;
    void* arg;
    Work* next = nullptr;
};

// The thread's work, in the order registered.
struct ThreadExit {
    Work* first = nullptr;
    Work* last = nullptr;
    ~ThreadExit() {
        while (first != nullptr) {
            Work* done = first;
            first = done->next;
            done->work(done->arg);
            delete done;
        }
    }
};

}  // namespace

const bool kThreadLocalsLiveAtThreadExit = true;

bool at_thread_exit(ThreadExitWork work, void* arg) noexcept {
    thread_local ThreadExit exit;
    Work* registered = new (std::nothrow) Work{work, arg};
    if (registered == nullptr) return false;
    (exit.last != nullptr ? exit.last->next : exit.first) = registered;
    exit.last = registered;
    return true;
}

}  // namespace tavrix::link
