"""A terminal that misbehaves: malformed and oversized frames, deep nesting, floods of
answers and pushes nobody waits for, a stream that stops in the middle of a frame, and a
terminal that stops reading what the module writes.

Whatever the terminal does, the process survives, no call waits for ever (the link's end
releases it), and an answer that was due arrives intact. Every wait of the test itself is
bounded, so a module that hangs fails the test instead of stalling the run.
"""
import os
import queue
import struct
import subprocess
import threading
import time

import pytest

from terminal import frames, protos
from terminal.peer import Terminal, ok_reply
from terminal.scenario import RunningScenario

pb = protos.market_pb2
SANITIZED = os.environ.get("TAVRIX_SANITIZED") == "1"

DISCONNECTED = "ValueError 调用接口失败，和TVX断开连接！"
NOT_CONNECTED = "ValueError 调用接口失败，尚未连接到TVX！"
DAYS = [20240102, 20240103]
ANSWER = repr(DAYS)
DAYS_REPLY = ok_reply(pb.GetTradingDaysReply(trading_days=DAYS))
WAIT = 30  # seconds any one expected line may take (the floods included, under ASan too)

# Runs one command per line: "call" makes a waiting call and prints its outcome, "timed"
# the same after how long the call took and the process's peak memory in KiB, "log N
# SIZE" queues N log lines of SIZE characters and prints how long that took.
SCRIPT = """
    import sys, time
    import tavrix_native as tn

    def days():
        try:
            return repr(tn.get_trading_days("sse", "2024-01-01", "2024-01-10"))
        except ValueError as error:
            return f"ValueError {error}"

    def peak_kib():
        with open("/proc/self/status") as status:
            return next(line.split()[1] for line in status if line.startswith("VmHWM:"))

    print("ready", flush=True)
    for line in sys.stdin:
        command, *args = line.split()
        if command == "call":
            print(days(), flush=True)
        elif command == "timed":
            start = time.perf_counter()
            outcome = days()
            print(f"{time.perf_counter() - start:.6f} {peak_kib()} {outcome}", flush=True)
        elif command == "log":
            count, size = map(int, args)
            start = time.monotonic()
            for i in range(count):
                tn.log.output(f"{i:08d}".ljust(size, "x"))
            print(f"{time.monotonic() - start:.3f}", flush=True)
"""


class Session:
    """The script above against one terminal, its output read with a timeout."""

    def __init__(self, terminal):
        self.terminal = terminal
        self.running = RunningScenario(SCRIPT, terminal)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        assert self.line() == "ready"
        terminal.wait_connected()

    def _read(self):
        for line in self.running.process.stdout:
            self.lines.put(line.rstrip("\n"))
        self.lines.put(None)

    def line(self, timeout=WAIT):
        try:
            line = self.lines.get(timeout=timeout)
        except queue.Empty:
            raise AssertionError(f"no line from the script in {timeout} s") from None
        if line is None:
            raise AssertionError(f"the script ended:\n{self.running.stderr_after_end()}")
        return line

    def no_line_for(self, seconds):
        try:
            line = self.lines.get(timeout=seconds)
        except queue.Empty:
            return
        raise AssertionError(f"the script answered while it should wait: {line!r}")

    def command(self, text):
        self.running.process.stdin.write(text + "\n")
        self.running.process.stdin.flush()

    def call(self, timeout=WAIT):
        self.command("call")
        return self.line(timeout)

    def timed_call(self):
        """(seconds the call took, peak memory in KiB after it); the call must succeed."""
        self.command("timed")
        elapsed, peak, outcome = self.line().split(" ", 2)
        assert outcome == ANSWER
        return float(elapsed), int(peak)

    def finish(self):
        """Ends the script; it must exit cleanly (no crash, no hang at exit)."""
        process = self.running.process
        process.stdin.close()
        try:
            process.wait(timeout=WAIT)
        except subprocess.TimeoutExpired:
            process.kill()
            raise AssertionError("the script did not exit") from None
        assert process.returncode == 0, process.stderr.read()

    def kill(self):
        self.running.kill()


