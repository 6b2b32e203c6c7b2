// The allocation limit on Windows: the process memory limit of a Job object the process
// puts itself in (it counts committed memory). A process stays in its job for good; the
// limit is lifted by clearing it on the job.
#include "test_allocation_limit.h"

#include <windows.h>

#include <psapi.h>

#include <stdexcept>

namespace tavrix::test {

struct AllocationLimit::Saved {
    HANDLE job = nullptr;
};

namespace {

// The job the process is put in, made once and kept for the process's life.
HANDLE own_job() {
    static const HANDLE job = [] {
        const HANDLE made = ::CreateJobObjectW(nullptr, nullptr);
        if (made != nullptr && !::AssignProcessToJobObject(made, ::GetCurrentProcess())) {
            ::CloseHandle(made);
            return HANDLE{nullptr};
        }
        return made;
    }();
    return job;
}

bool set_limit(HANDLE job, std::size_t limit) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
    info.BasicLimitInformation.LimitFlags = limit == 0 ? 0 : JOB_OBJECT_LIMIT_PROCESS_MEMORY;
    info.ProcessMemoryLimit = limit;
    return ::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &info, sizeof info) != 0;
}

// The process's commit charge, which the job's process memory limit counts.
std::size_t committed_now() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters)) return 0;
    return counters.PagefileUsage;
}

}  // namespace

std::string allocation_limit_unavailable() {
    // Whether the system holds the limit: a commit well past it must fail.
    static const std::string reason = []() -> std::string {
        if (own_job() == nullptr) return "the process cannot be put in a Job object of its own here";
        constexpr std::size_t kHeadroom = 16u << 20;
        const std::size_t now = committed_now();
        if (now == 0 || !set_limit(own_job(), now + kHeadroom)) return "a Job object's memory limit cannot be set here";
        void* const beyond = ::VirtualAlloc(nullptr, 4 * kHeadroom, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
        set_limit(own_job(), 0);
        if (beyond == nullptr) return {};
        ::VirtualFree(beyond, 0, MEM_RELEASE);
        return "this system ignores a Job object's process memory limit (wine does: a commit four times past the "
               "limit succeeds), and Windows has no other limit a process sets on itself and lifts again";
    }();
    return reason;
}

AllocationLimit::AllocationLimit(std::size_t headroom) : saved_(std::make_unique<Saved>()) {
    saved_->job = own_job();
    const std::size_t now = committed_now();
    if (saved_->job == nullptr || now == 0 || !set_limit(saved_->job, now + headroom)) {
        throw std::runtime_error("job memory limit");
    }
}

AllocationLimit::~AllocationLimit() {
    set_limit(saved_->job, 0);
}

}  // namespace tavrix::test
