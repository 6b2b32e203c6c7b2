// The type-independent half of the reply slots.
#include "link/reply.h"

namespace tavrix::link {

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
    done_changed_.notify_all();
    if (waker) waker->wake();
}

bool ReplySlotBase::done() const {
    std::lock_guard lock(mutex_);
    return done_;
}

void ReplySlotBase::wait_blocking() const {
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
