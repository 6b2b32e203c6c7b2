// Failing allocations on Linux: the C library's aligned_alloc, where Asio takes the memory
// of its operations from, fails too on a thread whose allocations fail.
#include <cerrno>
#include <cstddef>
#include <cstdlib>

#include "failing_allocations.h"

extern "C" void* aligned_alloc(std::size_t align, std::size_t size) noexcept {
    if (tavrix::test::allocations_fail_here()) {
        errno = ENOMEM;
        return nullptr;
    }
    void* block = nullptr;
    if (align < sizeof(void*)) align = sizeof(void*);
    return ::posix_memalign(&block, align, size) == 0 ? block : nullptr;
}
