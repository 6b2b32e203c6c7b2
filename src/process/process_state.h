// Everything that lives for the whole process, in one list, and the handling of the three
// moments that touch all of it: a fork, an import in another interpreter, and the exit.
//
// The module's state is process-wide by design: one terminal link per process, one log
// queue, one pair of run times. None of it is ever destroyed; the threads of the run
// times end with the process. Each object below names where it is defined, what creates
// it, how long it lives, and what happens to it in a forked child and at exit.
//
// Fork (Linux; Windows has no fork, so none of this arises there: a new process starts
// from its own image and opens its own pipes): the child holds a copy of every object
// below but only the thread that forked.
// The run times' threads, the pipe task and the log consumer are gone, and a lock one of
// them held stays held for ever. The descriptors of both pipes are shared with the
// parent, so one byte written or read on them would corrupt the parent's stream. Hence
// the one rule for a child: its link counts as ended (Link::ended() is true), which is
// checked before any lock, run time or descriptor is reached. Calls answer "调用接口失败，
// 尚未连接到TVX！" on the calling thread, log lines and events are dropped, and the exit
// drain does not wait. Nothing in the child closes or shuts down the parent's pipes.
//
// Exit: nothing is torn down (see link/runtime.h). At interpreter exit the exit drain
// waits, at most kExitDrainLimit and only while the link is up, for the log lines still
// queued to be written, then lets the process end.
//
//   object                                  defined in                created
//     fork rule; exit rule
//   ModuleRuntime (4 threads)               link/runtime.cpp          import (build_runtime)
//     unused in a child; left running at exit
//   SharedRuntime (a thread per core)       link/runtime.cpp          first use (the log set-up)
//     unused in a child; left running at exit
//   the module's Link: the PipeWriter and   link/pipe_link.cpp        first use (import)
//   its pipe, the pending-reply table, the ended flag
//     counts as ended in a child; left open at exit
//   the pipe task and its reading pipe      link/pipe_link.cpp        import (start_pipe_link)
//     gone in a child; left reading at exit
//   the signal list and the four buffers   link/pushed_data.cpp      first use (register_subscriber
//   of pushed data, each with its mutex                               empties them at import)
//     drains give nothing in a child (the pipe task may have held a lock at the fork; the
//     copied content is the parent's); never destroyed, the pipe task may append at exit
//   the made-up answer bodies               link/pending_table.cpp    first use
//     read-only either way
//   the message-id counters                 link/frame.cpp            static initialisation
//     lock-free, usable in a child; nothing at exit
//   LogSubscriber, the enabled-level mask   log/log.cpp               import (init_logging)
//     events dropped in a child; left at exit
//   LogLineChannel, its consumer task, the  log/forwarding.cpp        import (init_logging)
//   count of unsent lines
//     lines dropped in a child; drained at exit
//   the host time-zone offset               util/dates.cpp            static initialisation
//     lock-free, usable in a child; nothing at exit
//   the host function slots and reply table host/entry_points.cpp     static / first use
//     copied into a child; left at exit
//   the InternalFault class                 py/guard.cpp              import (its first step)
//     a Python object: copied with the interpreter, kept to the end
//   the record type objects                 py/record.h               import (registration groups)
//     as InternalFault
//   the module object, the start-up flags   module.cpp                import
//     copied; a second import in the process gives the same module
//   the forked-child flag                   process/process_life_posix.cpp  static; set in a forked child
//     inherited by the child's own forks
//   the exit drain hook                     py/interpreter.cpp        import (after the log set-up)
//     does nothing in a child; runs at interpreter exit
//
// Interpreters: the objects above are shared by every interpreter of the process, but a
// module object belongs to one. A sub-interpreter that got the main interpreter's module
// would clear its attributes when it is destroyed, so only the main interpreter may
// import the module.
#pragma once

#include <chrono>

namespace tavrix::process {

// The longest the exit drain waits for queued log lines.
inline constexpr std::chrono::seconds kExitDrainLimit{2};

// Makes every process forked from now on mark itself as a forked child. Called at import,
// before the link starts; later calls do nothing. Throws std::system_error when the
// handler cannot be registered. Does nothing on Windows, which has no fork.
void watch_for_fork();

// True in a process forked after watch_for_fork(), and in its own forks; never on Windows.
bool in_forked_child() noexcept;

// The exit drain: waits, at most kExitDrainLimit, for the log lines queued so far to be
// written or dropped; at once when the link is down or in a forked child. Needs nothing of
// the interpreter, so it may run after finalisation.
void drain_log_lines_at_exit() noexcept;

// Defined in py/interpreter.cpp, with the interpreter.

// Throws py::ErrorAlreadySet with an ImportError set unless the calling thread runs in
// the main interpreter. Runs first in the module initialiser.
void refuse_other_interpreters();

// Has drain_log_lines_at_exit run at interpreter exit. Called once, at import, after the
// log set-up; a hook that cannot be registered is reported on standard error.
void install_exit_drain();

}  // namespace tavrix::process
