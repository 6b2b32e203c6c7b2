// The reading side of the terminal link: whole frames off the reading pipe. The read
// itself is the platform's (frame_reader_posix.cpp, frame_reader_windows.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>

#include "link/native_handle.h"

namespace tavrix::link {

// The longest frame the reader accepts. A longer declared length ends the link like one
// below the header size: the decoder could not read such a body, and nothing is allocated
// for it.
inline constexpr std::uint32_t kMaxFrameLength = 0x7FFF'FFFF;

// One frame off the stream, its 4 length bytes included. A frame whose buffer could not
// be allocated or grown is not whole: `bytes` is only its head (its first kStagingSize
// bytes, which hold its MessageHeader unless that is unusually long), and the rest of it
// is read and dropped by the next call of next(). Its length field still gives its full
// length.
struct ReceivedFrame {
    std::span<const std::uint8_t> bytes;
    bool whole = true;
};

// Reads frames with blocking reads on the calling thread, so an answer wakes that one
// thread and nothing else. Each read takes as many bytes as the pipe holds into a
// staging buffer: a frame that fits in it costs no allocation and, usually, one read. A
// longer one gets a buffer of its own, its rest read straight into it, and that buffer
// grows only as the frame's bytes come, so a declared length commits nothing ahead of
// them: a frame of up to kWholeBufferUpTo gets exactly its length at once; a longer one
// gets kWholeBufferUpTo first, doubled (at most to its length) each time it is full and
// more is to come. A frame thus holds at most kWholeBufferUpTo or twice what has come of
// it, whichever is more (and, while the allocator moves it, the block it is copied from),
// and the copies of such moves add up to less than twice its length. A frame is handed
// out in place, as one contiguous run, and stays valid until the next call of next().
// A long frame's buffer goes as soon as the frame is done with: once route_next() has
// routed it (else at the next call), and at once when the link ends before the frame is
// whole. A reader whose frames are routed so holds only its staging buffer between them.
class FrameReader {
public:
    static constexpr std::size_t kStagingSize = 64 * 1024;
    // The longest frame given its whole buffer at once; the first buffer of a longer one.
    static constexpr std::size_t kWholeBufferUpTo = 16 * 1024 * 1024;
    static_assert(kWholeBufferUpTo >= kStagingSize, "a buffer that has grown holds a whole head");

    // `pipe` is readied for blocking reads (prepare_for_blocking_reads); it stays the
    // caller's. Throws when what its reads need cannot be made (memory, on Windows an
    // event): a reader, once made, needs nothing of the thread that reads through it.
    explicit FrameReader(NativeHandle pipe);
    ~FrameReader();
    FrameReader(const FrameReader&) = delete;
    FrameReader& operator=(const FrameReader&) = delete;

    // The next frame; nullopt at the end of the link: the end of the stream, a read
    // failure, or a declared length outside 24 to kMaxFrameLength. A frame whose buffer
    // cannot be had, at first or as it grows, is handed out as its head only
    // (ReceivedFrame::whole false); the stream stays aligned, since its length is known.
    std::optional<ReceivedFrame> next();

    // Takes the next frame and hands it to `route` (a call of bool(const ReceivedFrame&)),
    // then frees the buffer the frame had of its own: nothing views the frame once it is
    // routed, and a long frame's memory would otherwise stay with the process until the
    // next frame came. False at the end of the link (where next() gives nullopt) or when
    // `route` says the frame ends it.
    template <class Route>
    bool route_next(Route&& route) {
        const std::optional<ReceivedFrame> frame = next();
        if (!frame) return false;
        const bool going = route(*frame);
        large_.reset();
        return going;
    }

    // The declared length of the frame next() gives next, read without taking the frame;
    // blocks until its 4 length bytes are in. nullopt at the end of the stream or on a
    // read failure.
    std::optional<std::uint32_t> next_length();

    // True when next() can give its answer from the bytes already buffered, without a
    // read: a whole frame is there, or a declared length that ends the link.
    bool has_whole_frame() const noexcept;

private:
    struct Free {
        void operator()(std::uint8_t* block) const noexcept { std::free(block); }
    };

    std::optional<ReceivedFrame> next_large(std::size_t total);
    bool resize_large(std::size_t size) noexcept;
    ReceivedFrame head_only(std::size_t unread);
    bool drop_handed();
    bool buffer_at_least(std::size_t count);
    bool skip(std::size_t count);
    std::size_t read_some(std::uint8_t* data, std::size_t size);
    // The platform's: what every read of the reader waits on (Windows: an event; one
    // serves them all, since one thread at a time reads, the holder of the read turn),
    // kNoHandle where a read needs nothing (Linux).
    static NativeHandle make_read_event();
    static void close_read_event(NativeHandle event) noexcept;

    NativeHandle pipe_;
    std::unique_ptr<std::uint8_t[]> staging_;
    std::size_t begin_ = 0;     // the first unread byte of the staging buffer
    std::size_t end_ = 0;       // one past the last byte read into it
    std::size_t handed_ = 0;    // the length of the frame (or head) handed out from it, if one was
    std::size_t skipping_ = 0;  // the bytes of the frame handed out as its head that follow the head
    // The buffer of a frame longer than the staging buffer, from realloc, until its frame is
    // done with (see the class).
    std::unique_ptr<std::uint8_t[], Free> large_;
    NativeHandle read_event_;
};

}  // namespace tavrix::link
