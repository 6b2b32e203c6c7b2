// A limit on what the process may allocate, lowered around a test that needs an
// allocation to fail (test_allocation_limit_posix.cpp: the address-space limit;
// test_allocation_limit_windows.cpp: a Job object's process memory limit).
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace tavrix::test {

// Empty when the limit can be had here; else why not, the reason a test that needs it
// skips with.
std::string allocation_limit_unavailable();

// Lowers the limit, for the object's life, to what the process holds now plus
// `headroom`: an allocation larger than that fails with std::bad_alloc. Lifted again
// when the object goes.
class AllocationLimit {
public:
    explicit AllocationLimit(std::size_t headroom);
    ~AllocationLimit();
    AllocationLimit(const AllocationLimit&) = delete;
    AllocationLimit& operator=(const AllocationLimit&) = delete;

private:
    struct Saved;
    std::unique_ptr<Saved> saved_;
};

}  // namespace tavrix::test
