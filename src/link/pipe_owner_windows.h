// Who may serve the terminal's pipes on Windows, decided from the SIDs alone, so that the
// decision can be tested as a table (pipes_windows.cpp reads the SIDs and applies it).
#pragma once

#include <windows.h>

#include <string>

namespace tavrix::link {

// The user of the token of the process serving a pipe, as read through the pipe: its SID,
// or null with the reason it could not be read.
struct ServerUser {
    PSID sid = nullptr;
    std::string error;
};

// An empty text when a process running as `own_user` may trust a pipe owned by `owner`,
// else the reason it is refused. A pipe with an owner is judged by it alone: that user,
// LocalSystem (S-1-5-18) or BUILTIN\Administrators (S-1-5-32-544), an owner only an
// elevated or system process can give a pipe. A pipe with no owner (`owner` null: wine
// gives none to a pipe made without a security descriptor; Windows always sets one) is
// judged by `server_user`, read for it alone: that user or LocalSystem, and a server
// whose user could not be read is refused.
std::string pipe_owner_refusal(PSID owner, const ServerUser& server_user, PSID own_user);

}  // namespace tavrix::link