@pytest.fixture
def session():
    """start(terminal=None) -> Session; every script is killed at the end of the test."""
    started = []

    def start(terminal=None):
        if terminal is None:
            terminal = Terminal().start()
            started.append(terminal)
        running = Session(terminal)
        started.append(running)
        return running

    yield start
    for item in reversed(started):
        if isinstance(item, Session):
            item.kill()
        else:
            item.close()


def answer_frame(message_id, body, header_prefix=b""):
    """An answer frame for `message_id`; `header_prefix` goes into the MessageHeader
    before its own fields (unknown fields, nested groups)."""
    header = header_prefix + frames.message_header(
        message_id=message_id, kind=frames.MESSAGE_KIND_REPLY).SerializeToString()
    return frames.build_frame(frames.FrameKind.SERVICE_REQUEST, message_id, frames.delimited(header) + body)


def nested_groups(depth, number=15):
    """An unknown field of `depth` groups, each inside the one before."""
    start = frames.encode_varint(number << 3 | 3)
    end = frames.encode_varint(number << 3 | 4)
    return start * depth + end * depth


def nested_pairs(depth):
    """StringPairMessage-shaped bytes nested `depth` deep through an unknown length field 4
    (a string pair, then the next level), as MessageHeader field 1."""
    inner = b""
    for _ in range(depth):
        inner = frames.delimited(frames.encode_varint(2 << 3 | 2) + frames.encode_varint(1) + b"a" + inner,
                                 tag=4 << 3 | 2)
    return frames.delimited(inner, tag=1 << 3 | 2)


def status_bytes(err_code, err_msg_field):
    """A Status whose err_msg is written by hand (a declared length, then the bytes)."""
    return frames.encode_varint(1 << 3) + frames.encode_varint(err_code) + frames.encode_varint(2 << 3 | 2) + err_msg_field


def unknown_id_floods(count, body):
    """`count` answers under ids no call waits for (far above any id the clock gives)."""
    return b"".join(answer_frame(0xFFFF_0000_0000_0000 + i, body) for i in range(count))


def pushes(count, topic="NoSuchTopic"):
    frame = frames.build_frame(frames.FrameKind.SERVICE_REQUEST, 0, frames.push_body(topic, b"\x08\x01", kind=3))
    return frame * count


FLOOD = 10_000
PUSH_FLOOD = 50_000 if SANITIZED else 100_000  # a few seconds either way


def answer_with(before=b"", body=DAYS_REPLY, header_prefix=b"", after=b""):
    """A reply script: `before` (bytes or a function of the request id), the answer to the
    call, then `after`, written as one run of bytes."""
    def script(received, terminal):
        head = before(received.message_id) if callable(before) else before
        terminal.send_raw(head + answer_frame(received.message_id, body, header_prefix) + after)
    return script


def send_instead(data):
    """A reply script that sends `data` (bytes or a function of the id) and no answer."""
    def script(received, terminal):
        terminal.send_raw(data(received.message_id) if callable(data) else data)
    return script


def install(terminal, script):
    """The first GetTradingDays request meets `script`; every later one is answered normally."""
    calls = []

    def reply(received):
        calls.append(received.message_id)
        if len(calls) == 1:
            script(received, terminal)
            return None
        return DAYS_REPLY
    terminal.replies["GetTradingDays"] = reply


