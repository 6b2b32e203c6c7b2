// The pipes on Linux: names to socket paths, the connect and the peer check.
#include "link/pipes.h"
#include "link/pipes_posix.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "util/standard_error.h"

namespace tavrix::link {

void close_native_handle(NativeHandle handle) noexcept {
    if (handle >= 0) ::close(static_cast<int>(handle));
}

std::string pipe_socket_path(std::string_view pipe_name) {
    const char* dir = std::getenv("TAVRIX_PIPE_DIR");
    std::string path = (dir != nullptr && *dir != '\0') ? dir : "/tmp";
    const auto last = pipe_name.rfind('\\');
    const std::string_view name = last == std::string_view::npos ? pipe_name : pipe_name.substr(last + 1);
    if (path.back() != '/') path += '/';
    path += name;
    return path;
}

PipeOpenResult open_pipe(std::string_view pipe_name) {
    const std::string path = pipe_socket_path(pipe_name);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return {kNoHandle, util::system_error_text(ENAMETOOLONG)};
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

    // Closed on every road out that does not hand it over.
    UniquePipe fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) return {kNoHandle, util::system_error_text(errno)};
    const int socket = static_cast<int>(fd.get());
    // A non-blocking connect of a Unix socket completes at once or fails at once
    // (EAGAIN when the listener's backlog is full): either way there is no waiting.
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return {kNoHandle, util::system_error_text(errno)};
    }

    // The stand-in for the pipe's identification level: the peer runs as us or as root.
    ucred peer{};
    socklen_t peer_len = sizeof peer;
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &peer_len) != 0) {
        return {kNoHandle, util::system_error_text(errno)};
    }
    const uid_t own = ::geteuid();
    if (peer.uid != own && peer.uid != 0) {
        return {kNoHandle, "the pipe is served by uid " + std::to_string(peer.uid) + ", neither this user (uid " +
                               std::to_string(own) + ") nor root"};
    }
    // Writes go through Asio's socket send or with MSG_NOSIGNAL: no SIGPIPE.
    return {fd.release(), {}};
}

bool prepare_for_blocking_reads(NativeHandle pipe, std::string& error) {
    const int fd = static_cast<int>(pipe);
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
        error = util::system_error_text(errno);
        return false;
    }
    return true;
}

}  // namespace tavrix::link
