// One spare object per thread and kind, taken and given back without a lock, so that a
// thread's calls in turn reuse one allocation. The thread's spare is found through a plain
// thread-local pointer (one look-up a use, no guard) to a small record the thread makes the
// first time it keeps something; the record holds the spare for the thread and every fiber
// it runs (one at a time), and the thread's exit work (link/thread_exit.h), run once as the
// thread ends, frees whatever it still holds, reading nothing but the record. After that
// the thread keeps nothing more: what it gives back then is freed at once.
#pragma once

#include <new>
#include <utility>

#include "link/thread_exit.h"

namespace tavrix::link {

// `Free` frees what the spare holds; two spares of one type differ by it.
template <class T, void (*Free)(T*) noexcept>
class ThreadSpare {
public:
    // The thread's spare, taken out, or nullptr.
    static T* take() noexcept {
        Kept* kept = thread_kept();
        return kept != nullptr && kept != ended() ? std::exchange(kept->object, nullptr) : nullptr;
    }

    // Keeps `object` as the thread's spare; false, leaving `object` to the caller, when the
    // thread keeps one already or has ended.
    static bool keep(T* object) noexcept {
        Kept*& kept = thread_kept();
        if (kept == ended()) return false;
        if (kept == nullptr) {
            // The record, and its exit work, may need memory; without them nothing is kept.
            Kept* made = new (std::nothrow) Kept;
            if (made == nullptr) return false;
            if (!at_thread_exit(&free_kept, made)) {
                delete made;
                return false;
            }
            kept = made;
        }
        if (kept->object != nullptr) return false;
        kept->object = object;
        return true;
    }

private:
    struct Kept {
        T* object = nullptr;
    };
    // The record's address once the thread's exit work has run.
    static Kept* ended() noexcept {
        static Kept none;
        return &none;
    }
    static Kept*& thread_kept() noexcept {
        static constinit thread_local Kept* kept = nullptr;
        Kept** address = &kept;
        // Hidden from the compiler, which would otherwise look the thread's address up again
        // at each access (a call each in a shared module): one look-up per use.
        asm("" : "+r"(address));
        return *address;
    }

    static void free_kept(void* record) noexcept {
        // The thread's pointer never outlives its record: where the thread's thread_locals
        // are still in place it is let go first, and where they are not (Windows) it is
        // gone with them; none is read or made anew then.
        if (kThreadLocalsLiveAtThreadExit) thread_kept() = ended();
        Kept* kept = static_cast<Kept*>(record);
        if (kept->object != nullptr) Free(kept->object);
        delete kept;
    }
};

}  // namespace tavrix::link
