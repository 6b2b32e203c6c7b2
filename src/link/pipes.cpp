// The platform end of the pipes: names to socket paths, the connect and the peer check.
#include "link/pipes.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "util/standard_error.h"

namespace tavrix::link {

namespace {

constexpr std::string_view kOpenFailedText = "连接 TVX 失败！";

std::string os_error_text(int error) { return std::system_category().message(error); }

}  // namespace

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
    if (path.size() >= sizeof address.sun_path) return {-1, os_error_text(ENAMETOOLONG)};
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

    // Closed on every road out that does not hand it over.
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) return {-1, os_error_text(errno)};
    // A non-blocking connect of a Unix socket completes at once or fails at once
    // (EAGAIN when the listener's backlog is full): either way there is no waiting.
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return {-1, os_error_text(errno)};
    }

    ucred peer{};
    socklen_t peer_len = sizeof peer;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &peer, &peer_len) != 0) return {-1, os_error_text(errno)};
    const uid_t own = ::geteuid();
    if (peer.uid != own && peer.uid != 0) {
        return {-1, "the pipe is served by uid " + std::to_string(peer.uid) + ", neither this user (uid " +
                        std::to_string(own) + ") nor root"};
    }
    return {fd.release(), {}};
}

void report_open_failure(std::string_view reason) {
    std::string line(kOpenFailedText);
    line += reason;
    util::write_standard_error_line(line);
}

}  // namespace tavrix::link
