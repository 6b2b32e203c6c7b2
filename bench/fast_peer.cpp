// A fast stand-in terminal for the benchmarks: listens on both pipes in $TAVRIX_PIPE_DIR
// and answers every service request at once with a prebuilt reply body, chosen by the
// request's method.
//
//   fast_peer REPLY_BODY_FILE [METHOD REPLY_BODY_FILE]...
//
// A REPLY_BODY_FILE holds what follows the MessageHeader of an answer: the delimited Status
// and, when there is one, the delimited reply. A request whose RequestHeader names one of
// the METHODs gets that method's body; any other request, and one whose header cannot be
// read, gets the first (default) body. The peer prints "ready" once both sockets listen,
// and "request R reply A" (frame sizes in bytes) for the first request of each connection,
// so the ping-pong floor can use the same sizes. It serves any number of module processes
// at once, each until it closes its link, and ends when its stdin closes.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include "link/frame.h"
#include "link/pipes.h"
#include "link/pipes_posix.h"
#include "wire/envelope.h"

namespace {

using tavrix::link::FrameHeader;
using tavrix::link::FrameKind;

[[noreturn]] void die(const char* what) {
    std::fprintf(stderr, "fast_peer: %s: %s\n", what, std::strerror(errno));
    std::exit(2);
}

int listen_on(const std::string& path) {
    ::unlink(path.c_str());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) die("socket");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) die("path too long");
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) die("bind");
    // A small backlog refuses the module's non-blocking connect instead of queueing it.
    if (::listen(fd, 4096) != 0) die("listen");
    return fd;
}

// False at the end of the stream (or an error); the link is then over.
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

bool write_all(int fd, iovec* parts, int count) {
    while (count > 0) {
        const ssize_t put = ::writev(fd, parts, count);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        std::size_t left = static_cast<std::size_t>(put);
        while (count > 0 && left >= parts->iov_len) {
            left -= parts->iov_len;
            ++parts;
            --count;
        }
        if (count > 0) {
            parts->iov_base = static_cast<uint8_t*>(parts->iov_base) + left;
            parts->iov_len -= left;
        }
    }
    return true;
}

uint8_t* put_varint(uint8_t* out, uint64_t value) {
    while (value >= 0x80) {
        *out++ = static_cast<uint8_t>(value | 0x80);
        value >>= 7;
    }
    *out++ = static_cast<uint8_t>(value);
    return out;
}

