// Reply slots: where one waiting call meets its answer.
//
// A call takes a ReplySlot with one reference (its ReplyFuture) and hands a second one,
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
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>

#include "link/thread_spare.h"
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

// What a ReplyCompleter refers to: completed once with an answer body, and released when
// the completer is destroyed. A call's is its reply slot. Completing never fails: a target
// that could not complete would leave its call waiting for ever.
class ReplyTarget {
public:
    virtual void complete(std::span<const std::uint8_t> body) noexcept = 0;
    virtual void release() noexcept = 0;

protected:
    ~ReplyTarget() = default;
};

// The part of a slot that does not depend on the reply type: its references, the Status and
// the ready flag. A slot has two holders, its ReplyFuture and its ReplyCompleter, each with
// one reference; the last one released hands the slot to its thread's spare (or frees it),
// so a warm call allocates no slot. Only the completer writes the decoded fields, once,
// before it sets `ready_` (release); the waiter reads them only after it saw `ready_` true
// (acquire), so neither needs a lock. The lock and the condition variable serve a waiter
// that sleeps, alone: the completer takes the lock only when it sees `sleeping_`.
class ReplySlotBase : public ReplyTarget {
public:
    ReplySlotBase() = default;
    ReplySlotBase(const ReplySlotBase&) = delete;
    ReplySlotBase& operator=(const ReplySlotBase&) = delete;

    // The completer's body: decodes the reply body into the slot, marks it answered and
    // wakes a waiter asleep on it. Runs once (a second body is ignored); never throws. The
    // completer's own reference keeps the slot alive until it has returned.
    void complete(std::span<const std::uint8_t> body) noexcept final;

    bool done() const noexcept { return answered(); }

    // True once complete() has run; what complete() decoded is visible to a thread that saw
    // it true. Read sequentially consistent, as complete() marks it: the read turn's
    // followers count themselves before they look (read_turn.cpp, wake_followers).
    bool answered() const noexcept { return ready_.load(std::memory_order_seq_cst); }

    // Blocks the calling thread until complete() has run; at once when it has. Only for a
    // plain thread: one of a run time would keep its own completer from running.
    void wait_blocking() const;

    // One more reference (the completer's).
    void add_ref() noexcept { refs_.fetch_add(1, std::memory_order_relaxed); }
    // Gives one reference up; the last one recycles the slot. The release order makes every
    // write of the other holder visible to the thread that recycles it.
    void release() noexcept final {
        if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) recycle();
    }

protected:
    virtual ~ReplySlotBase() = default;

    // Decodes `body` into the slot; runs once, before the slot is marked answered, and
    // absorbs every outcome.
    virtual void decode(std::span<const std::uint8_t> body) noexcept = 0;
    // Frees the slot or keeps it, reset, as this thread's spare; nobody holds it any more.
    virtual void recycle() noexcept = 0;
    // Back to the state of a new slot, with one reference: only for a slot nobody holds.
    void reset_base() noexcept {
        status_.err_code = 0;
        status_.err_msg.clear();
        completing_.store(false, std::memory_order_relaxed);
        sleeping_.store(false, std::memory_order_relaxed);
        ready_.store(false, std::memory_order_relaxed);
        refs_.store(1, std::memory_order_relaxed);
    }

    wire::Status status_;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable done_changed_;
    std::atomic<int> refs_{1};
    std::atomic<bool> completing_{false};  // set by the first complete()
    // Set by a waiter, under `mutex_`, before it sleeps; read by complete() after it set
    // `ready_`. Both sides are sequentially consistent, so either the waiter sees `ready_`
    // or the completer sees `sleeping_` and wakes it.
    mutable std::atomic<bool> sleeping_{false};
    std::atomic<bool> ready_{false};
};

// The text of a failure that is not the decoder's: the reply could not be stored.
inline constexpr std::string_view kReplyNotStoredText = "the reply could not be stored";

// The Status of a call whose reply could not be stored, kept for the process: a slot that
// finds no memory for its reply marks itself, allocating nothing, and the call's result
// refers to this (ServiceCallResult::kept_failure). Made on first use, which every Link's
// constructor is, so a call of a link never makes it just after memory ran out; only
// that first use can throw (std::bad_alloc).
const wire::Status& reply_not_stored_status();

template <class Reply>
class ReplySlot final : public ReplySlotBase {
public:
    // A slot with one reference: this thread's spare when it has one, else a new one.
    static ReplySlot* make() {
        if (ReplySlot* slot = Spare::take()) return slot;
        return new ReplySlot;
    }

