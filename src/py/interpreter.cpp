// The interpreter's side of the process-wide state (process/process_state.h): the import
// is refused outside the main interpreter, and the exit drain is hooked to the
// interpreter's exit.
#include "py/interpreter.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdlib>

#include "log_forward/forwarding.h"
#include "py/ref.h"
#include "util/standard_error.h"

namespace tavrix::py {

namespace {

constexpr const char* kOtherInterpreterText =
    "tavrix_native can be imported only in the main interpreter: its link to the terminal, its run times and "
    "its log queue belong to the whole process";

}  // namespace

void refuse_other_interpreters() {
    // Both calls are in the 3.9 C API.
    if (PyInterpreterState_Get() == PyInterpreterState_Main()) return;
    PyErr_SetString(PyExc_ImportError, kOtherInterpreterText);
    throw ErrorAlreadySet{};
}

void install_exit_drain() {
    // Py_AtExit hooks run at the end of Py_FinalizeEx, after the script's own atexit
    // handlers, so their log lines are drained too. Its table holds 32 hooks; when it is
    // full, the C library's exit handlers run the drain instead, after finalisation.
    if (Py_AtExit(log::drain_lines_at_exit) == 0) return;
    if (std::atexit(log::drain_lines_at_exit) == 0) return;
    util::write_standard_error_line(
        "tavrix_native: no exit hook could be registered; log lines still queued at exit will be lost");
}

}  // namespace tavrix::py
