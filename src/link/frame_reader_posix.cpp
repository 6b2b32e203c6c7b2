// The frame reader's read on Linux: recv(2) on the connected socket.
#include "link/frame_reader.h"

#include <cerrno>

#include <sys/socket.h>

namespace tavrix::link {

// A blocking recv needs nothing beside the socket.
NativeHandle FrameReader::make_read_event() { return kNoHandle; }

void FrameReader::close_read_event(NativeHandle) noexcept {}

// One blocking read of up to `size` bytes; 0 on the end of the stream or a failure.
std::size_t FrameReader::read_some(std::uint8_t* data, std::size_t size) {
    for (;;) {
        const ssize_t n = ::recv(static_cast<int>(pipe_), data, size, 0);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return 0;
    }
}

}  // namespace tavrix::link
