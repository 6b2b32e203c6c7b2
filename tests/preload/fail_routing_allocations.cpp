// Test-only preload library: fails one allocation in N of those made while the module routes
// a received frame, on the thread that routes it (the module marks the routing through
// tavrix_test_frame_routing, src/link/routing_probe.h), through every form of operator new;
// every other allocation, of every thread, goes to the next operator new as usual.
// tavrix_test_fail_one_allocation_in(N) sets N (0, as at the start: none fails), and
// tavrix_test_failed_allocations() gives how many have failed. Loaded with LD_PRELOAD (ahead
// of a sanitizer's runtime, whose operator new is then the next one); never part of the module.
#include <atomic>
#include <cstddef>
#include <new>

#include <dlfcn.h>

#define TAVRIX_VISIBLE extern "C" __attribute__((visibility("default")))

namespace {

thread_local int routing = 0;
std::atomic<long> one_in{0};
std::atomic<long> counted{0};
std::atomic<long> failed{0};

bool fails_now() noexcept {
    if (routing == 0) return false;
    const long n = one_in.load(std::memory_order_relaxed);
    if (n <= 0 || counted.fetch_add(1, std::memory_order_relaxed) % n != n - 1) return false;
    failed.fetch_add(1, std::memory_order_relaxed);
    return true;
}

template <class Form>
Form next_form(const char* symbol) noexcept {
    return reinterpret_cast<Form>(::dlsym(RTLD_NEXT, symbol));
}

using Plain = void* (*)(std::size_t);
using Aligned = void* (*)(std::size_t, std::align_val_t);
using PlainNothrow = void* (*)(std::size_t, const std::nothrow_t&) noexcept;
using AlignedNothrow = void* (*)(std::size_t, std::align_val_t, const std::nothrow_t&) noexcept;

}  // namespace

TAVRIX_VISIBLE void tavrix_test_frame_routing(int begins) noexcept { routing += begins != 0 ? 1 : -1; }

TAVRIX_VISIBLE void tavrix_test_fail_one_allocation_in(long n) noexcept {
    one_in.store(n, std::memory_order_relaxed);
}

TAVRIX_VISIBLE long tavrix_test_failed_allocations() noexcept { return failed.load(std::memory_order_relaxed); }

__attribute__((visibility("default"))) void* operator new(std::size_t size) {
    static const Plain next = next_form<Plain>("_Znwm");
    if (fails_now()) throw std::bad_alloc();
    return next(size);
}

__attribute__((visibility("default"))) void* operator new[](std::size_t size) {
    static const Plain next = next_form<Plain>("_Znam");
    if (fails_now()) throw std::bad_alloc();
    return next(size);
}

__attribute__((visibility("default"))) void* operator new(std::size_t size, std::align_val_t align) {
    static const Aligned next = next_form<Aligned>("_ZnwmSt11align_val_t");
    if (fails_now()) throw std::bad_alloc();
    return next(size, align);
}

__attribute__((visibility("default"))) void* operator new[](std::size_t size, std::align_val_t align) {
    static const Aligned next = next_form<Aligned>("_ZnamSt11align_val_t");
    if (fails_now()) throw std::bad_alloc();
    return next(size, align);
}

__attribute__((visibility("default"))) void* operator new(std::size_t size, const std::nothrow_t& tag) noexcept {
    static const PlainNothrow next = next_form<PlainNothrow>("_ZnwmRKSt9nothrow_t");
    return fails_now() ? nullptr : next(size, tag);
}

__attribute__((visibility("default"))) void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    static const PlainNothrow next = next_form<PlainNothrow>("_ZnamRKSt9nothrow_t");
    return fails_now() ? nullptr : next(size, tag);
}

__attribute__((visibility("default"))) void* operator new(std::size_t size, std::align_val_t align,
                                                          const std::nothrow_t& tag) noexcept {
    static const AlignedNothrow next = next_form<AlignedNothrow>("_ZnwmSt11align_val_tRKSt9nothrow_t");
    return fails_now() ? nullptr : next(size, align, tag);
}

__attribute__((visibility("default"))) void* operator new[](std::size_t size, std::align_val_t align,
                                                            const std::nothrow_t& tag) noexcept {
    static const AlignedNothrow next = next_form<AlignedNothrow>("_ZnamSt11align_val_tRKSt9nothrow_t");
    return fails_now() ? nullptr : next(size, align, tag);
}
