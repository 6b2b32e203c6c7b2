// The reading side of the terminal link: whole frames off the reading pipe. The read
// itself is the platform's (frame_reader_posix.cpp, frame_reader_windows.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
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
// be allocated is not whole: `bytes` is only its head (the first kStagingSize bytes, which
// hold its MessageHeader unless that is unusually long), and the rest of it is read and
// dropped by the next call of next(). Its length field still gives its full length.
struct ReceivedFrame {
    std::span<const std::uint8_t> bytes;
    bool whole = true;
};

// Reads frames with blocking reads on the calling thread, so an answer wakes that one
// thread and nothing else. Each read takes as many bytes as the pipe holds into a
// staging buffer: a frame that fits in it costs no allocation and, usually, one read; a
// longer one gets one allocation of exactly its length, with its rest read straight into
// it. A frame is handed out in place and stays valid until the next call of next().
class FrameReader {
public:
    static constexpr std::size_t kStagingSize = 64 * 1024;

    // `pipe` is readied for blocking reads (prepare_for_blocking_reads); it stays the
    // caller's. Throws when what its reads need cannot be made (memory, on Windows an
    // event): a reader, once made, needs nothing of the thread that reads through it.
    explicit FrameReader(NativeHandle pipe);
    ~FrameReader();
    FrameReader(const FrameReader&) = delete;
    FrameReader& operator=(const FrameReader&) = delete;

    // The next frame; nullopt at the end of the link: the end of the stream, a read
    // failure, or a declared length outside 24 to kMaxFrameLength. A frame too long for
    // the memory left is handed out as its head only (ReceivedFrame::whole false); the
    // stream stays aligned, since its length is known.
    std::optional<ReceivedFrame> next();

    // The declared length of the frame next() gives next, read without taking the frame;
    // blocks until its 4 length bytes are in. nullopt at the end of the stream or on a
    // read failure.
    std::optional<std::uint32_t> next_length();

    // True when next() can give its answer from the bytes already buffered, without a
    // read: a whole frame is there, or a declared length that ends the link.
    bool has_whole_frame() const noexcept;

private:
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
    std::unique_ptr<std::uint8_t[]> large_;
    NativeHandle read_event_;
};

}  // namespace tavrix::link
