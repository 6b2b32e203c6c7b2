// Frames and message ids.
#include "link/frame.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "link/thread_spare.h"

namespace tavrix::link {

namespace {

MessageIdState g_message_ids;

// Unix milliseconds, truncated, low 47 bits: the clock part of an id.
int64_t clock_millis() noexcept {
    using namespace std::chrono;
    const int64_t ns = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
    return ns / 1'000'000;
}

constexpr int64_t clock_mask = 0x7FFF'FFFF'FFFF;

void free_small_buffer(uint8_t* buffer) noexcept { delete[] buffer; }
// The thread's spare small-frame buffer: empty while one of its frames holds it.
using SpareSmallBuffer = ThreadSpare<uint8_t, &free_small_buffer>;

}  // namespace

IpcFrame::IpcFrame(IpcFrame&& other) noexcept
    : buffer_(std::move(other.buffer_)), body_len_(std::exchange(other.body_len_, 0)), small_(other.small_) {}

IpcFrame& IpcFrame::operator=(IpcFrame&& other) noexcept {
    if (this == &other) return *this;
    give_back();
    buffer_ = std::move(other.buffer_);
    body_len_ = std::exchange(other.body_len_, 0);
    small_ = other.small_;
    return *this;
}

IpcFrame::~IpcFrame() { give_back(); }

void IpcFrame::give_back() noexcept {
    if (!buffer_) return;
    if (small_ && SpareSmallBuffer::keep(buffer_.get())) {
        (void)buffer_.release();
        return;
    }
    buffer_.reset();
}

std::optional<IpcFrame> new_ipc_frame(uint64_t body_len, FrameKind kind, uint64_t id) {
    if (body_len > FrameHeader::max_body_len) return std::nullopt;
    const auto total = static_cast<uint32_t>(body_len + FrameHeader::size);
    const bool small = total <= IpcFrame::kSmallFrameCapacity;
    // The body is left for the caller to fill: no need to zero it first.
    std::unique_ptr<uint8_t[]> buffer;
    if (small) buffer.reset(SpareSmallBuffer::take());
    if (!buffer) buffer = std::make_unique_for_overwrite<uint8_t[]>(small ? IpcFrame::kSmallFrameCapacity : total);
    uint8_t* p = buffer.get();
    store_le<uint32_t>(p + FrameHeader::total_len_offset, total);
    store_le<uint16_t>(p + FrameHeader::version_offset, FrameHeader::version);
    store_le<uint16_t>(p + FrameHeader::kind_offset, static_cast<uint16_t>(kind));
    store_le<uint64_t>(p + FrameHeader::message_id_offset, id);
    std::fill_n(p + FrameHeader::reserved_offset, FrameHeader::size - FrameHeader::reserved_offset,
                uint8_t{0});
    return IpcFrame(std::move(buffer), small, static_cast<uint32_t>(body_len));
}

void set_frame_message_id(IpcFrame& frame, uint64_t id) noexcept {
    if (frame.size() == 0) return;
    store_le<uint64_t>(frame.bytes().data() + FrameHeader::message_id_offset, id);
}

std::span<uint8_t> ipc_frame_body_mut(IpcFrame& frame) noexcept {
    const std::span<uint8_t> all = frame.bytes();
    return all.empty() ? all : all.subspan(FrameHeader::size);
}

std::span<const uint8_t> ipc_frame_body(std::span<const uint8_t> frame) noexcept {
    if (frame.size() < FrameHeader::size) return {};
    return frame.subspan(FrameHeader::size);
}

uint64_t next_message_id(MessageIdState& state, int64_t now_ms, uint16_t node) noexcept {
    const int64_t ms = now_ms & clock_mask;
    // The sequence is drawn before the last millisecond is raised.
    const uint64_t seq = state.sequence.fetch_add(1) & 0xFFF;
    int64_t prev = state.last_ms.load();
    while (!state.last_ms.compare_exchange_weak(prev, std::max(prev, ms))) {
    }
    // A clock set back gives ids of its own earlier milliseconds; only the draw with
    // sequence 0 steps the last millisecond on by one and uses it.
    const int64_t t = (prev > ms && seq == 0) ? state.last_ms.fetch_add(1) + 1 : ms;
    const uint64_t since_epoch = static_cast<uint64_t>(t) - static_cast<uint64_t>(message_id_epoch_ms);
    return (since_epoch << 22) | (uint64_t{node} << 12) | seq;
}

uint64_t next_message_id(uint16_t node) noexcept {
    return next_message_id(g_message_ids, clock_millis(), node);
}

MessageIdState& process_message_ids() noexcept { return g_message_ids; }

}  // namespace tavrix::link
