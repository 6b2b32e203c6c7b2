// One spare object per thread and kind, taken and given back without a lock, so that a
// thread's calls in turn reuse one allocation. The pointer is a plain thread-local (one
// look-up a use, no guard); whatever the thread still keeps when it ends is freed by a
// cleanup registered the first time it keeps something. After that cleanup has run, the
// thread keeps nothing more: what it gives back then is freed at once.
#pragma once

#include <utility>

namespace tavrix::link {

// `Free` frees what the spare holds; two spares of one type differ by it.
template <class T, void (*Free)(T*) noexcept>
class ThreadSpare {
public:
    // The thread's spare, taken out, or nullptr.
    static T* take() noexcept { return std::exchange(state().kept, nullptr); }

    // Keeps `object` as the thread's spare; false, leaving `object` to the caller, when the
    // thread keeps one already or has ended.
    static bool keep(T* object) noexcept {
        State& s = state();
        if (s.kept || s.ended) return false;
        if (!s.cleanup_registered) {
            // The registration itself may need memory; without it nothing is kept.
            try {
                register_cleanup();
            } catch (...) {
                return false;
            }
            s.cleanup_registered = true;
        }
        s.kept = object;
        return true;
    }

private:
    struct State {
        T* kept = nullptr;
        bool cleanup_registered = false;
        bool ended = false;
    };
    static State& state() noexcept {
        static constinit thread_local State s;
        State* address = &s;
        // Hidden from the compiler, which would otherwise look the thread's address up again
        // at each access (a call each in a shared module): one look-up per state().
        asm("" : "+r"(address));
        return *address;
    }

    struct Cleanup {
        ~Cleanup() {
            State& s = state();
            s.ended = true;
            if (T* kept = std::exchange(s.kept, nullptr)) Free(kept);
        }
    };
    static void register_cleanup() {
        thread_local Cleanup cleanup;
        (void)cleanup;
    }
};

}  // namespace tavrix::link
