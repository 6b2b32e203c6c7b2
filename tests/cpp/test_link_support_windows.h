// Test support that only the named pipes have.
#pragma once

#include <map>
#include <string>

#include "test_link_support.h"

namespace tavrix::link::test {

// The first instance of the named pipe `pipe_name`, as listen_at makes it, with `owner`
// (a SID's text, such as "S-1-5-18", or an SDDL alias, such as "BA") as its owner; an
// empty `owner` gives the pipe no security descriptor of its own, as listen_at does.
End listen_owned_by(const std::string& pipe_name, const std::string& owner);

// The process's open handles by their type's name ("Event", "File", ...), found by asking
// for each handle value's type: wine's GetProcessHandleCount answers 0.
std::map<std::wstring, int> handles_by_type();
// How many of `counts` are of `type`.
int handle_count(const std::map<std::wstring, int>& counts, const wchar_t* type);

}  // namespace tavrix::link::test
