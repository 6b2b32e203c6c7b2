"""The sample terminal as a program: it serves the sample answers to one script it runs, or
to every module process that connects on a folder until it is stopped.

    python3 -m terminal.sample_server [--python INTERPRETER] [--cwd FOLDER] SCRIPT
    python3 -m terminal.sample_server --serve FOLDER

(from tests/, in Debian's /usr/bin/python3; scripts/run-main.sh and scripts/sample-terminal.sh
run it so). SCRIPT runs to its end, however long it takes, in INTERPRETER with the module it
has installed, or in Debian's interpreter with the module of $TAVRIX_BUILD_DIR (build/); it
runs in FOLDER (in the runner's own working folder when none is given).
--serve listens on FOLDER/tavrix_write and FOLDER/tavrix_read until SIGINT or SIGTERM, then
ends every process's pipes and removes its sockets. One server at a time holds a folder: it
holds the lock file FOLDER/tavrix_sample.lock while it serves (the kernel lets it go when the
server dies, however it dies), takes over a socket that nothing listens on and refuses one
that something does.
"""
import collections
import contextlib
import fcntl
import os
import pathlib
import signal
import socket
import stat
import subprocess
import sys
import traceback

from terminal import frames, protos
from terminal.peer import READ_PIPE, WRITE_PIPE, file_id, peer_credentials

try:
    from terminal.sample_answers import SampleTerminal
except protos.Unwritable as failure:
    # Run as a program, one line says what it could not write; an importer is told by the
    # exception itself.
    if __name__ != "__main__":
        raise
    print(f"sample-terminal: {failure}; this one is not started", file=sys.stderr, flush=True)
    sys.exit(1)

ROOT = pathlib.Path(__file__).resolve().parent.parent.parent
DEBIAN_PYTHON = "/usr/bin/python3"
LOCK_NAME = "tavrix_sample.lock"
# Opening and locking the lock file again after its holder removed it between the two.
LOCK_TRIES = 10
# A connect to a socket something listens on completes at once (the listener's backlog is
# large); this only bounds a listener that accepts nothing and is full.
PROBE_TIMEOUT = 5.0
SUBSCRIPTION_KINDS = (frames.FrameKind.SUBSCRIBE_FIRST, frames.FrameKind.SUBSCRIBE_SECOND,
                      frames.FrameKind.UNSUBSCRIBE)


class Refused(Exception):
    """The server cannot take the folder; the text says why."""


class Faults(list):
    """The faults a server meets, for check(): each is written to standard error as it
    comes and only the first is kept, so a server that runs for days keeps no more."""

    def __init__(self):
        super().__init__()
        self.count = 0

    def append(self, error):
        self.count += 1
        text = "".join(traceback.format_exception(error)).rstrip("\n")
        print(f"sample-terminal: a fault on a thread of the terminal:\n{text}", file=sys.stderr, flush=True)
        if not self:
            super().append(error)


class SampleServer(SampleTerminal):
    """The sample terminal for as long as a user keeps it: it counts the frames it is sent
    instead of keeping them and forgets a process once its pipes have ended, so neither a
    long script nor days of serving add to its memory (the account, its orders, the tasks
    and the saved factor values are the sample's state, kept while it runs). It serves
    processes running as its own user or as root alone."""

    def __init__(self, *, pipe_dir=None):
        super().__init__(pipe_dir=pipe_dir)
        self.errors = Faults()
        self.counts = collections.Counter()   # method, or frame kind -> frames received

    def _record(self, received):
        key = received.method if received.kind == frames.FrameKind.SERVICE_REQUEST else received.kind
        with self._cond:
            self.counts[key] += 1

    def _accepted(self, name, conn):
        uid = peer_credentials(conn)[1]
        if uid not in (os.geteuid(), 0):
            conn.close()
            print(f"sample-terminal: refused a connection to {name} of uid {uid}: it serves uid {os.geteuid()} "
                  "and root only", file=sys.stderr, flush=True)
            return
        super()._accepted(name, conn)

    def _spawn(self, target, *args):
        # One reader thread per process: those that have ended are let go.
        self._threads = [thread for thread in self._threads if thread.is_alive()]
        super()._spawn(target, *args)

    def _reader_ended(self, sender):
        super()._reader_ended(sender)
        with self._state_lock:
            self.subscribed.pop(sender, None)
        with self._cond:
            self.processes.remove(sender)
            self._cond.notify_all()

    # `processes` holds only the processes still served.
    def _all_read_ended(self):
        return all(process.ended for process in self.processes)

    def answered(self):
        """What the terminal answered: the requests by method, in the order each was first
        asked for, and the subscription frames."""
        with self._cond:
            counts = dict(self.counts)
        requests = {method: n for method, n in counts.items() if isinstance(method, str)}
        total = sum(requests.values())
        text = f"{total} request{'' if total == 1 else 's'}"
        subscriptions = sum(counts.get(kind, 0) for kind in SUBSCRIPTION_KINDS)
        if subscriptions:
            text += f" and {subscriptions} subscription frame{'' if subscriptions == 1 else 's'}"
        if requests:
            text += ": " + ", ".join(f"{n} {method}" for method, n in requests.items())
        return text


def run_script(script, python=None, build_dir=None, cwd=None):
    """Serves the sample answers to `script`, run in `python` with the module it has
    installed (Debian's interpreter with the module of `build_dir` when None) in the folder
    `cwd` (this process's own when None), until it ends; returns its exit status, or 1 when
    it ended well but the terminal met a fault."""
    env = dict(os.environ, PYTHONIOENCODING="utf-8")
    if python is None:
        python, env["PYTHONPATH"] = DEBIAN_PYTHON, str(build_dir)
    with SampleServer() as terminal:
        env["TAVRIX_PIPE_DIR"] = terminal.pipe_dir
        # No limit of the runner's own: the script is the user's, and it may take hours.
        status = subprocess.run([python, str(script)], env=env, cwd=cwd).returncode
        terminal.wait_read_end()
    print(f"-- the test terminal answered {terminal.answered()}", flush=True)
    if terminal.errors.count:
        print(f"-- the test terminal met {terminal.errors.count} fault(s), shown above", flush=True)
        return status or 1
    return status