void put_le(uint8_t* out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The reply bodies, by method. Read-only once the peer listens: every connection's
// thread shares them.
struct Replies {
    std::vector<uint8_t> fallback;
    std::map<std::string, std::vector<uint8_t>, std::less<>> by_method;

    const std::vector<uint8_t>& for_request(const std::vector<uint8_t>& request) const {
        if (by_method.empty()) return fallback;
        const std::optional<std::string> method = method_of(request);
        if (!method) return fallback;
        const auto found = by_method.find(*method);
        return found == by_method.end() ? fallback : found->second;
    }

    // The method a request body names in the delimited RequestHeader it starts with;
    // nothing when that header cannot be read.
    static std::optional<std::string> method_of(const std::vector<uint8_t>& request) {
        namespace wire = tavrix::wire;
        wire::Reader reader(request);
        wire::RequestHeader header;
        if (wire::decode_failure_of([&] { wire::read_delimited(reader, header); })) return std::nullopt;
        return std::move(header.method);
    }
};

// Serves one connection pair until the module's side closes.
void serve(int to_module, int from_module, const Replies& replies) {
    std::vector<uint8_t> request;
    uint8_t prefix[FrameHeader::size + 32];
    bool first = true;
    for (;;) {
        uint8_t header[FrameHeader::size];
        if (!read_exact(from_module, header, sizeof header)) return;
        uint32_t total = 0;
        for (int i = 0; i < 4; ++i) total |= uint32_t{header[i]} << (8 * i);
        if (total < FrameHeader::size) return;
        request.resize(total - FrameHeader::size);
        if (!read_exact(from_module, request.data(), request.size())) return;
        const uint16_t kind = static_cast<uint16_t>(header[6] | (header[7] << 8));
        if (kind != static_cast<uint16_t>(FrameKind::service_request)) continue;
        uint64_t id = 0;
        for (int i = 0; i < 8; ++i) id |= uint64_t{header[8 + i]} << (8 * i);
        const std::vector<uint8_t>& reply_body = replies.for_request(request);

        // Delimited MessageHeader { message_id (6) = id, kind (7) = 2 }, then the reply body.
        uint8_t message[16];
        uint8_t* end = message;
        *end++ = 0x30;
        end = put_varint(end, id);
        *end++ = 0x38;
        *end++ = 0x02;
        const std::size_t message_size = static_cast<std::size_t>(end - message);
        uint8_t* at = prefix + FrameHeader::size;
        *at++ = 0x08;
        at = put_varint(at, message_size);
        std::memcpy(at, message, message_size);
        at += message_size;
        const std::size_t prefix_size = static_cast<std::size_t>(at - prefix);
        const uint64_t frame_size = prefix_size + reply_body.size();
        put_le(prefix, frame_size, 4);
        put_le(prefix + FrameHeader::version_offset, FrameHeader::version, 2);
        put_le(prefix + FrameHeader::kind_offset, static_cast<uint16_t>(FrameKind::service_request), 2);
        put_le(prefix + FrameHeader::message_id_offset, id, 8);
        std::memset(prefix + FrameHeader::reserved_offset, 0, 8);
        iovec parts[2] = {{prefix, prefix_size},
                          {const_cast<uint8_t*>(reply_body.data()), reply_body.size()}};
        if (!write_all(to_module, parts, reply_body.empty() ? 1 : 2)) return;
        if (first) {
            static std::mutex print_lock;
            const std::lock_guard<std::mutex> hold(print_lock);
            std::printf("request %u reply %llu\n", total, static_cast<unsigned long long>(frame_size));
            std::fflush(stdout);
            first = false;
        }
    }
}

std::vector<uint8_t> read_body(const char* path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) die("reply body file");
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc % 2 != 0) {
        std::fprintf(stderr, "usage: fast_peer REPLY_BODY_FILE [METHOD REPLY_BODY_FILE]...\n");
        return 2;
    }
    Replies replies;
    replies.fallback = read_body(argv[1]);
    for (int i = 2; i < argc; i += 2) replies.by_method[argv[i]] = read_body(argv[i + 1]);

    // The module reads from tavrix_write and writes into tavrix_read; it connects in that order.
    const int to_module_listener = listen_on(tavrix::link::pipe_socket_path(tavrix::link::kReadingPipeName));
    const int from_module_listener = listen_on(tavrix::link::pipe_socket_path(tavrix::link::kWritingPipeName));
    std::printf("ready\n");
    std::fflush(stdout);

    // The runner owns the peer: when it goes away (stdin closes), so does the peer.
    std::thread([] {
        char byte;
        while (::read(0, &byte, 1) > 0) {
        }
        std::_Exit(0);
    }).detach();

    // Several module processes may be connected at once, each on its own thread. A process
    // opens both pipes, so the two sockets of one link are paired by the client's pid.
    std::map<pid_t, int> waiting[2];
    pollfd listeners[2] = {{to_module_listener, POLLIN, 0}, {from_module_listener, POLLIN, 0}};
    for (;;) {
        if (::poll(listeners, 2, -1) < 0) {
            if (errno == EINTR) continue;
            die("poll");
        }
        for (int side = 0; side < 2; ++side) {
            if (!(listeners[side].revents & POLLIN)) continue;
            const int fd = ::accept4(listeners[side].fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            ucred cred{};
            socklen_t cred_len = sizeof cred;
            if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &cred_len) != 0) die("SO_PEERCRED");
            const auto other = waiting[1 - side].find(cred.pid);
            if (other == waiting[1 - side].end()) {
                waiting[side][cred.pid] = fd;
                continue;
            }
            const int to_module = side == 0 ? fd : other->second;
            const int from_module = side == 1 ? fd : other->second;
            waiting[1 - side].erase(other);
            std::thread([to_module, from_module, &replies] {
                serve(to_module, from_module, replies);
                ::close(to_module);
                ::close(from_module);
            }).detach();
        }
    }
}
