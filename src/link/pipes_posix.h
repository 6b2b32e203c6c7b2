// Linux's stand-in for the pipes: a pipe name `\\.\pipe\\NAME` stands for the Unix-domain
// stream socket DIR/NAME, where DIR is $TAVRIX_PIPE_DIR when set and not empty, else
// /tmp. The terminal listens; the module connects once per pipe.
#pragma once

#include <string>
#include <string_view>

namespace tavrix::link {

// The socket path a pipe name stands for: DIR and the part after the name's last backslash.
std::string pipe_socket_path(std::string_view pipe_name);

}  // namespace tavrix::link
