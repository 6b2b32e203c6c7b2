// Failing allocations (failing_allocations.h): the unit binary's operator new and delete,
// every form, on malloc and free. The C library's aligned allocation is the platform's
// (failing_allocations_posix.cpp, failing_allocations_windows.cpp).
#include "failing_allocations.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace tavrix::test {
namespace {

thread_local bool failing = false;
thread_local int let_through_left = 0;
thread_local int failures_left = 0;  // FailingAllocations::kEvery: no end
thread_local int failed_count = 0;

}  // namespace

FailingAllocations::FailingAllocations(int let_through, int failures) noexcept {
    failing = true;
    let_through_left = let_through;
    failures_left = failures;
    failed_count = 0;
}
FailingAllocations::~FailingAllocations() { failing = false; }
int FailingAllocations::failed() const noexcept { return failed_count; }
bool allocations_fail_here() noexcept {
    if (!failing) return false;
    if (let_through_left > 0) {
        --let_through_left;
        return false;
    }
    if (failures_left == 0) return false;
    if (failures_left > 0) --failures_left;
    ++failed_count;
    return true;
}

}  // namespace tavrix::test

namespace {

void* block_of(std::size_t size) {
    if (!tavrix::test::allocations_fail_here()) {
        if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    }
    throw std::bad_alloc();
}

// An aligned block inside a malloc'd one, whose address is kept just before it.
void* aligned_block_of(std::size_t size, std::size_t align) {
    if (align < sizeof(void*)) align = sizeof(void*);
    auto* raw = static_cast<unsigned char*>(block_of(size + align + sizeof(void*)));
    const std::uintptr_t after = reinterpret_cast<std::uintptr_t>(raw + sizeof(void*));
    unsigned char* aligned = raw + sizeof(void*) + (align - after % align) % align;
    std::memcpy(aligned - sizeof(void*), &raw, sizeof(void*));
    return aligned;
}

void free_aligned(void* block) noexcept {
    if (block == nullptr) return;
    void* raw = nullptr;
    std::memcpy(&raw, static_cast<unsigned char*>(block) - sizeof(void*), sizeof(void*));
    std::free(raw);
}

}  // namespace

// Out of line, so that the compiler never pairs a delete it inlined with the new it saw.
// Every form is replaced, the array and non-throwing ones too: a sanitizer's runtime
// replaces each form of its own, and a block from its non-throwing new given to the
// delete here would be a mismatch.
__attribute__((noinline)) void* operator new(std::size_t size) { return block_of(size); }
__attribute__((noinline)) void operator delete(void* block) noexcept { std::free(block); }
__attribute__((noinline)) void operator delete(void* block, std::size_t) noexcept { std::free(block); }
__attribute__((noinline)) void* operator new(std::size_t size, std::align_val_t align) {
    return aligned_block_of(size, static_cast<std::size_t>(align));
}
__attribute__((noinline)) void operator delete(void* block, std::align_val_t) noexcept { free_aligned(block); }
__attribute__((noinline)) void operator delete(void* block, std::size_t, std::align_val_t) noexcept {
    free_aligned(block);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    try {
        return operator new(size, align);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new[](std::size_t size, std::align_val_t align) { return operator new(size, align); }
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t& tag) noexcept {
    return operator new(size, align, tag);
}
void operator delete(void* block, const std::nothrow_t&) noexcept { operator delete(block); }
void operator delete(void* block, std::align_val_t align, const std::nothrow_t&) noexcept {
    operator delete(block, align);
}
void operator delete[](void* block) noexcept { operator delete(block); }
void operator delete[](void* block, std::size_t) noexcept { operator delete(block); }
void operator delete[](void* block, std::align_val_t align) noexcept { operator delete(block, align); }
void operator delete[](void* block, std::size_t, std::align_val_t align) noexcept { operator delete(block, align); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { operator delete(block); }
void operator delete[](void* block, std::align_val_t align, const std::nothrow_t&) noexcept {
    operator delete(block, align);
}
