"""The test terminal itself, against a stand-in for the module's two pipe ends."""
import os
import pathlib
import select
import socket
import subprocess
import threading
import time

import pytest

from terminal import frames
from terminal.peer import (READ_PIPE, SEND_TIMEOUT, WRITE_PIPE, PerProcessTerminal, Terminal, check_request_frame,
                           ok_reply)


class FakeModule:
    """Connects like the module: the terminal's writing pipe first, then its reading one."""

    def __init__(self, terminal):
        self.incoming = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.incoming.connect(os.path.join(terminal.pipe_dir, WRITE_PIPE))
        self.outgoing = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.outgoing.connect(os.path.join(terminal.pipe_dir, READ_PIPE))
        self.incoming.settimeout(5)

    def request(self, method, message_id, request=b""):
        body = frames.request_body("DataFetcher", "0.0.1", method, request)
        self.outgoing.sendall(frames.build_frame(frames.FrameKind.SERVICE_REQUEST, message_id, body))

    def read(self):
        return frames.read_frame(self.incoming)

    def close(self):
        self.incoming.close()
        self.outgoing.close()


def answer_of(frame):
    """(MessageHeader, the rest of the body) of an answer frame."""
    header, end = frames.parse_delimited(frames.protos.envelope_pb2.MessageHeader, frame.body)
    return header, frame.body[end:]


def test_scripted_replies_by_method_and_kind():
    echoed = []

    def echo(received):
        echoed.append(received.request()[1])
        return ok_reply(received.request()[1])

    replies = {"Fixed": ok_reply(b"\x08\x07"), "Echo": echo, "Silent": lambda _: None,
               frames.FrameKind.TASK_MARK: b"\x08\x00"}
    with Terminal(replies) as terminal:
        module = FakeModule(terminal)
        terminal.wait_connected()
        module.request("Silent", 1)
        module.request("Fixed", (9 << 22) | (1 << 12) | 2)
        module.request("Echo", 3, b"\x10\x05")
        module.outgoing.sendall(frames.build_frame(frames.FrameKind.TASK_MARK, 77))
        answers = [module.read() for _ in range(3)]
        headers = [answer_of(a)[0] for a in answers]
        assert [(h.message_id, h.kind) for h in headers] == [((9 << 22) | (1 << 12) | 2, 2), (3, 2), (77, 2)]
        assert [answer_of(a)[1] for a in answers] == [
            ok_reply(b"\x08\x07"), ok_reply(b"\x10\x05"), b"\x08\x00"]
        got = terminal.wait_frames(4)
        assert [f.method for f in got] == ["Silent", "Fixed", "Echo", None]
        assert check_request_frame(got[1], "DataFetcher", "Fixed") == b""
        assert echoed == [b"\x10\x05"]
        with pytest.raises(AssertionError):
            check_request_frame(got[0], "DataFetcher", "Silent")  # id 1: node 0
        module.close()
        terminal.wait_read_end()
        terminal.check()


def test_pushes_raw_bytes_and_closing():
    with Terminal() as terminal:
        module = FakeModule(terminal)
        terminal.wait_connected()
        terminal.push_topic("RtMinData", b"\x08\x01")
        terminal.send_raw(b"\x03\x00\x00\x00")
        pushed = module.read()
        header, payload = answer_of(pushed)
        assert (header.topic, header.kind, payload) == ("RtMinData", 3, b"\x08\x01")
        assert module.incoming.recv(4) == b"\x03\x00\x00\x00"
        terminal.close_link()
        assert module.incoming.recv(1) == b""
        terminal.wait_read_end()


def test_a_failing_reply_script_is_reported():
    def broken(_):
        raise RuntimeError("script fault")

    with Terminal({"Broken": broken}) as terminal:
        module = FakeModule(terminal)
        module.request("Broken", 5)
        terminal.wait_read_end()
        with pytest.raises(AssertionError, match="script fault"):
            terminal.check()
        module.close()


