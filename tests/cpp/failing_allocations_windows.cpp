// Failing allocations on Windows: the C library has no aligned_alloc, and Asio takes the
// memory of its operations from operator new, which failing_allocations.cpp replaces.
// Its realloc is left as it is: a thread's thread_locals live in blocks that the compiler's
// runtime grows by realloc, so a realloc that looked at whether this thread's allocations
// fail could find the block it was given freed under it by that very look.
#include "failing_allocations.h"

std::string tavrix::test::realloc_failures_unavailable() {
    return "the C library's realloc cannot be made to fail on one thread here";
}
