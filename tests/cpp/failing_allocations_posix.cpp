// Failing allocations on Linux: the C library's aligned_alloc, where Asio takes the memory
// of its operations from, and its realloc, where the frame reader takes a long frame's
// buffer from, fail too on a thread whose allocations fail.
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include <malloc.h>

#include "failing_allocations.h"

std::string tavrix::test::realloc_failures_unavailable() { return {}; }

extern "C" void* aligned_alloc(std::size_t align, std::size_t size) noexcept {
    if (tavrix::test::allocations_fail_here()) {
        errno = ENOMEM;
        return nullptr;
    }
    void* block = nullptr;
    if (align < sizeof(void*)) align = sizeof(void*);
    return ::posix_memalign(&block, align, size) == 0 ? block : nullptr;
}

// Built on malloc and free, so that the blocks stay those of whichever allocator owns
// every other (a sanitizer's included).
extern "C" void* realloc(void* block, std::size_t size) noexcept {
    if (tavrix::test::allocations_fail_here()) {
        errno = ENOMEM;
        return nullptr;
    }
    if (block == nullptr) return std::malloc(size);
    const std::size_t had = ::malloc_usable_size(block);
    if (size <= had) return block;
    void* const grown = std::malloc(size);
    if (grown == nullptr) return nullptr;
    std::memcpy(grown, block, had);
    std::free(block);
    return grown;
}
