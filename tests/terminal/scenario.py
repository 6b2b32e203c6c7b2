"""Scenario scripts: a fresh interpreter that imports the built module, talking to a
test terminal (or to none), with pytest fixtures for both.

The script runs in Debian's /usr/bin/python3 with the build directory on PYTHONPATH
and TAVRIX_PIPE_DIR naming the terminal's pipe directory (an empty one when there is
no terminal, so no stray pipe is ever reached). A script that has to wait for the
test reads a line from standard input (`input()`); the test sends it with `send`.
"""
import dataclasses
import os
import pathlib
import subprocess
import tempfile
import textwrap

import pytest

from terminal.peer import Terminal

ROOT = pathlib.Path(__file__).resolve().parent.parent.parent
BUILD_DIR = pathlib.Path(os.environ.get("TAVRIX_BUILD_DIR", ROOT / "build"))
PYTHON = "/usr/bin/python3"


@dataclasses.dataclass
class ScenarioResult:
    stdout: str
    stderr: str
    returncode: int
    frames: list


class RunningScenario:
    """One script in its own interpreter; `finish` collects what it printed and the
    frames the terminal recorded once the module's pipe has closed."""

    def __init__(self, script, terminal=None, *, env=None):
        self.terminal = terminal
        self._empty_dir = None
        if terminal is not None:
            pipe_dir = terminal.pipe_dir
        else:
            self._empty_dir = tempfile.TemporaryDirectory(prefix="tvx-none-")
            pipe_dir = self._empty_dir.name
        child_env = dict(os.environ)
        child_env.update({"TAVRIX_PIPE_DIR": pipe_dir, "PYTHONPATH": str(BUILD_DIR),
                          "PYTHONUNBUFFERED": "1", "PYTHONIOENCODING": "utf-8"})
        child_env.update(env or {})
        self.process = subprocess.Popen(
            [PYTHON, "-c", textwrap.dedent(script)], env=child_env, cwd=str(BUILD_DIR),
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            text=True, encoding="utf-8")
        self.result = None

    def read_line(self):
        """The script's next line of standard output, without its line feed."""
        line = self.process.stdout.readline()
        if not line:
            raise AssertionError(f"the script ended early:\n{self.process.stderr.read()}")
        return line.rstrip("\n")

    def expect_line(self, expected):
        line = self.read_line()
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
            stdout, stderr = self.process.communicate()
            raise AssertionError(f"the script did not end in {timeout} s:\n{stdout}\n{stderr}")
        frames = []
        if self.terminal is not None:
            if self.terminal.connections:
                # The process has exited: its pipe is closed, so every frame it sent is in.
                self.terminal.wait_read_end()
            self.terminal.check()
            frames = list(self.terminal.frames)
        if self._empty_dir is not None:
            self._empty_dir.cleanup()
        self.result = ScenarioResult(stdout, stderr, self.process.returncode, frames)
        return self.result

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.communicate()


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
    """Starts scripts: scenario(script, terminal=None) -> RunningScenario. Every script
    still running at the end of the test is killed."""
    started = []

    def start(script, terminal=None, *, env=None):
        running = RunningScenario(script, terminal, env=env)
        started.append(running)
        return running

    yield start
    for running in started:
        running.kill()
