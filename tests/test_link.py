"""Start-up against the test terminal, and log lines on the pipe."""
import errno
import json
import os
import re
import struct
import time

import pytest

from terminal import frames
from terminal import protos
from terminal.peer import READ_PIPE, WRITE_PIPE, Terminal, error_reply, ok_reply
from terminal.scenario import BUILD_DIR, run_scenario, scenario, terminal  # noqa: F401 - fixtures

CONNECT_FAILED = "连接 TVX 失败！"
# A prompt import: a failed open waits for nothing, so an import without a terminal takes
# no longer than one that connects to a terminal, timed in the same run, by more than
# this. The sanitizer's run time makes every import slower on its own, so its margin is
# wider.
PROMPT_IMPORT_SECONDS = 2.0 if os.environ.get("TAVRIX_SANITIZED") == "1" else 0.5


def node_of(message_id):
    return (message_id >> 12) & 0x3FF


IMPORT_SCRIPT = """
    import time
    start = time.monotonic()
    import tavrix_native
    print(f"{time.monotonic() - start:.3f}")
    log = tavrix_native.log
    print(log.level(), log.level(), log.output("x"), log.output(log_content="y"))
    try:
        log.output(1)
    except TypeError as error:
        print("TypeError", error)
"""


def test_import_without_terminal_is_prompt_and_log_still_answers(terminal):
    connected = run_scenario(IMPORT_SCRIPT, terminal)
    assert connected.returncode == 0 and CONNECT_FAILED not in connected.stderr, connected.stderr
    result = run_scenario(IMPORT_SCRIPT)
    assert result.returncode == 0, result.stderr
    elapsed, answers, type_error = result.stdout.splitlines()
    reference = float(connected.stdout.splitlines()[0])
    assert float(elapsed) < reference + PROMPT_IMPORT_SECONDS, (elapsed, reference)
    assert answers == "info info None None"
    assert type_error.startswith("TypeError") and "log_content" in type_error
    assert result.stderr.count(CONNECT_FAILED) == 1
    assert result.frames == []


def test_import_with_terminal_connects_both_pipes_once(terminal):
    result = run_scenario("""
        import sys
        import tavrix_native as first
        del sys.modules["tavrix_native"]
        import tavrix_native as second
        print(first is second, second.log is first.log, second.log.level())
    """, terminal)
    assert result.returncode == 0, result.stderr
    assert result.stdout == "True True info\n"
    assert CONNECT_FAILED not in result.stderr
    # One connection per pipe: a second import starts no second pipe task.
    assert terminal.connections == 2


@pytest.mark.parametrize("listen", [(WRITE_PIPE,), (READ_PIPE,)], ids=["no-read-pipe", "no-write-pipe"])
def test_half_served_pipes_fail_the_link_and_drop_log_lines(listen):
    with Terminal(listen=listen) as half:
        result = run_scenario("""
            import time
            import tavrix_native
            print(tavrix_native.log.output("lost"))
            time.sleep(0.2)
        """, half)
    assert result.returncode == 0, result.stderr
    assert result.stdout == "None\n"
    assert result.stderr.count(CONNECT_FAILED) == 1
    assert result.frames == []


def test_a_writer_that_cannot_take_its_pipe_fails_the_open_with_a_line(terminal):
    # epoll refuses the writing pipe (as at the system's limit of watches): both pipes
    # connect, but the writer cannot adopt its pipe, which is a failed open.
    preload = " ".join(filter(None, [os.environ.get("LD_PRELOAD"), str(BUILD_DIR.resolve() / "librefuse_socket_watch.so")]))
    result = run_scenario("""
        import tavrix_native as tn
        try:
            tn.get_trading_days("sse", "2024-01-01", "2024-01-10")
        except ValueError as error:
            print(error)
    """, terminal, env={"LD_PRELOAD": preload})
    assert result.returncode == 0, result.stderr
    assert result.stdout == "调用接口失败，尚未连接到TVX！\n"
    assert result.stderr.count(CONNECT_FAILED) == 1
    assert f"{CONNECT_FAILED}{os.strerror(errno.ENOSPC)}" in result.stderr
    assert result.frames == []


