// Who may serve the terminal's pipes on Windows, decided from the SIDs alone, so that the
// decision can be tested as a table (pipes_windows.cpp reads the SIDs and applies it).
#pragma once

#include <windows.h>

#include <string>

namespace tavrix::link {

// An empty text when a pipe owned by `owner` may be trusted by a process running as
// `own_user`: the owner is that user, LocalSystem (S-1-5-18) or BUILTIN\Administrators
// (S-1-5-32-544), an owner only an elevated or system process can give a pipe. Else the
// reason it is refused, naming the owner's SID.
std::string pipe_owner_refusal(PSID owner, PSID own_user);

// The same for a pipe that has no owner, by the user of the token of the process serving
// it: that user must be `own_user` or LocalSystem.
std::string server_user_refusal(PSID server_user, PSID own_user);

}  // namespace tavrix::link
