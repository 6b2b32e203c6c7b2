// Failing allocations on Windows: the C library has no aligned_alloc, and Asio takes the
// memory of its operations from operator new, which failing_allocations.cpp replaces. The
// C library's realloc, where the frame reader takes a long frame's buffer from, fails too
// on a thread whose allocations fail.
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include <malloc.h>

#include "failing_allocations.h"

// Built on malloc and free, whose blocks these stay.
extern "C" void* realloc(void* block, std::size_t size) {
    if (tavrix::test::allocations_fail_here()) {
        errno = ENOMEM;
        return nullptr;
    }
    if (block == nullptr) return std::malloc(size);
    const std::size_t had = ::_msize(block);
    if (size <= had) return block;
    void* const grown = std::malloc(size);
    if (grown == nullptr) return nullptr;
    std::memcpy(grown, block, had);
    std::free(block);
    return grown;
}