# The everyday failures of a call reach their Python error without a C++ exception: a
# call made without a connection, one answered with a failure Status, and one whose reply
# decodes but cannot become records. A date argument that is no date (a fault, not an
# everyday outcome) still throws, which shows that throws are counted at all.
THROWLESS_SCRIPT = """
    import ctypes
    import tavrix_native as tn
    throws = ctypes.CDLL(None).tavrix_test_cxx_throws
    for label, call in [("call", lambda: tn.get_trading_days("SSE", "2024-01-01", "2024-01-31")),
                        ("real code", lambda: tn.get_future_real_code_by_main_contract("SHFE.rb888")),
                        ("fault", lambda: tn.get_trading_days("SSE", "2024-02-30", "2024-01-31"))]:
        outcome = None
        before = None
        # The first call of a kind may set things up; the three after it are counted.
        for _ in range(4):
            try:
                call()
            except BaseException as error:
                outcome = f"{type(error).__name__}: {error}"
            before = throws() if before is None else before
        print(label, throws() - before, outcome)
"""


@pytest.mark.parametrize("connected", [True, False], ids=["failure-status", "not-connected"])
def test_everyday_call_failures_throw_no_cxx_exception(connected):
    # The counter goes first, ahead of a preloaded libstdc++ (the sanitizer run preloads one,
    # after its runtime, which then no longer needs to come first).
    preload = " ".join(filter(None, [str(BUILD_DIR.resolve() / "libcount_cxx_throws.so"), os.environ.get("LD_PRELOAD")]))
    asan_options = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))
    unset_market = protos.market_pb2.MarketCodeMessage(market=12, code="rb2405")
    replies = {"GetTradingDays": error_reply(5, "交易日错误"), "GetFutureRealCodeByMainContract": ok_reply(unset_market)}
    with Terminal(replies) as peer:
        result = run_scenario(THROWLESS_SCRIPT, peer if connected else None,
                              env={"LD_PRELOAD": preload, "ASAN_OPTIONS": asan_options})
    assert result.returncode == 0, result.stderr
    failure = "ValueError: 交易日错误" if connected else "ValueError: 调用接口失败，尚未连接到TVX！"
    unconvertible = ("InternalFault: reply entry without a valid market (12)" if connected
                     else "ValueError: 调用接口失败，尚未连接到TVX！")
    lines = result.stdout.splitlines()
    assert lines[:2] == [f"call 0 {failure}", f"real code 0 {unconvertible}"], result.stdout
    assert re.fullmatch(r"fault [1-9]\d* InternalFault: 2024-02-30 格式错误!", lines[2]), result.stdout


LOG_TEXTS = ["", "abc", "日志 line", "a\nb", "\x00\x01", "x" * 100_000]


def test_output_sends_the_text_and_a_line_feed(terminal, scenario):
    running = scenario("""
        import json, sys
        import tavrix_native
        for text in json.loads(sys.stdin.readline()):
            print(tavrix_native.log.output(text))
        # Refused arguments send nothing.
        for bad in (1, None, b"x", "\\ud800"):
            try:
                tavrix_native.log.output(bad)
            except (TypeError, UnicodeEncodeError) as error:
                print(type(error).__name__, "log_content" in str(error))
        input()
    """, terminal)
    running.send(json.dumps(LOG_TEXTS))
    for _ in LOG_TEXTS:
        running.expect_line("None")
    for _ in range(3):
        running.expect_line("TypeError True")
    # A lone surrogate fails the UTF-8 conversion with the interpreter's own error.
    assert running.read_line().startswith("UnicodeEncodeError")
    got = terminal.wait_frames(len(LOG_TEXTS), kind=frames.FrameKind.LOG_LINE)
    running.send()
    result = running.finish()
    assert result.returncode == 0, result.stderr
    assert len(result.frames) == len(LOG_TEXTS)
    for text, frame in zip(LOG_TEXTS, got):
        body = text.encode() + b"\n"
        assert frame.body == body
        assert frame.header.total_len == 24 + len(body) == len(frame.raw)
        assert frame.header.version == 1
        assert frame.header.reserved == bytes(8)
        assert node_of(frame.message_id) == 1
    assert got[0].header.total_len == 25 and got[0].body == b"\n"


