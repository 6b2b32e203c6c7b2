// The fork handling on Linux: a child forked after import marks itself before fork()
// returns there, so its link counts as ended from its first step.
#include "process/process_state.h"

#include <atomic>
#include <mutex>
#include <system_error>

#include <pthread.h>

namespace tavrix::process {

namespace {

// Set only in a child, by the fork handler, before fork() returns there; never cleared.
std::atomic<bool> g_forked_child{false};

void mark_forked_child() noexcept { g_forked_child.store(true, std::memory_order_relaxed); }

}  // namespace

void watch_for_fork() {
    static std::once_flag registered;
    std::call_once(registered, [] {
        if (const int error = ::pthread_atfork(nullptr, nullptr, mark_forked_child); error != 0) {
            throw std::system_error(error, std::system_category(), "pthread_atfork");
        }
    });
}

bool in_forked_child() noexcept { return g_forked_child.load(std::memory_order_relaxed); }

}  // namespace tavrix::process
