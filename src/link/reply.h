// Reply slots: where one waiting call meets its answer.
//
// A call creates a ReplySlot with one reference (its ReplyFuture) and hands a second one,
// wrapped in a ReplyCompleter, to the pending-reply table. The table invokes the
// completer once with a reply body: the delimited Status, then, for a success, the
// delimited reply message. The completer decodes into the slot, marks it done and lets
// the waiter go: a caller that reads the pipe itself sees the answered flag when it has
// routed the frame, one asleep in wait_blocking() is woken through the slot's condition
// variable. The waiter's code never runs inside the completer. The future then hands out
// the ServiceCallResult. One mechanism serves every reply message type; `void` is the form
// whose answer is a Status alone.
//
// Decoding is strict: a body whose Status or reply cannot be decoded completes the call
// as a failure (err_code 1, the decoder's text), never as a partial success. A success
// Status followed by no bytes at all gives the reply's default value.
//
// Lock order: the table's lock is never taken while a slot's lock is held.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>

#include "wire/envelope.h"

namespace tavrix::link {

// What a call gives on success: the reply message, or nothing for the Status-only form.
template <class Reply>
using ReplyValue = std::conditional_t<std::is_void_v<Reply>, std::monostate, Reply>;

// What every client call returns: the decoded reply, or the Status of a failure (its
// err_code is never 0). Ownership of the reply passes on by moves, never by copies. The
// module's own fixed failures (the not-connected answer, say) refer to a Status made once
// instead of holding a copy of its text: status() gives either form.
template <class Reply = void>
class ServiceCallResult {
public:
    // A success holding the default reply; the run time's plumbing needs a default.
    ServiceCallResult() = default;

    static ServiceCallResult success(ReplyValue<Reply> reply) {
        return ServiceCallResult(std::in_place_index<0>, std::move(reply));
    }
    static ServiceCallResult failure(wire::Status status) {
        return ServiceCallResult(std::in_place_index<1>, std::move(status));
    }
    // A failure whose Status is `kept`, which must outlive every result that refers to it
    // (a Status made once for the process). Nothing is allocated.
    static ServiceCallResult kept_failure(const wire::Status& kept) noexcept {
        return ServiceCallResult(std::in_place_index<2>, &kept);
    }
    // A reply that decoded but that a record cannot hold (an unset market, say): a failure
    // whose Status carries err_code 1 and the conversion's text, and which the module's
    // functions report as InternalFault rather than as the terminal's error.
    static ServiceCallResult unconvertible(std::string text) {
        ServiceCallResult result = failure(wire::failure_status(text));
        result.unconvertible_ = true;
        return result;
    }

    bool ok() const noexcept { return outcome_.index() == 0; }
    bool unconvertible() const noexcept { return unconvertible_; }
    // Only on success.
    ReplyValue<Reply>& reply() & { return std::get<0>(outcome_); }
    const ReplyValue<Reply>& reply() const& { return std::get<0>(outcome_); }
    ReplyValue<Reply>&& reply() && { return std::get<0>(std::move(outcome_)); }
    // Only on failure.
    const wire::Status& status() const {
        if (const auto* kept = std::get_if<2>(&outcome_)) return **kept;
        return std::get<1>(outcome_);
    }
    // The kept Status this failure refers to (kept_failure), else nullptr: tells the
    // module's fixed answers apart by identity, without reading their texts.
    const wire::Status* kept_status() const noexcept {
        const auto* kept = std::get_if<2>(&outcome_);
        return kept != nullptr ? *kept : nullptr;
    }

private:
    template <std::size_t I, class V>
    ServiceCallResult(std::in_place_index_t<I> index, V&& value) : outcome_(index, std::forward<V>(value)) {}

    std::variant<ReplyValue<Reply>, wire::Status, const wire::Status*> outcome_;
    bool unconvertible_ = false;
};

// The part of a slot that does not depend on the reply type: its lock, the Status and the
// done flag. Every field is guarded by `mutex_`; `done_changed_` is
// signalled, after `mutex_` is released, when `done_` becomes true.
class ReplySlotBase {
public:
    virtual ~ReplySlotBase() = default;

    // The completer's body: decodes the reply body into the slot, marks it done and wakes
    // a waiting thread after the lock is released. Runs once; never throws.
    void complete(std::span<const std::uint8_t> body) noexcept;

    bool done() const;

