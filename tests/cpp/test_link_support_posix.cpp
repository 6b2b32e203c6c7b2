// Test support for the link units on Linux: the terminal's ends are Unix stream sockets
// at the paths the pipe names stand for.
#include "test_link_support.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "link/pipes.h"
#include "link/pipes_posix.h"

namespace tavrix::link::test {

namespace {

int fd_of(End end) { return static_cast<int>(end); }

}  // namespace

PipeDir::PipeDir() : reading_name_(kReadingPipeName), writing_name_(kWritingPipeName) {
    // mkdtemp rewrites the six X's in place, so the template has to be a writable array and not a
    // pointer to a literal.
    char name[] = "/tmp/tavrix-link-XXXXXX";
    const char* made = ::mkdtemp(name);
    // Without a directory no socket can be bound, so the process stops here instead of letting
    // every test fail later.
    if (made == nullptr) std::abort();
    path_ = made;
    ::setenv("TAVRIX_PIPE_DIR", path_.c_str(), 1);
}

// Both socket files are unlinked first because rmdir fails on a directory that still has entries;
// unlink of a name that was never bound just fails and is ignored.
PipeDir::~PipeDir() {
    ::unlink(socket("tavrix_write").c_str());
    ::unlink(socket("tavrix_read").c_str());
    ::rmdir(path_.c_str());
    ::unsetenv("TAVRIX_PIPE_DIR");
}

// Binds a stream socket at the name's path with a backlog of 128. A failure is reported to the
// test, but the descriptor is still returned, and it may be -1.
End listen_at(const std::string& pipe_name) {
    const std::string path = pipe_socket_path(pipe_name);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address is value-initialised and at most size-1 bytes are copied, so the last byte stays
    // zero: a path that is too long is cut but still terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 128) != 0) {
        ADD_FAILURE() << "cannot listen at " << path << ": " << std::strerror(errno);
    }
    return fd;
}

// Waits at most `wait` for a pending connection. It gives kNoHandle on a time-out or poll error,
// and leaves `listener` open and unchanged either way.
End accept_within(End& listener, std::chrono::milliseconds wait) {
    pollfd p{fd_of(listener), POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(wait.count())) != 1) return kNoHandle;
    return ::accept4(fd_of(listener), nullptr, nullptr, SOCK_CLOEXEC);
}

// The deadline is fixed once, so `wait` bounds the whole read, not each piece. For example, with
// 100 ms and a first chunk after 60 ms, the next poll gets about 40 ms.
bool read_exactly(End end, std::uint8_t* out, std::size_t n, std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (n > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fd_of(end), POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) != 1) return false;
        const ssize_t got = ::read(fd_of(end), out, n);
        // A read of 0 means the peer closed before all n bytes came, which counts as a failure
        // just like an error.
        if (got <= 0) return false;
        out += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

// Reads and discards any data still arriving until read reports end of stream. It gives false on a
// time-out or on any other error.
bool sees_end_of_stream(End end, std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    std::uint8_t sink[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fd_of(end), POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) != 1) return false;
        const ssize_t got = ::read(fd_of(end), sink, sizeof sink);
        // A reset connection is taken as an end of stream too, as well as an orderly close.
        if (got == 0 || (got < 0 && errno == ECONNRESET)) return true;
        if (got < 0) return false;
    }
}

void write_all(End end, const Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE,
        // which would end the test process.
        const ssize_t n = ::send(fd_of(end), bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ADD_FAILURE() << "terminal write failed: " << std::strerror(errno);
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

// poll also reports a peer's close as readable, so this is true for end of stream as well as for
// data.
bool readable_within(End end, std::chrono::milliseconds wait) {
    pollfd arriving{fd_of(end), POLLIN, 0};
    return ::poll(&arriving, 1, static_cast<int>(wait.count())) == 1;
}

bool closed_by_module_now(End end) {
    std::uint8_t byte = 0;
    // The one-byte peek does not block: 0 means an orderly close, while pending data or EAGAIN
    // (-1) both give false.
    return ::recv(fd_of(end), &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

void close_end(End end) {
    if (end >= 0) ::close(fd_of(end));
}

// Half-closes: the peer reads end of stream while this end can still read what the peer sends.
bool shut_writing(End end) { return ::shutdown(fd_of(end), SHUT_WR) == 0; }

std::string missing_pipe_text() { return std::system_category().message(ENOENT); }

std::size_t committed_memory() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        // substr(7) drops "VmData:", stoull skips the blanks and stops at " kB", and the kB are
        // scaled to bytes: "VmData:  2048 kB" gives 2097152.
        if (line.rfind("VmData:", 0) == 0) return std::stoull(line.substr(7)) * 1024;  // "VmData:  N kB"
    }
    ADD_FAILURE() << "no VmData in /proc/self/status";
    return 0;
}

}  // namespace tavrix::link::test
