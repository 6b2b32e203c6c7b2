// Allocations that fail on one thread, for the units that show a road allocates nothing:
// while a FailingAllocations lives, every allocation of its thread through operator new,
// or through the C library's aligned_alloc (where Asio takes its operations from),
// fails with std::bad_alloc or a null pointer. Other threads allocate as usual.
#pragma once

namespace tavrix::test {

class FailingAllocations {
public:
    // The first `let_through` allocations of the thread still succeed; every later one fails.
    explicit FailingAllocations(int let_through = 0) noexcept;
    ~FailingAllocations();
    FailingAllocations(const FailingAllocations&) = delete;
    FailingAllocations& operator=(const FailingAllocations&) = delete;
};

// Asked once by each allocation of this thread: true when it is to fail, that is while a
// FailingAllocations lives here and has let through all it was to.
bool allocations_fail_here() noexcept;

}  // namespace tavrix::test
