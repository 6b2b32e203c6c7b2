// The type-independent half of the reply slots.
#include "link/reply.h"

#include <chrono>

namespace tavrix::link {

namespace {

// How long a blocked caller watches for its answer before it sleeps. A terminal on the
// same machine usually answers within tens of microseconds; a caller still awake then
// spares the reader the wake-up call and itself the wake-up, the two dearest steps of
// the round trip after the pipes' own. A slower answer costs this much of one core.
constexpr std::chrono::microseconds kAwakeWait{50};

inline void pause_briefly() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

}  // namespace

void ReplySlotBase::complete(std::span<const std::uint8_t> body) noexcept {
    std::unique_ptr<Waker> waker;
    {
        std::lock_guard lock(mutex_);
        if (done_) return;
        decode_locked(body);
        done_ = true;
        waker = std::move(waker_);
    }
    // Outside the slot's lock: the completer's own reference keeps the slot alive until it
    // returns, and waking only queues a task's continuation or lets a thread run again.
    // A caller still watching `ready_` sleeps on nothing, so the notification costs no
    // system call then.
    ready_.store(true, std::memory_order_release);
    done_changed_.notify_all();
    if (waker) waker->wake();
}

bool ReplySlotBase::done() const {
    std::lock_guard lock(mutex_);
    return done_;
}

void ReplySlotBase::wait_blocking() const {
    const auto until = std::chrono::steady_clock::now() + kAwakeWait;
    for (unsigned i = 1;; ++i) {
        if (ready_.load(std::memory_order_acquire)) return;
        pause_briefly();
        // The clock is read now and then only: the watch is for the flag.
        if (i % 64 == 0 && std::chrono::steady_clock::now() >= until) break;
    }
    std::unique_lock lock(mutex_);
    done_changed_.wait(lock, [this] { return done_; });
}

bool ReplySlotBase::keep_waker(std::unique_ptr<Waker>& waker) {
    std::lock_guard lock(mutex_);
    if (done_) return false;
    // A later wait replaces the waker of an earlier one: only the last waiter is woken.
    waker_ = std::move(waker);
    return true;
}

}  // namespace tavrix::link
