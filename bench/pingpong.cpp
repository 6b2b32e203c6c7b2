// The floor of a call's round trip: two plain processes exchanging frames of the given
// sizes over Unix stream sockets, one socket per direction as on the terminal's pipes,
// with blocking reads (header first, then the body its length names).
//
//   pingpong REQUEST_BYTES REPLY_BYTES
//
// Reads counts from stdin, one a line, each optionally followed by that many pauses (us)
// to sleep before each round trip (not timed); for each line it makes that many round
// trips and prints, space-separated on one line, the client's CPU time (user plus system,
// ns: of the whole batch back to back, the sum of each round trip's own when paused) and
// the time of each round trip (ns). Ends at end of input.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "link/frame.h"

namespace {

using tavrix::link::FrameHeader;

[[noreturn]] void die(const char* what) {
    std::fprintf(stderr, "pingpong: %s: %s\n", what, std::strerror(errno));
    std::exit(2);
}

bool read_exact(int fd, uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t got = ::read(fd, data, size);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        data += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

bool write_all(int fd, const uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t put = ::send(fd, data, size, MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        data += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

// One whole frame: its header, then the rest its length field names.
bool read_frame(int fd, std::vector<uint8_t>& buffer) {
    uint8_t header[FrameHeader::size];
    if (!read_exact(fd, header, sizeof header)) return false;
    uint32_t total = 0;
    for (int i = 0; i < 4; ++i) total |= uint32_t{header[i]} << (8 * i);
    if (total < FrameHeader::size) return false;
    buffer.resize(total - FrameHeader::size);
    return read_exact(fd, buffer.data(), buffer.size());
}

std::vector<uint8_t> frame_of(std::size_t size) {
    if (size < FrameHeader::size) size = FrameHeader::size;
    std::vector<uint8_t> frame(size, 0x5a);
    for (int i = 0; i < 4; ++i) frame[static_cast<std::size_t>(i)] = static_cast<uint8_t>(size >> (8 * i));
    return frame;
}

uint64_t clock_ns(clockid_t clock) {
    timespec ts{};
    ::clock_gettime(clock, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

uint64_t now_ns() { return clock_ns(CLOCK_MONOTONIC); }

// The CPU time of this process (the client; the serving child is another process).
uint64_t cpu_ns() { return clock_ns(CLOCK_PROCESS_CPUTIME_ID); }

void pause_us(long us) {
    timespec ts{us / 1000000, (us % 1000000) * 1000};
    while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// The numbers of a line after its first word.
std::vector<long> numbers_after_first(const std::string& line) {
    std::vector<long> out;
    const char* at = line.c_str();
    char* end = nullptr;
    std::strtol(at, &end, 10);
    for (at = end;;) {
        const long value = std::strtol(at, &end, 10);
        if (end == at) break;
        out.push_back(value);
        at = end;
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: pingpong REQUEST_BYTES REPLY_BYTES\n");
        return 2;
    }
    const std::vector<uint8_t> request = frame_of(std::strtoull(argv[1], nullptr, 10));
    const std::vector<uint8_t> reply = frame_of(std::strtoull(argv[2], nullptr, 10));

    int to_server[2];
    int to_client[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, to_server) != 0) die("socketpair");
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, to_client) != 0) die("socketpair");
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child < 0) die("fork");
    if (child == 0) {
        ::close(0);
        ::close(to_server[0]);
        ::close(to_client[1]);
        std::vector<uint8_t> buffer;
        while (read_frame(to_server[1], buffer)) {
            if (!write_all(to_client[0], reply.data(), reply.size())) break;
        }
        std::_Exit(0);
    }
    ::close(to_server[1]);
    ::close(to_client[0]);

    std::vector<uint8_t> buffer;
    std::vector<uint64_t> samples;
    std::string out;
    std::string line;
    for (int c; (c = std::fgetc(stdin)) != EOF;) {
        if (c != '\n') {
            line += static_cast<char>(c);
            continue;
        }
        const std::vector<long> pauses = numbers_after_first(line);
        out.clear();
        const long count = pauses.empty() ? std::strtol(line.c_str(), nullptr, 10) : static_cast<long>(pauses.size());
        line.clear();
        samples.clear();
        uint64_t cpu = pauses.empty() ? cpu_ns() : 0;
        for (long i = 0; i < count; ++i) {
            uint64_t before = 0;
            if (!pauses.empty()) {
                pause_us(pauses[static_cast<std::size_t>(i)]);
                before = cpu_ns();
            }
            const uint64_t start = now_ns();
            if (!write_all(to_server[0], request.data(), request.size())) die("write");
            if (!read_frame(to_client[1], buffer)) die("read");
            samples.push_back(now_ns() - start);
            if (!pauses.empty()) cpu += cpu_ns() - before;
        }
        if (pauses.empty()) cpu = cpu_ns() - cpu;
        out = std::to_string(cpu) + ' ';
        for (uint64_t s : samples) {
            out += std::to_string(s);
            out += ' ';
        }
        out += '\n';
        std::fputs(out.c_str(), stdout);
        std::fflush(stdout);
    }
    ::close(to_server[0]);
    ::waitpid(child, nullptr, 0);
    return 0;
}
