// The pending-reply table: the calls that wait for an answer, by message id.
//
// A call registers its completer before its frame is written, so an answer always finds
// its entry. Exactly one of three events later removes the entry and invokes the
// completer once: the answer frame for the id, the not-connected answer (the frame was
// not written), or the end of the link. No completer runs under the table's lock, and a
// completer never takes it: completers only decode into their slot and wake its waiter.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <string_view>
#include <thread>
#include <vector>

#include "link/reply.h"

namespace tavrix::link {

// The module's own answers, each sent as a delimited Status with err_code 1.
inline constexpr std::string_view kNotConnectedText = "调用接口失败，尚未连接到TVX！";
inline constexpr std::string_view kDisconnectedText = "调用接口失败，和TVX断开连接！";

// The answer of a call whose reply frame was skipped because its buffer could not be
// allocated.
inline constexpr std::string_view kReplyTooLargeText = "the reply is too large: no memory for its buffer";

// The made-up answer bodies: constants, so giving one never fails.
std::span<const std::uint8_t> not_connected_reply_body() noexcept;
std::span<const std::uint8_t> disconnected_reply_body() noexcept;
std::span<const std::uint8_t> reply_too_large_body() noexcept;

class PendingReplyTable {
public:
    PendingReplyTable();
    PendingReplyTable(const PendingReplyTable&) = delete;
    PendingReplyTable& operator=(const PendingReplyTable&) = delete;

    // Registers `completer` under `id` and returns the id it stands under. An entry that
    // still waits under `id` is never replaced: a new id is drawn instead, and the caller
    // must write the returned id into its frame before sending it.
    std::uint64_t register_pending_request(std::uint64_t id, ReplyCompleter completer);

    // Removes the entry for `id` and invokes its completer with `body` outside the lock;
    // an id that is not waiting is dropped without a word. Never fails and allocates
    // nothing of its own, so an answer always reaches its call.
    void complete_pending_request(std::uint64_t id, std::span<const std::uint8_t> body) noexcept;

    // Completes every waiting entry with the disconnected answer. The entries are taken
    // out under the lock and completed after it is released.
    void fail_all_pending_requests();

    // Completes the entry for `id` with the not-connected answer.
    void fail_request_not_connected(std::uint64_t id);

    std::size_t waiting_count() const;

private:
    struct Entry {
        std::uint64_t id;
        ReplyCompleter completer;
    };

    // Room for this many waiting calls is made once: a caller waits with the interpreter
    // lock held, so beyond it only threads outside that lock add entries.
    static constexpr std::size_t kReserved = 8;

    // The table's lock: held only to scan, add or take out an entry (never to run a
    // completer), so a thread that finds it taken spins a few times and then yields its
    // time until the holder is done. An uncontended turn costs two atomic operations.
    class TableLock {
    public:
        void lock() noexcept {
            for (int spins = 0; taken_.exchange(true, std::memory_order_acquire); ++spins) {
                if (spins >= kSpinsBeforeYield) std::this_thread::yield();
            }
        }
        void unlock() noexcept { taken_.store(false, std::memory_order_release); }

    private:
        static constexpr int kSpinsBeforeYield = 64;
        std::atomic<bool> taken_{false};
    };

    mutable TableLock mutex_;
    // Few entries at any time, in no order: a scan finds one sooner than a hash would, and
    // an entry costs no allocation of its own.
    std::vector<Entry> entries_;
};

}  // namespace tavrix::link
