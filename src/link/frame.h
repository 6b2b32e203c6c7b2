// Frames on the terminal pipes (a 24-byte little-endian header, then the body) and
// the 64-bit message ids that pair a request with its answer.
#pragma once

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>

namespace tavrix::link {

// Layout of the header that starts every frame. The receiver reads only the total length.
struct FrameHeader {
    static constexpr std::size_t size = 24;
    static constexpr std::size_t total_len_offset = 0;   // u32: header + body
    static constexpr std::size_t version_offset = 4;     // u16: always `version`
    static constexpr std::size_t kind_offset = 6;        // u16: a FrameKind
    static constexpr std::size_t message_id_offset = 8;  // u64
    static constexpr std::size_t reserved_offset = 16;   // 8 bytes, written as zeros
    static constexpr uint16_t version = 1;
    // The largest body whose total length still fits the 32-bit field.
    static constexpr uint64_t max_body_len = UINT32_MAX - size;
};

// The header's numbers are little-endian by bytes, whatever the host's order: each is one
// store or load on a little-endian host.
template <class T>
void store_le(uint8_t* at, T value) noexcept {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(at, &value, sizeof value);
    } else {
        for (std::size_t i = 0; i < sizeof(T); ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}
template <class T>
T load_le(const uint8_t* at) noexcept {
    T value = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&value, at, sizeof value);
    } else {
        for (std::size_t i = 0; i < sizeof(T); ++i) value |= static_cast<T>(T{at[i]} << (8 * i));
    }
    return value;
}

// What a frame sent to the terminal carries. The module never looks at the kind of
// a frame it receives: a received body says what it is in its own header.
enum class FrameKind : uint16_t {
    service_request = 1001,   // delimited RequestHeader + request message
    log_line = 5001,          // UTF-8 text; no answer
    subscribe_first = 6002,   // SubscribeTopicRequest; answered by a Status
    subscribe_second = 6004,  // SubscribeTopicRequest; answered by a Status
    unsubscribe = 6005,       // SubscribeTopicRequest; answered by a Status
    task_mark = 9999,         // empty body, the task id in the id field; no answer
};

// An outgoing frame: header written, body filled in place by its owner and then sent
// whole. It owns its bytes wherever it goes. A frame of up to kSmallFrameCapacity bytes
// (every request of a call but the largest) takes its buffer from its thread's spare and
// gives it back there when it is destroyed, so a thread's calls in turn reuse one buffer;
// a larger frame has one allocation of exactly its size.
class IpcFrame {
public:
    static constexpr std::size_t kSmallFrameCapacity = 512;

    IpcFrame(IpcFrame&& other) noexcept;
    IpcFrame& operator=(IpcFrame&& other) noexcept;
    ~IpcFrame();

    std::span<uint8_t> bytes() noexcept { return {buffer_.get(), size()}; }
    std::span<const uint8_t> bytes() const noexcept { return {buffer_.get(), size()}; }
    uint32_t body_len() const noexcept { return body_len_; }
    std::size_t size() const noexcept { return buffer_ ? FrameHeader::size + body_len_ : 0; }

private:
    friend std::optional<IpcFrame> new_ipc_frame(uint64_t, FrameKind, uint64_t);
    IpcFrame(std::unique_ptr<uint8_t[]> buffer, bool small, uint32_t body_len) noexcept
        : buffer_(std::move(buffer)), body_len_(body_len), small_(small) {}
    // Frees the buffer, or keeps a small one as the thread's spare.
    void give_back() noexcept;

    std::unique_ptr<uint8_t[]> buffer_;
    uint32_t body_len_;
    bool small_;  // the buffer holds kSmallFrameCapacity bytes
};

// A frame with its header written and `body_len` body bytes left to fill; nothing
// when body_len > FrameHeader::max_body_len (the total would not fit its field).
std::optional<IpcFrame> new_ipc_frame(uint64_t body_len, FrameKind kind, uint64_t id);

// Rewrites the id of a built frame (a call that must draw a new id after a collision).
void set_frame_message_id(IpcFrame& frame, uint64_t id) noexcept;

// The frame's body: its bytes after the header.
std::span<uint8_t> ipc_frame_body_mut(IpcFrame& frame) noexcept;

// The body of a received frame; empty if `frame` is shorter than a header.
std::span<const uint8_t> ipc_frame_body(std::span<const uint8_t> frame) noexcept;

// The total-length field of a header (its first 4 bytes, least significant first); `head`
// need hold no more than those 4 bytes.
inline uint32_t frame_total_len(const uint8_t* head) noexcept {
    return load_le<uint32_t>(head + FrameHeader::total_len_offset);
}
inline uint32_t frame_total_len(std::span<const uint8_t, FrameHeader::size> header) noexcept {
    return frame_total_len(header.data());
}

// Message ids: milliseconds since 2023-01-01 00:00 UTC+8 in bits 22..63, the node
// shifted left 12, a 12-bit sequence in bits 0..11.
inline constexpr int64_t message_id_epoch_ms = 1672502400000;

// The id state all threads share. The sequence runs on across milliseconds; the
// last millisecond is the highest clock value seen so far.
struct MessageIdState {
    std::atomic<uint16_t> sequence{0};
    std::atomic<int64_t> last_ms{0};
};

// Draws an id with the clock reading `now_ms` (Unix milliseconds). Lock-free.
// When the clock is behind the last millisecond the id uses the clock's own
// millisecond, except for sequence 0, which takes the last millisecond plus one.
uint64_t next_message_id(MessageIdState& state, int64_t now_ms, uint16_t node) noexcept;

// Draws an id from the process-wide state and the system clock. Every caller passes node 1.
uint64_t next_message_id(uint16_t node) noexcept;

// The process-wide state next_message_id(node) draws from: a unit sets it to know the
// next id a call draws whatever the clock reads.
MessageIdState& process_message_ids() noexcept;

}  // namespace tavrix::link
