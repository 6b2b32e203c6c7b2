// Test-only preload library: counts every C++ exception thrown in the process (each
// __cxa_throw) before the real one throws it; tavrix_test_cxx_throws() gives the count.
// Loaded with LD_PRELOAD; never part of the module.
#include <atomic>
#include <typeinfo>

#include <dlfcn.h>

namespace {

std::atomic<long> throws{0};

}  // namespace

extern "C" __attribute__((visibility("default"))) long tavrix_test_cxx_throws() { return throws.load(); }

extern "C" __attribute__((visibility("default"), noreturn)) void __cxa_throw(void* object, std::type_info* type,
                                                                           void (*destroy)(void*)) {
    using Real = void (*)(void*, std::type_info*, void (*)(void*));
    static const auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "__cxa_throw"));
    throws.fetch_add(1);
    real(object, type, destroy);
    __builtin_unreachable();
}