# What the terminal does with the first call, and the outcome of that call. The link
# survives each of these: the next call is answered normally.
SURVIVED = {
    # Answers nobody waits for, before the one that is due.
    "10000-unknown-id-answers": (answer_with(before=unknown_id_floods(FLOOD, DAYS_REPLY)), ANSWER),
    "10000-unknown-id-answers-with-garbage-bodies": (
        answer_with(before=unknown_id_floods(FLOOD, b"\xff" * 12)), ANSWER),
    "100000-pushes-of-an-unknown-topic": (answer_with(before=pushes(PUSH_FLOOD)), ANSWER),
    "a-second-answer-for-the-same-id": (
        lambda received, t: t.send_raw(answer_frame(received.message_id, DAYS_REPLY) * 2), ANSWER),
    # A well-formed header, then a body that cannot be read: the call fails with the
    # decoder's text, never with a partial reply.
    "garbage-after-a-valid-header": (answer_with(body=b"\xff" * 16), "ValueError malformed varint"),
    "status-text-longer-than-the-status": (
        answer_with(body=frames.delimited(status_bytes(5, frames.encode_varint(20) + b"abc"))),
        "ValueError length runs past the end of the message"),
    "status-text-cut-inside-a-character": (
        answer_with(body=frames.delimited(status_bytes(5, frames.encode_varint(4) + "错误".encode()[:4]))),
        "ValueError string is not valid UTF-8"),
    "status-longer-than-the-body": (
        answer_with(body=frames.encode_varint(8) + frames.encode_varint(40) + status_bytes(5, b"\x03abc")),
        "ValueError length runs past the end of the message"),
    "reply-longer-than-the-body": (
        answer_with(body=DAYS_REPLY[:-2]), "ValueError length runs past the end of the message"),
    # libprotobuf's group skipping counts against the same limit and refuses the field.
    "reply-with-groups-101-deep": (
        answer_with(body=ok_reply(nested_groups(101))), "ValueError field cannot be skipped"),
    "reply-with-groups-100000-deep": (
        answer_with(body=ok_reply(nested_groups(100_000))), "ValueError field cannot be skipped"),
    # Unknown length fields are skipped whole, however they nest inside.
    "header-with-string-pairs-nested-1000-deep": (answer_with(header_prefix=nested_pairs(1000)), ANSWER),
    "header-with-groups-100-deep": (answer_with(header_prefix=nested_groups(100)), ANSWER),
}


@pytest.mark.parametrize("case", SURVIVED)
def test_link_survives_and_the_due_answer_arrives(session, case):
    script, outcome = SURVIVED[case]
    running = session()
    install(running.terminal, script)
    start = time.monotonic()
    assert running.call() == outcome
    elapsed = time.monotonic() - start
    # The next call is answered: the flood left nothing half-read, and nothing of the first
    # answer reaches it.
    assert running.call() == ANSWER
    running.finish()
    running.terminal.check()
    assert elapsed < WAIT


def unconvertible_pushes(count):
    """Minute bars whose market is beyond the enum: each is dropped with one log line."""
    body = frames.push_body("RtMinData", pb.RtBarDataMessage(market=13, code="600000").SerializeToString(), kind=3)
    return frames.build_frame(frames.FrameKind.SERVICE_REQUEST, 0, body) * count


def test_a_burst_of_dropped_pushes_neither_holds_up_a_call_nor_costs_a_task_a_line(session):
    """Every dropped push leaves one log line, and every line waits in the one queue of
    log lines: the call after the burst goes out behind one line's write, not behind the
    whole burst, and the burst costs what its lines hold (a pending write each cost about
    1.6 kB and held the call up for seconds)."""
    running = session()
    running.terminal.replies["GetTradingDays"] = DAYS_REPLY
    quick = min(running.timed_call()[0] for _ in range(5))
    _, peak_before = running.timed_call()
    install(running.terminal, answer_with(before=unconvertible_pushes(PUSH_FLOOD)))
    # Its answer comes behind the burst: once it is in, every push has been read and
    # every line queued, and the terminal is still reading them.
    assert running.call() == ANSWER
    after, peak_after = running.timed_call()
    lines = len(running.terminal.frames_of_kind(frames.FrameKind.LOG_LINE))
    print(f"quick {quick:.6f} s, after the burst {after:.6f} s, {lines} lines in by then, "
          f"peak grew {peak_after - peak_before} KiB")
    # The request still waits behind the lines the pipe holds already, which the terminal
    # reads first: some milliseconds, against seconds behind the whole burst. The floor
    # leaves room for a loaded machine's scheduling, where the quickest call is no
    # measure of one that waits.
    assert after < max(1000 * quick, 0.5)
    assert lines < PUSH_FLOOD // 2, "the call went out behind most of the burst"
    # A queued line costs about 230 bytes here, about 950 under ASan (its red zones and
    # quarantine); a pending write each cost 1.9 kB without ASan.
    assert (peak_after - peak_before) * 1024 < PUSH_FLOOD * (1500 if SANITIZED else 600)
    running.finish()
    running.terminal.check()


