// The fork handling on Windows: there is none to do. Windows has no fork; a new process
// starts from its own image and opens its own pipes, so no process ever holds a copy of
// another's link, and the forked-child rule has nothing to apply to.
#include "process/process_state.h"

namespace tavrix::process {

void watch_for_fork() {}

bool in_forked_child() noexcept { return false; }

}  // namespace tavrix::process
