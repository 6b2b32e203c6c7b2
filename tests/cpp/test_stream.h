// A connected stream for the frame reader's units: the reading end the reader takes,
// and a writer thread that sends bytes in pieces of given sizes and then ends the stream
// (a socket pair on Linux, a named pipe on Windows: test_stream_posix.cpp,
// test_stream_windows.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <thread>
#include <utility>
#include <vector>

#include "link/native_handle.h"

namespace tavrix::link::test {

using Bytes = std::vector<std::uint8_t>;

// A frame of `total` bytes: the length, then bytes that tell their position and frame.
inline Bytes frame_of(std::uint32_t total, std::uint8_t tag) {
    Bytes frame(total);
    for (std::size_t i = 0; i < total; ++i) frame[i] = static_cast<std::uint8_t>(tag * 31 + i);
    for (int i = 0; i < 4; ++i) frame[i] = static_cast<std::uint8_t>(total >> (8 * i));
    return frame;
}

// Both ends of a connected stream; the writing end is closed once the writer is done.
class Stream {
public:
    Stream();
    ~Stream();
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    NativeHandle read_end() const { return read_; }

    // Writes `bytes` from a thread of its own, in pieces of the given sizes, taken in
    // turn; the stream ends after the last byte.
    void write_in_pieces(Bytes bytes, std::vector<std::size_t> pieces) {
        writer_ = std::thread([this, bytes = std::move(bytes), pieces = std::move(pieces)] {
            std::size_t at = 0;
            for (std::size_t i = 0; at < bytes.size(); ++i) {
                const std::size_t n = std::min(pieces[i % pieces.size()], bytes.size() - at);
                if (!write(bytes.data() + at, n)) return;
                at += n;
            }
            close_writer();
        });
    }

private:
    // Writes all `n` bytes; false on a failure.
    bool write(const std::uint8_t* data, std::size_t n);
    void close_writer();

    NativeHandle read_ = kNoHandle;
    NativeHandle write_ = kNoHandle;
    std::thread writer_;
};

}  // namespace tavrix::link::test
