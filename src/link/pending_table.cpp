// The pending-reply table and the module's two made-up answers.
#include "link/pending_table.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>
#include <vector>

#include "link/frame.h"

namespace tavrix::link {

namespace {

// The delimited Status { err_code: 1, err_msg: `Text` } of a text shorter than 124 bytes,
// laid out by the compiler: 0x08 and the Status's size, then field 1 (0x08 0x01) and field
// 2 (0x12, the text's length, the text). A made-up answer is so there before anything runs
// and needs no memory when it is given, as the one of a reply too large for the memory
// left is given.
template <const std::string_view& Text>
constexpr auto kFailureBody = [] {
    static_assert(Text.size() + 4 < 0x80, "the Status's size and the text's length take one byte each");
    std::array<std::uint8_t, Text.size() + 6> body{
        0x08, static_cast<std::uint8_t>(Text.size() + 4), 0x08, 0x01, 0x12, static_cast<std::uint8_t>(Text.size())};
    for (std::size_t i = 0; i < Text.size(); ++i) body[6 + i] = static_cast<std::uint8_t>(Text[i]);
    return body;
}();

}  // namespace

std::span<const std::uint8_t> not_connected_reply_body() noexcept { return kFailureBody<kNotConnectedText>; }

std::span<const std::uint8_t> disconnected_reply_body() noexcept { return kFailureBody<kDisconnectedText>; }

std::span<const std::uint8_t> reply_too_large_body() noexcept { return kFailureBody<kReplyTooLargeText>; }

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

void PendingReplyTable::complete_pending_request(std::uint64_t id, std::span<const std::uint8_t> body) noexcept {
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
