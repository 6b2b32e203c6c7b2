// A thread's exit work on Windows: a list in a TLS slot of the process's own, run by a TLS
// callback of the image as the thread ends. TLS, not fiber-local storage: what the work
// frees (a thread's spares, its events) is found through thread_locals, which belong to
// the thread and every fiber it runs, so the work must run once, when the thread ends.
// Windows runs a fiber-local value's callback when its fiber is deleted as well, on a
// thread that goes on using what that callback would free. No thread_local is read on
// this road: mingw-w64's emulated thread_locals are freed by then.
#include "link/thread_exit.h"

#include <windows.h>

#include <atomic>
#include <new>

namespace tavrix::link {

namespace {

// The slot's index, made as the image loads (on_thread_notice), before its constructors
// and its entry point run, so that a host that takes every free TLS slot after loading
// the module leaves it its own. TLS_OUT_OF_INDEXES when the process had none to give
// then: no thread keeps anything then (its spares are freed as they are given back, and
// its writes make an event each, link/io_event_windows.h).
constinit std::atomic<DWORD> g_exit_index{TLS_OUT_OF_INDEXES};

// The slot's value once the thread's work has run: the thread registers nothing more.
ThreadExitWorkList* ended() noexcept {
    static ThreadExitWorkList none;
    return &none;
}

// Called by the loader as the image loads, and on each thread of the process as the
// thread starts and ends. A thread ended by TerminateThread, or still running when the
// process exits, runs none: the process's end frees what it kept.
void NTAPI on_thread_notice(PVOID, DWORD reason, PVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        g_exit_index.store(::TlsAlloc(), std::memory_order_release);
        return;
    }
    if (reason != DLL_THREAD_DETACH) return;
    const DWORD index = g_exit_index.load(std::memory_order_acquire);
    if (index == TLS_OUT_OF_INDEXES) return;
    auto* list = static_cast<ThreadExitWorkList*>(::TlsGetValue(index));
    if (list == nullptr || list == ended()) return;
    // Work registered while the list runs is run with it.
    run_thread_exit_work(*list);
    ::TlsSetValue(index, ended());
    delete list;
}

// The image's TLS callbacks run in the order of their sections' names, for a thread's end
// as for its start. This one comes after the C runtime's: mingw-w64's (.CRT$XLB to
// .CRT$XLD) and winpthreads' (.CRT$XLF), which runs the destructors of the thread's keys,
// the emulated thread_locals' storage and the thread_local destructors among them (a
// thread winpthreads started runs them sooner, as its routine returns). So the
// thread_locals that pointed at what the exit work frees are gone before it runs.
[[gnu::section(".CRT$XLY"), gnu::used]] PIMAGE_TLS_CALLBACK thread_exit_callback = &on_thread_notice;

}  // namespace

const bool kThreadLocalsLiveAtThreadExit = false;

bool at_thread_exit(ThreadExitWork work, void* arg) noexcept {
    const DWORD index = g_exit_index.load(std::memory_order_acquire);
    if (index == TLS_OUT_OF_INDEXES) return false;
    auto* list = static_cast<ThreadExitWorkList*>(::TlsGetValue(index));
    if (list == ended()) return false;
    if (list == nullptr) {
        list = new (std::nothrow) ThreadExitWorkList;
        if (list == nullptr) return false;
        if (!::TlsSetValue(index, list)) {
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
