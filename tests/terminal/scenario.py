"""Scenario scripts: a fresh interpreter that imports the built module, talking to a
test terminal (or to none), with pytest fixtures for both.

The script runs in Debian's /usr/bin/python3 with the build directory on PYTHONPATH
(or in another interpreter, with the module it has installed) and TAVRIX_PIPE_DIR naming
the terminal's pipe directory (an empty one when there is no terminal, so no stray pipe
is ever reached). A script that has to wait for the
test reads a line from standard input (`input()`); the test sends it with `send`.
"""
import dataclasses
import os
import pathlib
import queue
import subprocess
import tempfile
import textwrap
import threading

import pytest

from terminal.peer import Terminal

ROOT = pathlib.Path(__file__).resolve().parent.parent.parent
BUILD_DIR = pathlib.Path(os.environ.get("TAVRIX_BUILD_DIR", ROOT / "build"))
PYTHON = "/usr/bin/python3"
# How long a test waits for one line of a script by default.
LINE_TIMEOUT = 20


@dataclasses.dataclass
class ScenarioResult:
    stdout: str
    stderr: str
    returncode: int
    frames: list


class RunningScenario:
    """One script in its own interpreter; `finish` collects what it printed and the
    frames the terminal recorded once the module's pipe has closed."""

    def __init__(self, script, terminal=None, *, env=None, pipe_dir=None, python=None):
        """`pipe_dir`: the folder of a terminal that runs in a process of its own, in place
        of `terminal`; `python`: another interpreter, which imports the module it has
        installed (the build directory is neither its path nor its working directory)."""
        self.terminal = terminal
        self._empty_dir = None
        if terminal is not None:
            pipe_dir = terminal.pipe_dir
        elif pipe_dir is None:
            self._empty_dir = tempfile.TemporaryDirectory(prefix="tvx-none-")
            pipe_dir = self._empty_dir.name
        child_env = dict(os.environ)
        child_env.update({"TAVRIX_PIPE_DIR": str(pipe_dir), "PYTHONUNBUFFERED": "1", "PYTHONIOENCODING": "utf-8"})
        if python is None:
            python, cwd, child_env["PYTHONPATH"] = PYTHON, BUILD_DIR, str(BUILD_DIR)
        else:
            cwd = pipe_dir
            child_env.pop("PYTHONPATH", None)
        child_env.update(env or {})
        self.process = subprocess.Popen(
            [str(python), "-c", textwrap.dedent(script)], env=child_env, cwd=str(cwd),
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            text=True, encoding="utf-8")
        self.result = None
        self._lines = None   # the lines of standard output, once a test reads them one by one
        self._reader = None

    def _read_lines(self, stdout):
        for line in stdout:
            self._lines.put(line)
        self._lines.put(None)

    def read_line(self, timeout=LINE_TIMEOUT):
        """The script's next line of standard output, without its line feed. A reader thread
        takes the lines from then on, so a script that prints nothing fails the test after
        `timeout` seconds instead of holding it for ever."""
        if self._lines is None:
            self._lines = queue.Queue()
            # communicate() in finish reads standard error alone from now on.
            stdout, self.process.stdout = self.process.stdout, None
            self._reader = threading.Thread(target=self._read_lines, args=(stdout,), daemon=True)
            self._reader.start()
        try:
            line = self._lines.get(timeout=timeout)
        except queue.Empty:
            raise AssertionError(f"no line from the script in {timeout} s") from None
        if line is None:
            self._lines.put(None)  # the end stays seen for the next read and for finish
            raise AssertionError(f"the script ended early:\n{self.stderr_after_end()}")
        return line.rstrip("\n")

    def stderr_after_end(self):
        """Standard error of a script whose standard output has ended, waiting a bounded time."""
        self.process.stdout = None  # read by a thread of the test, if at all
        try:
            _, stderr = self.process.communicate(timeout=LINE_TIMEOUT)
        except subprocess.TimeoutExpired:
            return "(standard error still open)"
        return stderr

    def _rest_of_stdout(self, timeout):
        """What the reader thread took that no read_line asked for, once the script ended."""
        if self._reader is None:
            return ""
        self._reader.join(timeout)
        rest = []
        while True:
            try:
                line = self._lines.get_nowait()
            except queue.Empty:
                break
            if line is None:
                self._lines.put(None)
                break
            rest.append(line)
        return "".join(rest)

    def expect_line(self, expected, timeout=LINE_TIMEOUT):
        line = self.read_line(timeout)
        assert line == expected, line
        return line

    def send(self, line=""):
        """One line to the script's standard input (the script waits with input())."""
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()

    def finish(self, timeout=20):
        if self.result is not None:
            return self.result
        try:
            stdout, stderr = self.process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            stdout, stderr = self.process.communicate(timeout=timeout)
            stdout = (stdout or "") + self._rest_of_stdout(timeout)
            raise AssertionError(f"the script did not end in {timeout} s:\n{stdout}\n{stderr}")
        if self._reader is not None:
            stdout = self._rest_of_stdout(timeout)
        frames = []
        if self.terminal is not None:
            # The process has exited, so its connects have happened or never will: the
            # terminal takes those still queued and reads each pipe to its end. Then its
            # counts and frames hold all the process did.
            self.terminal.wait_read_end()
            self.terminal.check()
            frames = list(self.terminal.frames)
        if self._empty_dir is not None:
            self._empty_dir.cleanup()
        self.result = ScenarioResult(stdout, stderr, self.process.returncode, frames)
        return self.result

    def kill(self):
        if self.process.poll() is None:
            if self.process.stdin is not None and self.process.stdin.closed:
                self.process.stdin = None  # closed by the test: communicate would flush it
            self.process.kill()
            self.process.communicate(timeout=LINE_TIMEOUT)


def run_scenario(script, terminal=None, *, timeout=20, env=None):
    """Runs a script to its end; its standard input is closed at once (communicate)."""
    return RunningScenario(script, terminal, env=env).finish(timeout)


@pytest.fixture
def terminal():
    """A started test terminal with no scripted replies; add them to .replies."""
    with Terminal() as term:
        yield term


@pytest.fixture
def scenario():
    """Starts scripts: scenario(script, terminal=None, **options) -> RunningScenario (the
    options of RunningScenario). Every script still running at the end of the test is
    killed."""
    started = []

    def start(script, terminal=None, **options):
        running = RunningScenario(script, terminal, **options)
        started.append(running)
        return running

    yield start
    for running in started:
        running.kill()
