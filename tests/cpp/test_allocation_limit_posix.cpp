// The allocation limit on Linux: the address-space limit (RLIMIT_AS).
#include "test_allocation_limit.h"

#include <fstream>
#include <stdexcept>

#include <sys/resource.h>
#include <unistd.h>

namespace tavrix::test {

// Holds the address-space limit as it was found, soft and hard values both, so the destructor can
// put it back unchanged.
struct AllocationLimit::Saved {
    rlimit limit{};
};

std::string allocation_limit_unavailable() {
#if defined(__SANITIZE_ADDRESS__)
    return "AddressSanitizer ends the process on a failed allocation instead of throwing";
#else
    return {};
#endif
}

AllocationLimit::AllocationLimit(std::size_t headroom) : saved_(std::make_unique<Saved>()) {
    std::size_t pages = 0;
    // The first field of /proc/self/statm is the process's total size in pages. A missing file or
    // an unreadable number leaves pages at 0, and the constructor then throws.
    std::ifstream("/proc/self/statm") >> pages;
    if (pages == 0 || ::getrlimit(RLIMIT_AS, &saved_->limit) != 0) {
        throw std::runtime_error("address space");
    }
    rlimit lowered = saved_->limit;
    // Only the soft limit is lowered; the hard limit is kept, which is what lets the destructor
    // raise it again. For example, 10000 pages of 4096 bytes plus 16 MiB of headroom gives
    // 40960000 + 16777216 bytes.
    lowered.rlim_cur = pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) + headroom;
    if (::setrlimit(RLIMIT_AS, &lowered) != 0) {
        throw std::runtime_error("setrlimit");
    }
}

// Restores both the soft and the hard value saved by the constructor.
AllocationLimit::~AllocationLimit() {
    ::setrlimit(RLIMIT_AS, &saved_->limit);
}

}  // namespace tavrix::test
