// The type-independent half of the reply slots.
#include "link/reply.h"

namespace tavrix::link {

void ReplySlotBase::complete(std::span<const std::uint8_t> body) noexcept {
    {
        std::lock_guard lock(mutex_);
        if (done_) return;
        decode_locked(body);
        done_ = true;
    }
    // Outside the slot's lock: the completer's own reference keeps the slot alive until it
    // returns. A caller that read its own answer sleeps on nothing, so the notification
    // costs no system call then.
    ready_.store(true, std::memory_order_release);
    done_changed_.notify_all();
}

bool ReplySlotBase::done() const {
    std::lock_guard lock(mutex_);
    return done_;
}

void ReplySlotBase::wait_blocking() const {
    if (ready_.load(std::memory_order_acquire)) return;
    std::unique_lock lock(mutex_);
    done_changed_.wait(lock, [this] { return done_; });
}

}  // namespace tavrix::link
