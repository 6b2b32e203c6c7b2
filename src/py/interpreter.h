// The interpreter's side of the process-wide state (process/process_state.h).
#pragma once

namespace tavrix::py {

// Throws ErrorAlreadySet with an ImportError set unless the calling thread runs in the
// main interpreter. Runs first in the module initialiser.
void refuse_other_interpreters();

// Has log::drain_lines_at_exit run at interpreter exit. Called once, at import, after the
// log set-up; a hook that cannot be registered is reported on standard error.
void install_exit_drain();

}  // namespace tavrix::py