def _is_file_of(path, fd):
    try:
        return file_id(os.lstat(path)) == file_id(os.fstat(fd))
    except FileNotFoundError:
        return False


def _lock_folder(pipe_dir):
    """The descriptor of the folder's lock file, locked, with this process's id in it."""
    path = os.path.join(pipe_dir, LOCK_NAME)
    for _ in range(LOCK_TRIES):
        try:
            # No link is followed: in a shared folder such as /tmp the name may be anyone's.
            fd = os.open(path, os.O_RDWR | os.O_CREAT | os.O_NOFOLLOW | os.O_CLOEXEC, 0o644)
        except OSError as error:
            raise Refused(f"cannot open the lock file {path}: {error.strerror}") from None
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            holder = os.read(fd, 32).decode("ascii", "replace").strip()
            os.close(fd)
            stop = f" (pid {holder}: Ctrl-C in its shell, or kill {holder})" if holder else ""
            raise Refused(f"another sample terminal serves {pipe_dir} already; stop it first{stop}") from None
        # Its holder removes the file as it ends: a lock taken on a file no longer at the
        # path holds nothing, so the open is tried again.
        if _is_file_of(path, fd):
            os.ftruncate(fd, 0)
            os.write(fd, f"{os.getpid()}\n".encode("ascii"))
            return fd
        os.close(fd)
    raise Refused(f"the lock file {path} kept being replaced")


def _unlock_folder(pipe_dir, fd):
    # Removed while still locked, so whoever opened it meanwhile sees it gone and opens anew.
    path = os.path.join(pipe_dir, LOCK_NAME)
    if _is_file_of(path, fd):
        os.unlink(path)
    os.close(fd)


def _take_over(path):
    """Removes a socket at `path` that nothing listens on (one left by a terminal that was
    killed); refuses a socket something listens on, and anything that is not a socket."""
    try:
        found = os.lstat(path)
    except FileNotFoundError:
        return
    if not stat.S_ISSOCK(found.st_mode):
        raise Refused(f"{path} is there and is not a socket")
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as probe:
        probe.settimeout(PROBE_TIMEOUT)
        try:
            probe.connect(path)
        except ConnectionRefusedError:
            pass
        except FileNotFoundError:
            return
        except OSError as error:
            raise Refused(f"cannot tell whether a terminal listens on {path}: {error.strerror or error}") from None
        else:
            raise Refused(f"a terminal already listens on {path}")
    try:
        if file_id(os.lstat(path)) == file_id(found):
            os.unlink(path)
    except FileNotFoundError:
        pass
    except OSError as error:
        raise Refused(f"cannot remove the socket {path} left by a terminal that ended: {error.strerror}") from None


@contextlib.contextmanager
def _folder_held(pipe_dir):
    """Holds the folder for one server while the body runs; sockets found there are taken
    over only when nothing listens on them."""
    if not os.path.isdir(pipe_dir):
        raise Refused(f"there is no folder {pipe_dir}")
    fd = _lock_folder(pipe_dir)
    try:
        for name in (WRITE_PIPE, READ_PIPE):
            _take_over(os.path.join(pipe_dir, name))
        yield
    finally:
        _unlock_folder(pipe_dir, fd)


def serve(pipe_dir):
    """Serves every module process that connects on `pipe_dir` until SIGINT or SIGTERM;
    the exit status: 0 when it ended well, 1 when it could not start or met a fault."""
    # The two signals wait, blocked in every thread, until the server takes them: one that
    # comes while it starts ends it once it serves, never half-way through its start.
    stop_signals = {signal.SIGINT, signal.SIGTERM}
    signal.pthread_sigmask(signal.SIG_BLOCK, stop_signals)
    try:
        with _folder_held(pipe_dir):
            server = SampleServer(pipe_dir=pipe_dir)
            try:
                try:
                    server.start()
                except OSError as error:
                    raise Refused(f"cannot listen in {pipe_dir}: {error.strerror or error}") from None
                print(f"sample-terminal: serving the sample terminal in {pipe_dir} (Ctrl-C or SIGTERM ends it)",
                      flush=True)
                signal.sigwait(stop_signals)
            finally:
                server.close()
    except Refused as refusal:
        print(f"sample-terminal: {refusal}; this one is not started", file=sys.stderr, flush=True)
        return 1
    print(f"sample-terminal: stopped, its sockets removed; it answered {server.answered()}", flush=True)
    return 1 if server.errors.count else 0


USAGE = "usage: python3 -m terminal.sample_server [--python INTERPRETER] [--cwd FOLDER] SCRIPT | --serve FOLDER"


def main(argv):
    args = argv[1:]
    if len(args) == 2 and args[0] == "--serve":
        return serve(os.path.abspath(args[1]))
    options = {}
    while len(args) > 2 and args[0] in ("--python", "--cwd") and args[0] not in options:
        options[args[0]], args = args[1], args[2:]
    if len(args) != 1 or args[0].startswith("--"):
        print(USAGE, file=sys.stderr)
        return 2
    build_dir = pathlib.Path(os.environ.get("TAVRIX_BUILD_DIR", ROOT / "build"))
    # The script's path is this process's, wherever the script runs.
    return run_script(os.path.abspath(args[0]), options.get("--python"), build_dir, options.get("--cwd"))


if __name__ == "__main__":
    sys.exit(main(sys.argv))
