// Allocations that fail on one thread, for the units that show a road allocates nothing:
// while a FailingAllocations lives, every allocation of its thread through operator new,
// or through the C library's aligned_alloc (where Asio takes its operations from),
// fails with std::bad_alloc or a null pointer. Other threads allocate as usual.
#pragma once

namespace tavrix::test {

class FailingAllocations {
public:
    FailingAllocations() noexcept;
    ~FailingAllocations();
    FailingAllocations(const FailingAllocations&) = delete;
    FailingAllocations& operator=(const FailingAllocations&) = delete;
};

// True while a FailingAllocations lives on this thread.
bool allocations_fail_here() noexcept;

}  // namespace tavrix::test
