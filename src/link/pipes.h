// The terminal's two pipes on this platform: a pipe name `\\.\pipe\\NAME` stands for the
// Unix-domain stream socket DIR/NAME, where DIR is $TAVRIX_PIPE_DIR when set and not
// empty, else /tmp. The terminal listens; the module connects once per pipe.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include <unistd.h>

namespace tavrix::link {

// Owns one descriptor (or none, -1) and closes it.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const noexcept { return fd_; }
    bool is_open() const noexcept { return fd_ >= 0; }
    // Gives the descriptor up without closing it.
    int release() noexcept { return std::exchange(fd_, -1); }
    // Closes the descriptor held and takes `fd` in its place.
    void reset(int fd = -1) noexcept {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

// The terminal writes frames into this one; the module reads them. Opened first.
inline constexpr std::string_view kReadingPipeName = R"(\\.\pipe\\tavrix_write)";
// The module writes frames into this one (the shared writer). Opened second.
inline constexpr std::string_view kWritingPipeName = R"(\\.\pipe\\tavrix_read)";

// The socket path a pipe name stands for: DIR and the part after the name's last backslash.
std::string pipe_socket_path(std::string_view pipe_name);

// An opened pipe (a connected, non-blocking stream socket the caller owns), or the
// operating system's reason why it could not be opened.
struct PipeOpenResult {
    int fd = -1;
    std::string error;

    bool ok() const { return fd >= 0; }
};

// One connect, no retry and no wait: a missing, refused or busy pipe is a failed open.
// The peer must run as our effective uid or as root (its credentials are checked), so a
// pipe served by another user is a failed open too. Writes on the socket never raise
// SIGPIPE: the link writes with MSG_NOSIGNAL.
PipeOpenResult open_pipe(std::string_view pipe_name);

// Writes "连接 TVX 失败！", the reason and a line feed to standard error, in one write.
void report_open_failure(std::string_view reason);

}  // namespace tavrix::link
