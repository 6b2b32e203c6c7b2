// The type-independent half of the reply slots.
#include "link/reply.h"

namespace tavrix::link {

const wire::Status& reply_not_stored_status() {
    static const wire::Status* const status = new wire::Status(wire::failure_status(kReplyNotStoredText));
    return *status;
}

void ReplySlotBase::complete(std::span<const std::uint8_t> body) noexcept {
    if (completing_.exchange(true, std::memory_order_relaxed)) return;
    decode(body);
    ready_.store(true, std::memory_order_seq_cst);
    // A caller that read its own answer sleeps on nothing: no lock and no notification then.
    // One that sleeps has set `sleeping_` under the lock before it looked at `ready_`;
    // taking the lock here waits until it is inside its wait, so the notification reaches it.
    if (sleeping_.load(std::memory_order_seq_cst)) {
        { const std::lock_guard lock(mutex_); }
        done_changed_.notify_all();
    }
}

void ReplySlotBase::wait_blocking() const {
    if (answered()) return;
    std::unique_lock lock(mutex_);
    sleeping_.store(true, std::memory_order_seq_cst);
    done_changed_.wait(lock, [this] { return ready_.load(std::memory_order_seq_cst); });
}

}  // namespace tavrix::link