def frame_header(total_len):
    return struct.pack("<IHHQ8s", total_len, 1, 1001, 0, bytes(8))


# What the terminal sends to the first call instead of its answer; each ends the link.
ENDED = {
    "length-0": send_instead(struct.pack("<I", 0) + bytes(40)),
    "length-23": send_instead(frame_header(23) + bytes(40)),
    "length-24": send_instead(frame_header(24)),
    "length-2^31": send_instead(frame_header(2**31) + bytes(40)),
    "length-2^32-1": send_instead(frame_header(2**32 - 1) + bytes(40)),
    "garbage-body-after-a-valid-frame-header": send_instead(frames.build_frame(1001, 0, b"\xff" * 64)),
    "header-with-groups-101-deep": send_instead(lambda i: answer_frame(i, DAYS_REPLY, nested_groups(101))),
    "header-with-groups-100000-deep": send_instead(lambda i: answer_frame(i, DAYS_REPLY, nested_groups(100_000))),
    "header-with-a-lone-end-group": send_instead(lambda i: answer_frame(i, DAYS_REPLY, b"\x7c")),
}


@pytest.mark.parametrize("case", ENDED)
def test_link_ends_and_releases_the_waiting_call(session, case):
    running = session()
    install(running.terminal, ENDED[case])
    assert running.call() == DISCONNECTED
    # The module closed its writing pipe, and later calls are answered at once.
    running.terminal.wait_read_end()
    assert running.call(timeout=5) == NOT_CONNECTED
    running.finish()


def test_a_frame_length_of_23_between_calls_ends_the_link(session):
    """Read by the pipe task while no call waits: a declared length below the header's 24
    bytes ends the link there too, and the next call fails at once."""
    running = session()
    running.terminal.replies["GetTradingDays"] = DAYS_REPLY
    assert running.call() == ANSWER
    running.terminal.send_raw(frame_header(23) + bytes(40))
    running.terminal.wait_read_end()
    assert running.call(timeout=5) == NOT_CONNECTED
    running.finish()


def test_the_due_answer_arrives_before_garbage_ends_the_link(session):
    running = session()
    install(running.terminal, answer_with(after=b"\xde\xad\xbe\xef" * 16))
    assert running.call() == ANSWER
    running.terminal.wait_read_end()
    assert running.call(timeout=5) == NOT_CONNECTED
    running.finish()


# How much of a frame the terminal writes before it falls silent.
PARTIAL = {
    "length-prefix-only": lambda i: struct.pack("<I", 1000),
    "whole-frame-header": lambda i: frame_header(1000),
    "half-the-answer": lambda i: answer_frame(i, DAYS_REPLY)[:30],
    "all-but-the-last-byte": lambda i: answer_frame(i, DAYS_REPLY)[:-1],
    "largest-accepted-length": lambda i: frame_header(2**31 - 1) + bytes(100),
}


@pytest.mark.parametrize("case", PARTIAL)
def test_silence_inside_a_frame_then_close_releases_the_call(session, case):
    running = session()
    install(running.terminal, send_instead(PARTIAL[case]))
    running.command("call")
    # The reader waits for the rest of the frame, and so does the call.
    running.terminal.wait_frames(1, kind=frames.FrameKind.SERVICE_REQUEST)
    running.no_line_for(0.5)
    running.terminal.close_link()
    assert running.line() == DISCONNECTED
    assert running.call(timeout=5) == NOT_CONNECTED
    running.finish()


LOG_LINES, LOG_SIZE = 40, 64 * 1024  # well past what the pipe buffers


def stalled_terminal():
    """A terminal that stops reading after the first log line until `resume` is set."""
    terminal = Terminal()
    resume = threading.Event()

    def stall(received):
        resume.wait(timeout=2 * WAIT)
        return None
    terminal.replies[frames.FrameKind.LOG_LINE] = stall
    terminal.replies["GetTradingDays"] = DAYS_REPLY
    return terminal.start(), resume


