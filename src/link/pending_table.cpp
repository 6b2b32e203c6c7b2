// The pending-reply table and the module's two made-up answers.
#include "link/pending_table.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "link/frame.h"

namespace tavrix::link {

// Each body is built on first use and never destroyed: the link may still use it while
// the process exits.
std::span<const std::uint8_t> not_connected_reply_body() {
    static const auto* body =
        new std::vector<std::uint8_t>(wire::encode_delimited_status(wire::failure_status(kNotConnectedText)));
    return *body;
}

std::span<const std::uint8_t> disconnected_reply_body() {
    static const auto* body =
        new std::vector<std::uint8_t>(wire::encode_delimited_status(wire::failure_status(kDisconnectedText)));
    return *body;
}

std::span<const std::uint8_t> reply_too_large_body() {
    static const auto* body =
        new std::vector<std::uint8_t>(wire::encode_delimited_status(wire::failure_status(kReplyTooLargeText)));
    return *body;
}

PendingReplyTable::PendingReplyTable() { entries_.reserve(kReserved); }

std::uint64_t PendingReplyTable::register_pending_request(std::uint64_t id, ReplyCompleter completer) {
    const auto waiting = [this](std::uint64_t wanted) {
        for (const Entry& entry : entries_) {
            if (entry.id == wanted) return true;
        }
        return false;
    };
    std::lock_guard lock(mutex_);
    // Ids repeat only past 4096 draws in one millisecond or with a clock set back; the
    // waiting call keeps its entry and the newcomer moves to a fresh id.
    while (waiting(id)) id = next_message_id(1);
    entries_.push_back(Entry{id, std::move(completer)});
    return id;
}

void PendingReplyTable::complete_pending_request(std::uint64_t id, std::span<const std::uint8_t> body) {
    ReplyCompleter completer;
    {
        std::lock_guard lock(mutex_);
        const auto it = std::find_if(entries_.begin(), entries_.end(), [id](const Entry& e) { return e.id == id; });
        if (it == entries_.end()) return;
        completer = std::move(it->completer);
        // The last entry takes the place of the one removed.
        if (it != entries_.end() - 1) *it = std::move(entries_.back());
        entries_.pop_back();
    }
    completer(body);
}

void PendingReplyTable::fail_all_pending_requests() {
    std::vector<Entry> waiting;
    {
        std::lock_guard lock(mutex_);
        waiting.swap(entries_);
    }
    const auto body = disconnected_reply_body();
    for (Entry& entry : waiting) {
        entry.completer(body);
        entry.completer = nullptr;
    }
}

void PendingReplyTable::fail_request_not_connected(std::uint64_t id) {
    complete_pending_request(id, not_connected_reply_body());
}

std::size_t PendingReplyTable::waiting_count() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

}  // namespace tavrix::link
