// A thread's exit work as the platforms keep it: a list in the order registered.
#include "link/thread_exit.h"

namespace tavrix::link {

void append_thread_exit_work(ThreadExitWorkList& list, ThreadExitWorkList::Entry* entry) noexcept {
    (list.last != nullptr ? list.last->next : list.first) = entry;
    list.last = entry;
}

void run_thread_exit_work(ThreadExitWorkList& list) noexcept {
    while (list.first != nullptr) {
        ThreadExitWorkList::Entry* done = list.first;
        list.first = done->next;
        done->work(done->arg);
        delete done;
    }
    list.last = nullptr;
}

}  // namespace tavrix::link
