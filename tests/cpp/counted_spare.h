// A kind of spare whose frees are counted, for the units of a thread's spares and its exit
// work on every platform.
#pragma once

#include <atomic>

#include "link/thread_spare.h"

namespace tavrix::link::test {

// How many spares of the kind have been freed.
inline std::atomic<int> counted_spares_freed{0};

inline void free_counted_spare(int* object) noexcept {
    ++counted_spares_freed;
    delete object;
}

using CountedSpare = ThreadSpare<int, &free_counted_spare>;

}  // namespace tavrix::link::test