def test_output_lines_arrive_in_order(terminal, scenario):
    count = 100
    running = scenario(f"""
        import tavrix_native
        output = tavrix_native.log.output
        for i in range({count}):
            output(f"line {{i}}")
        input()
    """, terminal)
    got = terminal.wait_frames(count, kind=frames.FrameKind.LOG_LINE)
    running.send()
    assert running.finish().returncode == 0
    assert [f.body for f in got] == [f"line {i}\n".encode() for i in range(count)]
    # Every frame whole: nothing else arrived, and no two frames share an id.
    assert len(terminal.frames) == count
    assert len({f.message_id for f in got}) == count


def test_output_from_many_threads_keeps_each_threads_order(terminal, scenario):
    threads, per_thread = 8, 50
    running = scenario(f"""
        import threading
        import tavrix_native
        def write(t):
            for i in range({per_thread}):
                tavrix_native.log.output(f"{{t}}:{{i}}")
        workers = [threading.Thread(target=write, args=(t,)) for t in range({threads})]
        for w in workers: w.start()
        for w in workers: w.join()
        input()
    """, terminal)
    got = terminal.wait_frames(threads * per_thread, kind=frames.FrameKind.LOG_LINE)
    running.send()
    assert running.finish().returncode == 0
    seen = {}
    for frame in got:
        t, i = frame.body.decode().rstrip("\n").split(":")
        seen.setdefault(t, []).append(int(i))
    assert seen == {str(t): list(range(per_thread)) for t in range(threads)}


def test_output_after_the_terminal_closed_the_link_returns_none(terminal, scenario):
    running = scenario("""
        import time
        import tavrix_native
        tavrix_native.log.output("before")
        input()
        print([tavrix_native.log.output(f"after {i}") for i in range(20)].count(None))
        time.sleep(0.2)
    """, terminal)
    terminal.wait_frames(1, kind=frames.FrameKind.LOG_LINE)
    terminal.close_link()
    running.send()
    result = running.finish()
    # A write into the closed pipe is dropped, never a SIGPIPE.
    assert result.returncode == 0, result.stderr
    assert result.stdout == "20\n"
    assert [f.body for f in result.frames] == [b"before\n"]


EVENT_LINE = re.compile(
    r"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})  INFO tavrix (\S+) (\d+): (.*)\n", re.S)


def test_event_lines_and_output_lines_share_the_pipe(terminal, scenario):
    running = scenario("""
        import ctypes
        import tavrix_native
        lib = ctypes.CDLL(tavrix_native.__file__)
        lib.result_in.argtypes = [ctypes.c_uint64, ctypes.c_char_p, ctypes.c_uint32]
        for i in range(20):
            tavrix_native.log.output(f"out {i}")
            lib.result_in(i, None, 0)
        input()
    """, terminal)
    got = terminal.wait_frames(40, kind=frames.FrameKind.LOG_LINE)
    running.send()
    assert running.finish().returncode == 0
    outputs = [f.body for f in got if f.body.startswith(b"out ")]
    events = sorted(EVENT_LINE.fullmatch(f.body.decode()).group(4) for f in got
                    if not f.body.startswith(b"out "))
    assert outputs == [f"out {i}\n".encode() for i in range(20)]
    assert events == sorted(f"返回消息: ={i}，无处理...." for i in range(20))


def header_body(**fields):
    return frames.delimited(frames.message_header(**fields))


# What the terminal sends after the link is up, and whether the link survives it.
LINK_INPUTS = {
    "length-0": (lambda t: t.send_raw(struct.pack("<I", 0)), False),
    "length-3": (lambda t: t.send_raw(struct.pack("<I", 3) + bytes(40)), False),
    "length-23": (lambda t: t.send_raw(struct.pack("<I", 23) + bytes(40)), False),
    "length-above-2^31-1": (lambda t: t.send_raw(struct.pack("<I", 2**31) + bytes(40)), False),
    "header-only-frame": (lambda t: t.send_frame(b""), False),
    "unreadable-message-header": (lambda t: t.send_frame(b"\x08\x05\x01"), False),
    "kind-6": (lambda t: t.send_frame(header_body(kind=6, message_id=1)), False),
    "kind-minus-1": (lambda t: t.send_frame(header_body(kind=-1, message_id=1)), False),
    "push-without-topic": (lambda t: t.send_frame(header_body(kind=3)), False),
    "kind-0-without-topic": (lambda t: t.send_frame(header_body()), False),
    "end-of-stream": (lambda t: t.end_stream(), False),
    "end-inside-a-frame": (lambda t: (t.send_raw(frames.build_frame(1001, 0, header_body(kind=2))[:-2]),
                                      t.end_stream()), False),
    "answer-nobody-waits-for": (lambda t: t.send_answer(12345, b"\x08\x02\x08\x00"), True),
    "answer-with-topic": (lambda t: t.send_answer(12345, b"", topic="RtMinData"), True),
    "push-of-unknown-topic": (lambda t: t.push_topic("NoSuchTopic", b"\x08\x01"), True),
    "push-of-kind-5": (lambda t: t.push_topic("NoSuchTopic", b"", kind=5), True),
}