    // Moves the outcome out; only after complete() has run, and once.
    ServiceCallResult<Reply> take_result() {
        if (!answered()) throw std::logic_error("a reply was taken before it arrived");
        if (not_stored_) return ServiceCallResult<Reply>::kept_failure(reply_not_stored_status());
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
    ReplySlot() = default;

    static void free_slot(ReplySlot* slot) noexcept { delete slot; }
    // One spare slot per thread and reply type.
    using Spare = ThreadSpare<ReplySlot, &ReplySlot::free_slot>;

    void recycle() noexcept override {
        reset_base();
        if constexpr (!std::is_void_v<Reply>) reply_.reset();
        unconvertible_ = false;
        not_stored_ = false;
        if (!Spare::keep(this)) delete this;
    }

    void decode(std::span<const std::uint8_t> body) noexcept override {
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
            // Only an allocation can fail here (the Status's text, the reply, a failure's
            // text). The call still completes, as a failure, and marking it so allocates
            // nothing: this runs where memory has just run out.
            if constexpr (!std::is_void_v<Reply>) reply_.reset();
            not_stored_ = true;
        }
    }

    [[no_unique_address]] std::conditional_t<std::is_void_v<Reply>, std::monostate, std::optional<Reply>> reply_;
    bool unconvertible_ = false;  // written by decode(), like status_
    bool not_stored_ = false;     // the same: the reply found no memory, whatever status_ holds
};

// An owned callable that the pending-reply table invokes at most once with an answer
// body and then destroys. A call's holds one slot reference and nothing else; any other
// callable (a test's, say) is kept in a target of its own.
class ReplyCompleter {
public:
    ReplyCompleter() noexcept = default;
    // Takes over one reference to `target`.
    explicit ReplyCompleter(ReplyTarget* target) noexcept : target_(target) {}
    template <class F>
        requires(!std::is_same_v<std::remove_cvref_t<F>, ReplyCompleter> &&
                 std::is_invocable_v<F&, std::span<const std::uint8_t>>)
    ReplyCompleter(F&& callable) : target_(new CallableTarget<std::decay_t<F>>(std::forward<F>(callable))) {}
    ReplyCompleter(ReplyCompleter&& other) noexcept : target_(std::exchange(other.target_, nullptr)) {}
    ReplyCompleter& operator=(ReplyCompleter&& other) noexcept {
        ReplyCompleter(std::move(other)).swap(*this);
        return *this;
    }
    ReplyCompleter& operator=(std::nullptr_t) noexcept {
        ReplyCompleter().swap(*this);
        return *this;
    }
    ~ReplyCompleter() {
        if (target_) target_->release();
    }

    void operator()(std::span<const std::uint8_t> body) const noexcept { target_->complete(body); }
    explicit operator bool() const noexcept { return target_ != nullptr; }
    void swap(ReplyCompleter& other) noexcept { std::swap(target_, other.target_); }

private:
    template <class F>
    struct CallableTarget final : ReplyTarget {
        explicit CallableTarget(F&& f) : callable(std::move(f)) {}
        explicit CallableTarget(const F& f) : callable(f) {}
        void complete(std::span<const std::uint8_t> body) noexcept override { callable(body); }
        void release() noexcept override { delete this; }
        F callable;
    };

    ReplyTarget* target_ = nullptr;
};

// The completer of `slot`: its second reference.
inline ReplyCompleter make_reply_completer(ReplySlotBase& slot) noexcept {
    slot.add_ref();
    return ReplyCompleter(&slot);
}

// The waiting side of a call: the slot's first reference; `run_request_blocking`
// (calls/blocking_call.h) waits on it.
template <class Reply>
class ReplyFuture {
public:
    ReplyFuture() : slot_(ReplySlot<Reply>::make()) {}
    ReplyFuture(const ReplyFuture&) = delete;
    ReplyFuture& operator=(const ReplyFuture&) = delete;
    ~ReplyFuture() { slot_->release(); }

    // The completer for this call: the slot's second reference.
    ReplyCompleter completer() const noexcept { return make_reply_completer(*slot_); }
    ReplySlot<Reply>* slot() const noexcept { return slot_; }
    bool ready() const noexcept { return slot_->done(); }
    // Only once ready.
    ServiceCallResult<Reply> take_result() { return slot_->take_result(); }

private:
    ReplySlot<Reply>* slot_;
};

}  // namespace tavrix::link
