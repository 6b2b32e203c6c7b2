// Whole frames off the reading pipe.
#include "link/frame_reader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "link/frame.h"

namespace tavrix::link {

FrameReader::FrameReader(NativeHandle pipe)
    : pipe_(pipe),
      staging_(std::make_unique_for_overwrite<std::uint8_t[]>(kStagingSize)),
      read_event_(make_read_event()) {}

FrameReader::~FrameReader() { close_read_event(read_event_); }

// Lets the frame handed out last go: its bytes in the staging buffer, its own buffer, and
// the rest of a frame handed out as its head. False at the end of the stream.
bool FrameReader::drop_handed() {
    begin_ += std::exchange(handed_, 0);
    large_.reset();
    return skipping_ == 0 || skip(std::exchange(skipping_, 0));
}

std::optional<std::uint32_t> FrameReader::next_length() {
    if (!drop_handed() || !buffer_at_least(4)) return std::nullopt;
    return frame_total_len(staging_.get() + begin_);
}

std::optional<ReceivedFrame> FrameReader::next() {
    if (!drop_handed() || !buffer_at_least(4)) return std::nullopt;
    const std::uint32_t total = frame_total_len(staging_.get() + begin_);
    if (total < FrameHeader::size || total > kMaxFrameLength) return std::nullopt;
    if (total > kStagingSize) return next_large(total);
    if (!buffer_at_least(total)) return std::nullopt;
    handed_ = total;
    return ReceivedFrame{{staging_.get() + begin_, total}};
}

// A frame longer than the staging buffer: the bytes already staged, then the rest read
// straight into its own buffer, which grows only as the bytes come (see the class) and
// stays one contiguous run for the decoder, as a list of pieces would not.
std::optional<ReceivedFrame> FrameReader::next_large(std::size_t total) {
    std::size_t capacity = std::min(total, kWholeBufferUpTo);
    if (!resize_large(capacity)) {
        // One frame too long for the memory left must not end the link: its head goes
        // out for its MessageHeader, and the next call drops the rest unread.
        if (!buffer_at_least(kStagingSize)) return std::nullopt;
        return head_only(total - kStagingSize);
    }
    std::size_t filled = end_ - begin_;
    std::memcpy(large_.get(), staging_.get() + begin_, filled);
    begin_ = end_ = 0;
    while (filled < total) {
        if (filled == capacity) {
            const std::size_t grown = std::min(total, 2 * capacity);
            if (!resize_large(grown)) {
                // Its head moves to the staging buffer, which holds nothing else now, and
                // what it has received is given back before the frame is routed: failing
                // the call it answers may need memory of its own.
                std::memcpy(staging_.get(), large_.get(), kStagingSize);
                large_.reset();
                end_ = kStagingSize;
                return head_only(total - filled);
            }
            capacity = grown;
        }
        const std::size_t n = read_some(large_.get() + filled, capacity - filled);
        if (n == 0) {
            // The link ends inside the frame: none of it is handed out, and what came of
            // it is given back now rather than held for as long as the reader lives.
            large_.reset();
            return std::nullopt;
        }
        filled += n;
    }
    return ReceivedFrame{{large_.get(), total}};
}

// Makes the large frame's buffer `size` bytes, what it holds kept (a first one when it has
// none); false when the memory cannot be had, the buffer then left as it was. By realloc,
// so that the C allocator can extend the block where it lies, or move its pages, rather
// than copy it: a buffer that grows touches no more fresh memory than one of the frame's
// length would.
bool FrameReader::resize_large(std::size_t size) noexcept {
    auto* const resized = static_cast<std::uint8_t*>(std::realloc(large_.get(), size));
    if (resized == nullptr) return false;
    (void)large_.release();  // realloc has taken the old block over
    large_.reset(resized);
    return true;
}

// Hands out the head of a frame whose buffer could not be had: the first kStagingSize
// bytes of the frame, which the staging buffer holds from begin_, followed in the stream
// by `unread` more of it, which the next call drops.
ReceivedFrame FrameReader::head_only(std::size_t unread) {
    handed_ = kStagingSize;
    skipping_ = unread;
    return ReceivedFrame{{staging_.get() + begin_, kStagingSize}, false};
}

bool FrameReader::has_whole_frame() const noexcept {
    // The rest of a frame handed out as its head is still to be read.
    if (skipping_ > 0) return false;
    const std::size_t at = begin_ + handed_;
    if (end_ - at < 4) return false;
    const std::uint32_t total = frame_total_len(staging_.get() + at);
    if (total < FrameHeader::size || total > kMaxFrameLength) return true;
    return total <= end_ - at;
}

// Reads until the staging buffer holds `count` unread bytes (at most its size), first
// moving what is left to its start when the rest would not fit; false on the end of the
// stream or a read failure.
bool FrameReader::buffer_at_least(std::size_t count) {
    if (end_ - begin_ >= count) return true;
    if (begin_ + count > kStagingSize) {
        std::memmove(staging_.get(), staging_.get() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    while (end_ - begin_ < count) {
        const std::size_t n = read_some(staging_.get() + end_, kStagingSize - end_);
        if (n == 0) return false;
        end_ += n;
    }
    return true;
}

// Reads and drops the next `count` bytes of the stream, those already in the staging
// buffer first; what a read brings beyond them stays for the next frame. False on the end
// of the stream or a read failure.
bool FrameReader::skip(std::size_t count) {
    const std::size_t buffered = std::min(count, end_ - begin_);
    begin_ += buffered;
    count -= buffered;
    while (count > 0) {
        // The staging buffer holds nothing unread now: read into it from its start.
        const std::size_t n = read_some(staging_.get(), kStagingSize);
        if (n == 0) return false;
        const std::size_t dropped = std::min(n, count);
        begin_ = dropped;
        end_ = n;
        count -= dropped;
    }
    return true;
}

}  // namespace tavrix::link