# A module stand-in in a process of its own: connects the terminal's writing pipe, waits
# for a line, connects the reading pipe, asks "Who" under id 2 and prints the id answered.
OTHER_PROCESS = """
import os, socket, sys
from terminal import frames
from terminal.peer import READ_PIPE, WRITE_PIPE
incoming = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
incoming.connect(os.path.join(sys.argv[1], WRITE_PIPE))
incoming.settimeout(10)
print("connected", flush=True)
sys.stdin.readline()
outgoing = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
outgoing.connect(os.path.join(sys.argv[1], READ_PIPE))
outgoing.sendall(frames.build_frame(frames.FrameKind.SERVICE_REQUEST, 2,
                                    frames.request_body("DataFetcher", "0.0.1", "Who", b"")))
print(frames.read_frame(incoming).header.message_id, flush=True)
sys.stdin.readline()
"""


def line_of(process, timeout=10):
    assert select.select([process.stdout], [], [], timeout)[0], "no line from the other process"
    return process.stdout.readline().strip()


def test_per_process_terminal_pairs_the_pipes_of_each_process_by_pid():
    """This process connects its writing pipe first, another one then connects both, and
    this one its reading pipe last: pairing by arrival would cross the two."""
    with PerProcessTerminal({"Who": ok_reply(b"")}) as terminal:
        incoming = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        incoming.connect(os.path.join(terminal.pipe_dir, WRITE_PIPE))
        incoming.settimeout(10)
        tests_dir = pathlib.Path(__file__).resolve().parent.parent
        other = subprocess.Popen(["/usr/bin/python3", "-c", OTHER_PROCESS, terminal.pipe_dir], text=True,
                                 stdin=subprocess.PIPE, stdout=subprocess.PIPE, cwd=str(tests_dir),
                                 env=dict(os.environ, PYTHONPATH=str(tests_dir)))
        try:
            assert line_of(other) == "connected"
            other.stdin.write("\n")
            other.stdin.flush()
            assert line_of(other) == "2"
            outgoing = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            outgoing.connect(os.path.join(terminal.pipe_dir, READ_PIPE))
            module = FakeModule.__new__(FakeModule)
            module.incoming, module.outgoing = incoming, outgoing
            module.request("Who", 1)
            assert answer_of(module.read())[0].message_id == 1
            # The other process's end leaves this one's pipes served.
            other.stdin.close()
            assert other.wait(10) == 0
            terminal.wait_ended(other.pid)
            module.request("Who", 3)
            assert answer_of(module.read())[0].message_id == 3
            assert sorted(p.pid for p in terminal.processes) == sorted([os.getpid(), other.pid])
            assert [p.ended for p in terminal.processes if p.pid == other.pid] == [True]
            module.close()
            terminal.wait_read_end()
            terminal.check()
        finally:
            other.kill()
            other.wait(10)


def test_per_process_terminal_drops_a_half_whose_peer_left():
    with PerProcessTerminal({"Who": ok_reply(b"")}) as terminal:
        lone = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        lone.connect(os.path.join(terminal.pipe_dir, WRITE_PIPE))
        lone.close()
        module = FakeModule(terminal)
        terminal.wait_connected()
        module.request("Who", 4)
        assert answer_of(module.read())[0].message_id == 4
        assert len(terminal.processes) == 1
        module.close()
        terminal.wait_read_end()
        terminal.check()


def test_closing_ends_a_send_into_a_process_that_reads_nothing():
    """An answer larger than the pipe holds, to a process that reads nothing, blocks its
    send; close() ends it at once instead of after SEND_TIMEOUT."""
    with PerProcessTerminal({"Big": ok_reply(bytes(8 << 20))}) as terminal:
        module = FakeModule(terminal)
        module.request("Big", 6)
        terminal.wait_frames(1)
        time.sleep(0.5)  # the answer fills the pipe and its send blocks
        closed = threading.Thread(target=terminal.close)
        started = time.monotonic()
        closed.start()
        closed.join(SEND_TIMEOUT)
        assert time.monotonic() - started < SEND_TIMEOUT / 3
        module.close()