def stall_the_module(running):
    """Fills the module's writing pipe: the terminal holds the first line unread, the
    rest fill the pipe and the log task's write blocks; queueing them never waits."""
    running.command("log 1 10")
    running.line()
    running.terminal.wait_frames(1, kind=frames.FrameKind.LOG_LINE)
    running.command(f"log {LOG_LINES} {LOG_SIZE}")
    assert float(running.line()) < 5
    # A call now waits behind the blocked write.
    running.command("call")
    running.no_line_for(0.5)


def test_a_terminal_that_stops_reading_then_resumes_gets_every_frame_whole(session):
    terminal, resume = stalled_terminal()
    try:
        running = session(terminal)
        stall_the_module(running)
        resume.set()
        assert running.line() == ANSWER
        lines = terminal.wait_frames(1 + LOG_LINES, kind=frames.FrameKind.LOG_LINE, timeout=WAIT)
        assert [f.body for f in lines[1:]] == [(f"{i:08d}".ljust(LOG_SIZE, "x") + "\n").encode()
                                               for i in range(LOG_LINES)]
        assert running.call() == ANSWER
        running.finish()
        terminal.check()
    finally:
        resume.set()
        terminal.close()


def test_a_terminal_that_stops_reading_and_closes_releases_the_blocked_call(session):
    terminal, resume = stalled_terminal()
    try:
        running = session(terminal)
        stall_the_module(running)
        # The link's end cuts the blocked write short and releases the waiting call. Its
        # request was never written: the not-connected answer and the failing of every
        # waiting call at the link's end race, and either releases it.
        terminal.close_link()
        assert running.line() in (NOT_CONNECTED, DISCONNECTED)
        resume.set()
        # A call made while the link is still ending may be failed with the rest; once the
        # waiting calls have been failed, every later call is answered as not connected.
        answer = running.call(timeout=5)
        assert answer in (NOT_CONNECTED, DISCONNECTED)
        if answer == DISCONNECTED:
            assert running.call(timeout=5) == NOT_CONNECTED
        running.command("log 3 10")
        assert float(running.line()) < 1
        running.finish()
    finally:
        resume.set()
        terminal.close()


FLOOD_FRAMES, FLOOD_SIZE = 512, 64 * 1024  # pushes of a topic nobody handles, far past the pipe's buffers
LARGE_CALL_SCRIPT = """
    import tavrix_native as tn
    print(repr(tn.get_trading_days("sse", "2024-01-01", "2024-01-10")), flush=True)
    codes = [f"SZSE.{i:06d}" for i in range(150_000)]
    print(len(tn.get_kdata(codes, "day", 1, "", "", 0, False, False)), flush=True)
"""


def test_a_call_that_must_wait_to_send_leaves_the_pipe_read_meanwhile():
    """A terminal that answers, then writes a flood before it reads again: the next call's
    request (larger than the pipe holds) waits for room, and the flood must still be read
    meanwhile, or each side would wait on the other for ever."""
    terminal = Terminal()

    def answer_then_flood(received):
        terminal.send_answer(received.message_id, DAYS_REPLY)
        for _ in range(FLOOD_FRAMES):
            terminal.push_topic("Elsewhere", bytes(FLOOD_SIZE))
        return None
    terminal.replies["GetTradingDays"] = answer_then_flood
    terminal.replies["GetKdata"] = ok_reply(pb.GetKdataReply())
    terminal.start()
    running = RunningScenario(LARGE_CALL_SCRIPT, terminal)
    try:
        lines = queue.Queue()
        threading.Thread(target=lambda: [lines.put(line) for line in running.process.stdout], daemon=True).start()
        assert lines.get(timeout=WAIT) == ANSWER + "\n"
        try:
            assert lines.get(timeout=WAIT) == "0\n"
        except queue.Empty:
            raise AssertionError("the large call never returned: the flood was left unread") from None
        request = terminal.frames_of_kind(frames.FrameKind.SERVICE_REQUEST)[-1]
        assert request.method == "GetKdata" and len(request.body) > 1_000_000
        assert running.process.wait(timeout=WAIT) == 0
        terminal.check()
    finally:
        running.kill()
        terminal.close()
