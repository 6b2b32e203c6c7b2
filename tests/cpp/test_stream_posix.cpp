// The frame reader's stream on Linux: a Unix socket pair.
#include "test_stream.h"

#include <stdexcept>
#include <utility>

#include <sys/socket.h>
#include <unistd.h>

namespace tavrix::link::test {

Stream::Stream() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) throw std::runtime_error("socketpair");
    read_ = fds[0];
    write_ = fds[1];
}

Stream::~Stream() {
    // The read end first: a writer still blocked because the reader stopped early fails
    // then, and the join cannot wait for ever.
    ::close(static_cast<int>(read_));
    if (writer_.joinable()) writer_.join();
    close_writer();
}

bool Stream::write(const std::uint8_t* data, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        const ssize_t w = ::send(static_cast<int>(write_), data + done, n - done, MSG_NOSIGNAL);
        if (w <= 0) return false;
        done += static_cast<std::size_t>(w);
    }
    return true;
}

void Stream::close_writer() {
    if (write_ >= 0) ::close(static_cast<int>(std::exchange(write_, kNoHandle)));
}

}  // namespace tavrix::link::test
