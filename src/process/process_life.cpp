// The exit handling of the process-wide state (process/process_state.h); the fork
// handling is the platform's (process_life_posix.cpp, process_life_windows.cpp). Needs
// nothing of the interpreter.
#include "process/process_state.h"

#include "log/forwarding.h"

namespace tavrix::process {

void drain_log_lines_at_exit() noexcept {
    if (in_forked_child()) return;
    log::wait_for_unsent_lines(kExitDrainLimit);
}

}  // namespace tavrix::process