@pytest.mark.parametrize("case", LINK_INPUTS)
def test_link_ends_or_survives_what_the_terminal_sends(terminal, scenario, case):
    send, survives = LINK_INPUTS[case]
    running = scenario("""
        import tavrix_native
        tavrix_native.log.output("before")
        input()
        print(tavrix_native.log.output("after"))
        input()
    """, terminal)
    terminal.wait_frames(1, kind=frames.FrameKind.LOG_LINE)
    send(terminal)
    if not survives:
        # The end of the link empties the writer: the module closes its writing pipe.
        terminal.wait_read_end()
    running.send()
    running.expect_line("None")
    if survives:
        terminal.wait_frames(2, kind=frames.FrameKind.LOG_LINE)
    running.send()
    result = running.finish()
    assert result.returncode == 0, result.stderr
    expected = [b"before\n", b"after\n"] if survives else [b"before\n"]
    assert [f.body for f in result.frames] == expected


# --- service calls over the link ------------------------------------------------

DISCONNECTED = "调用接口失败，和TVX断开连接！"
NOT_CONNECTED = "调用接口失败，尚未连接到TVX！"

CALL_SCRIPT = """
    import sys, time
    import tavrix_native as tn
    while sys.stdin.readline():
        started = time.monotonic()
        try:
            out = repr(tn.get_trading_days("SSE", "2024-01-01", "2024-01-10"))
        except ValueError as error:
            out = "ValueError " + str(error)
        print(out, round(time.monotonic() - started, 3), flush=True)
"""


def test_a_call_sends_one_request_frame_and_its_answer_completes_it(terminal, scenario):
    from terminal import protos
    from terminal.peer import check_request_frame, ok_reply
    reply = protos.market_pb2.GetTradingDaysReply(trading_days=[20240102, 20240103])
    terminal.replies["GetTradingDays"] = ok_reply(reply)
    running = scenario(CALL_SCRIPT, terminal)
    running.send("call")
    assert running.read_line().startswith("[20240102, 20240103] ")
    [frame] = terminal.wait_frames(1, kind=frames.FrameKind.SERVICE_REQUEST)
    check_request_frame(frame, "DataFetcher", "GetTradingDays")
    assert node_of(frame.message_id) == 1
    assert frame.header.reserved == bytes(8)
    assert running.finish().returncode == 0


def test_the_link_closing_mid_call_fails_it_and_later_calls_fail_at_once(terminal, scenario):
    # The terminal takes the request, never answers, and closes the link.
    terminal.replies["GetTradingDays"] = lambda frame: None
    running = scenario(CALL_SCRIPT, terminal)
    running.send("call")
    terminal.wait_frames(1, kind=frames.FrameKind.SERVICE_REQUEST)
    terminal.close_link()
    text, _ = running.read_line().rsplit(" ", 1)
    assert text == "ValueError " + DISCONNECTED
    running.send("again")
    text, seconds = running.read_line().rsplit(" ", 1)
    assert text == "ValueError " + NOT_CONNECTED
    # At once: it waits for nothing (a loaded machine may still hold it up a little).
    assert float(seconds) < 2.0
    assert running.finish().returncode == 0