    // True once complete() has run, read without the lock; what complete() decoded is
    // visible to a thread that saw it true.
    bool answered() const noexcept { return ready_.load(std::memory_order_acquire); }

    // Blocks the calling thread until complete() has run; at once when it has. Only for a
    // plain thread: one of a run time would keep its own completer from running.
    void wait_blocking() const;

protected:
    // Decodes `body` into the slot; runs under `mutex_`, once, and absorbs every outcome.
    virtual void decode_locked(std::span<const std::uint8_t> body) noexcept = 0;

    mutable std::mutex mutex_;
    mutable std::condition_variable done_changed_;
    wire::Status status_;
    bool done_ = false;
    // Set by complete() after `mutex_` is released: a caller that reads the pipe itself
    // watches it without the lock.
    std::atomic<bool> ready_{false};
};

// The text of a failure that is not the decoder's: the reply could not be stored.
inline constexpr std::string_view kReplyNotStoredText = "the reply could not be stored";

template <class Reply>
class ReplySlot final : public ReplySlotBase {
public:
    // Moves the outcome out; only after complete() has run, and once.
    ServiceCallResult<Reply> take_result() {
        std::lock_guard lock(mutex_);
        if (!done_) throw std::logic_error("a reply was taken before it arrived");
        if (unconvertible_) return ServiceCallResult<Reply>::unconvertible(std::move(status_.err_msg));
        if (!status_.ok()) return ServiceCallResult<Reply>::failure(std::exchange(status_, wire::Status{}));
        if constexpr (std::is_void_v<Reply>) {
            return ServiceCallResult<Reply>::success({});
        } else {
            if (!reply_) throw std::logic_error("a reply was taken twice");
            ServiceCallResult<Reply> result = ServiceCallResult<Reply>::success(std::move(*reply_));
            reply_.reset();
            return result;
        }
    }

private:
    void decode_locked(std::span<const std::uint8_t> body) noexcept override {
        try {
            wire::Reader reader(body);
            if (auto failure = wire::read_delimited_status(reader, status_)) {
                status_ = std::move(*failure);
                return;
            }
            if constexpr (!std::is_void_v<Reply>) {
                if (!status_.ok()) return;  // nothing after a failure Status is read
                // Decoded once, straight into the value the caller receives.
                Reply& reply = reply_.emplace(wire::initial_value<Reply>());
                if (reader.at_limit()) return;  // no reply part at all: the default reply
                if (auto failure = wire::decode_failure_of([&] { wire::read_delimited(reader, reply); })) {
                    reply_.reset();
                    status_ = std::move(*failure);
                } else if (const auto& text = reader.unconvertible()) {
                    reply_.reset();
                    status_ = wire::failure_status(*text);
                    unconvertible_ = true;
                }
            }
        } catch (...) {
            // Only an allocation can fail here; the call still completes, as a failure.
            if constexpr (!std::is_void_v<Reply>) reply_.reset();
            status_ = wire::failure_status(kReplyNotStoredText);
        }
    }

    [[no_unique_address]] std::conditional_t<std::is_void_v<Reply>, std::monostate, std::optional<Reply>> reply_;
    bool unconvertible_ = false;  // guarded by mutex_, like status_
};

// An owned callable that the pending-reply table invokes at most once with an answer
// body and then destroys. It holds one slot reference and nothing else.
using ReplyCompleter = std::function<void(std::span<const std::uint8_t>)>;

inline ReplyCompleter make_reply_completer(std::shared_ptr<ReplySlotBase> slot) {
    return [slot = std::move(slot)](std::span<const std::uint8_t> body) { slot->complete(body); };
}

// The waiting side of a call: the slot's first reference; `run_request_blocking`
// (calls/blocking_call.h) waits on it.
template <class Reply>
class ReplyFuture {
public:
    ReplyFuture() : slot_(std::make_shared<ReplySlot<Reply>>()) {}

    // The completer for this call: the slot's second reference.
    ReplyCompleter completer() const { return make_reply_completer(slot_); }
    const std::shared_ptr<ReplySlot<Reply>>& slot() const noexcept { return slot_; }
    bool ready() const { return slot_->done(); }
    // Only once ready.
    ServiceCallResult<Reply> take_result() { return slot_->take_result(); }

private:
    std::shared_ptr<ReplySlot<Reply>> slot_;
};

}  // namespace tavrix::link