class TurnProbe:
    """tests/tools/turn_probe on the terminal's pipes: callers on threads of their own,
    outside any interpreter, each line it prints read with a time limit."""

    def __init__(self, terminal):
        import queue
        import subprocess
        import threading
        self.process = subprocess.Popen(
            [str(BUILD_DIR / "turn_probe")], env=dict(os.environ, TAVRIX_PIPE_DIR=terminal.pipe_dir),
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.lines = queue.Queue()
        threading.Thread(target=lambda: [self.lines.put(line.rstrip("\n")) for line in self.process.stdout],
                         daemon=True).start()

    def send(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()

    def expect(self, line, timeout=20):
        import queue
        try:
            got = self.lines.get(timeout=timeout)
        except queue.Empty:
            raise AssertionError(f"no {line!r} from the probe in {timeout} s") from None
        assert got == line

    def close(self):
        self.process.kill()
        self.process.communicate(timeout=20)


def test_callers_waiting_on_the_turn_together_are_each_released_by_their_answer(terminal):
    # Several threads wait on the read turn at once only outside the interpreter lock, so
    # the callers are the probe's. The first takes the turn and holds it until its answer;
    # those started after it wait, and each is released by the wake-up its own answer
    # brings while the holder reads on, pushes coming in before each answer. The probe's
    # quiet time is longer than the test, so a wake-up missed shows as a call that never
    # returns. One waiting alone behind the holder, twice, then two together.
    probe = TurnProbe(terminal)
    try:
        probe.expect("linked")
        sent = []

        def start():
            n = len(sent)
            probe.send(f"call {n}")
            sent.append(terminal.wait_frames(n + 1, kind=frames.FrameKind.SERVICE_REQUEST)[n].message_id)
            return n

        pushed = 0

        def answer(n):
            nonlocal pushed
            terminal.push_topic("Between", b"", kind=3)
            pushed += 1
            terminal.send_answer(sent[n], ok_reply())
            probe.expect(f"returned {n} ok")

        holder = start()
        for together in (1, 1, 2):
            waiting = [start() for _ in range(together)]
            time.sleep(0.05)  # asleep by now
            for n in reversed(waiting):
                answer(n)
        answer(holder)
        probe.send("pushes")
        probe.expect(f"pushes {pushed}")
    finally:
        probe.close()


THREADS_CALLING_SCRIPT = """
    import sys, threading, time
    import tavrix_native as tn

    answers = []

    def calls():
        for _ in range(150):
            answers.append(tn.get_trading_days("SSE", "2024-01-01", "2024-01-10"))

    threads = [threading.Thread(target=calls) for _ in range(3)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    print(len(answers), all(a == [20240102, 20240103] for a in answers), flush=True)
    total = int(sys.stdin.readline())
    seen = []
    until = time.monotonic() + 20
    while len(seen) < total and time.monotonic() < until:
        seen.extend(b.datetime for b in tn.get_mink_data())
        time.sleep(0.001)
    print(seen == list(range(total)), len(seen), flush=True)
"""


def test_calls_from_several_threads_while_pushes_arrive(terminal, scenario):
    # Python threads take turns at calling (each call holds the interpreter lock while it
    # waits), while the terminal pushes bars all along: the callers and the pipe task take
    # the read turn from each other, and each waits for it while the other reads. Every
    # call gets its answer, and every push is routed, in order, those after the last call
    # by the pipe task alone.
    import threading
    bar = protos.market_pb2.RtBarDataMessage
    terminal.replies["GetTradingDays"] = ok_reply(protos.market_pb2.GetTradingDaysReply(trading_days=[20240102, 20240103]))
    pushed = 0
    calling = threading.Event()
    calling.set()

    def push_while_calling():
        nonlocal pushed
        while calling.is_set() and pushed < 20000:
            terminal.push_topic("RtMinData", bar(datetime=pushed, market=1, code="000001"))
            pushed += 1
            time.sleep(0.0002)

    running = scenario(THREADS_CALLING_SCRIPT, terminal)
    terminal.wait_connected(timeout=20)
    pusher = threading.Thread(target=push_while_calling, daemon=True)
    pusher.start()
    try:
        assert running.read_line(timeout=120) == "450 True"
    finally:
        calling.clear()
        pusher.join(timeout=20)
    for _ in range(100):
        terminal.push_topic("RtMinData", bar(datetime=pushed, market=1, code="000001"))
        pushed += 1
    running.send(str(pushed))
    assert running.read_line(timeout=60) == f"True {pushed}"
    assert running.finish().returncode == 0
