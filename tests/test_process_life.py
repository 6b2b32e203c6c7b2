"""The module over a process's life: forked children, sub-interpreters, texts raised whole,
log lines at exit, and a reply too large for the memory left.

Every case runs its script in a fresh interpreter with a time-out, and every child a
script forks sets an alarm, so a hang fails the test and leaves no process behind.
"""
import importlib.util
import json
import os
import threading
import time

import pytest

from terminal import frames, protos
from terminal.peer import Terminal, check_request_frame, error_reply, ok_reply
from terminal.scenario import RunningScenario, run_scenario, scenario  # noqa: F401 - fixture

pb = protos.market_pb2
SANITIZED = os.environ.get("TAVRIX_SANITIZED") == "1"

NOT_CONNECTED = "调用接口失败，尚未连接到TVX！"
DAYS = list(range(20240101, 20240101 + 3000))  # a long answer: a shortened one would show
DAYS_REPLY = ok_reply(pb.GetTradingDaysReply(trading_days=DAYS))


@pytest.fixture
def days_terminal():
    with Terminal({"GetTradingDays": DAYS_REPLY}) as term:
        yield term


def requests(frames_seen):
    return [f for f in frames_seen if f.kind == frames.FrameKind.SERVICE_REQUEST]


def log_bodies(frames_seen):
    return [f.body for f in frames_seen if f.kind == frames.FrameKind.LOG_LINE]


# The sanitizer runtime of this toolchain installs no fork handlers for its allocator: a
# child forked while another thread is inside it can hang there, before any code of ours.
FORK_UNSAFE_SANITIZER = pytest.mark.skipif(SANITIZED, reason="the sanitizer's allocator is not fork-safe here")


# --- forked children ----------------------------------------------------------------

FORK_SCRIPT = """
    import os, signal, sys, threading, time
    import tavrix_native as tn

    def days():
        try:
            return len(tn.get_trading_days("sse", "2024-01-01", "2024-01-10"))
        except ValueError as error:
            return str(error)

    tn.log.output("parent before")
    # The child's exit is timed from its own last step to its reaping by a thread of the
    # parent that does nothing else (the monotonic clock is the machine's, the same in
    # both processes): the parent's own calls meanwhile are not part of it.
    exit_read, exit_write = os.pipe()
    pid = os.fork()
    if pid == 0:
        signal.alarm(10)
        os.close(exit_read)
        start = time.monotonic()
        outcomes = {days() for _ in range(200)}
        tn.log.output("child")
        print("child", sorted(outcomes), f"{time.monotonic() - start:.3f}", flush=True)
        os.write(exit_write, repr(time.monotonic()).encode())
        sys.exit(0)  # a normal exit, through the interpreter's finalisation
    os.close(exit_write)
    reaped = {}

    def reap():
        _, reaped["status"] = os.waitpid(pid, 0)
        reaped["at"] = time.monotonic()
    reaper = threading.Thread(target=reap)
    reaper.start()
    # The parent calls while the child does.
    outcomes = {days() for _ in range(200)}
    reaper.join(timeout=10)
    exit_began = float(os.read(exit_read, 64))
    tn.log.output("parent after")
    print("parent", sorted(outcomes), os.waitstatus_to_exitcode(reaped["status"]),
          f"{reaped['at'] - exit_began:.3f}", days(), flush=True)
"""


@FORK_UNSAFE_SANITIZER
def test_a_forked_child_is_not_connected_and_the_parents_link_is_untouched(days_terminal):
    result = run_scenario(FORK_SCRIPT, days_terminal)
    assert result.returncode == 0, result.stderr
    lines = {line.split()[0]: line for line in result.stdout.splitlines()}
    child, parent = lines["child"].split(), lines["parent"].split()
    # Every call in the child is answered at once, without the terminal.
    assert child[1] == repr([NOT_CONNECTED]) and float(child[2]) < 1.0, lines["child"]
    # The parent's answers are whole; the child exits cleanly and does not wait at exit
    # (waiting for its log line would take the two seconds of the exit's limit).
    assert parent[1:] == ["[3000]", "0", parent[3], "3000"], lines["parent"]
    assert float(parent[3]) < 1.5, lines["parent"]
    # Only the parent's frames reach the terminal, each whole: 201 requests, two log lines.
    sent = requests(result.frames)
    assert len(sent) == 201
    for frame in sent:
        check_request_frame(frame, "DataFetcher", "GetTradingDays")
    assert log_bodies(result.frames) == [b"parent before\n", b"parent after\n"]


POOL_SCRIPT = """
    import multiprocessing, signal, time
    import tavrix_native as tn

    def days():
        try:
            return repr(tn.get_trading_days("sse", "2024-01-01", "2024-01-10"))
        except ValueError as error:
            return f"ValueError {error}"

    def call(i):
        signal.alarm(10)
        start = time.monotonic()
        outcome = days()
        return outcome, time.monotonic() - start

    pool = multiprocessing.get_context("fork").Pool(2)
    try:
        results = pool.map_async(call, range(4)).get(timeout=10)
    finally:
        pool.terminate()
    for outcome, took in results:
        print(outcome, took < 1.0)
    print(days() == repr(list(range(20240101, 20240101 + 3000))))
"""


@FORK_UNSAFE_SANITIZER
def test_a_fork_pool_gets_not_connected_at_once_and_the_parent_goes_on(days_terminal):
    result = run_scenario(POOL_SCRIPT, days_terminal)
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == [f"ValueError {NOT_CONNECTED} True"] * 4 + ["True"]
    # The stream stayed aligned: the terminal read one whole request, the parent's.
    sent = requests(result.frames)
    assert len(sent) == 1
    check_request_frame(sent[0], "DataFetcher", "GetTradingDays")


# --- sub-interpreters -------------------------------------------------------------

SUBINTERPRETER_SCRIPT = """
    import _testcapi, sys
    CODE = '''if 1:
        import sys
        sys.path[:0] = %r
        try:
            import tavrix_native
            print("imported", flush=True)
        except ImportError as error:
            print("ImportError", error, flush=True)
    ''' % sys.path
    # Before the main interpreter imports the module and after; each sub-interpreter is
    # destroyed when its code has run.
    _testcapi.run_in_subinterp(CODE)
    import tavrix_native as tn
    _testcapi.run_in_subinterp(CODE)
    print(all(getattr(tn, name) is not None for name in tn.__all__), len(tn.__all__), tn.log.level())
"""


def has_subinterpreters():
    spec = importlib.util.find_spec("_testcapi")
    return spec is not None and hasattr(importlib.import_module("_testcapi"), "run_in_subinterp")


@pytest.mark.skipif(not has_subinterpreters(), reason="this interpreter offers no sub-interpreters")
def test_an_import_in_a_sub_interpreter_fails_and_leaves_the_main_module_whole():
    result = run_scenario(SUBINTERPRETER_SCRIPT)
    assert result.returncode == 0, result.stderr
    refused, refused_again, main = result.stdout.splitlines()
    assert refused == refused_again
    assert refused.startswith("ImportError tavrix_native can be imported only in the main interpreter")
    # Every attribute of the main interpreter's module is still in place and working.
    assert main.split()[0] == "True" and main.split()[2] == "info", main


# --- texts raised whole -----------------------------------------------------------

# The expression, and the exception class and text it raises; each text holds a NUL.
NUL_TEXTS = {
    "err_msg-of-a-failed-call": (
        'tn.get_trading_days("sse", "2024-01-01", "2024-01-10")', "ValueError", "前缀\x00后缀"),
    "internal-fault-of-a-date-text": (
        'tn.get_trading_days("sse", "2024\\x00-01-01", "2024-01-10")', "InternalFault", "2024\x00-01-01 格式错误!"),
    "type-error-of-an-argument": (
        'tn.get_trading_days(Odd(), "2024-01-01", "2024-01-10")', "TypeError",
        "argument 'market': 'O\x00dd' object cannot be cast as 'str'"),
}


def test_texts_raised_from_the_module_keep_their_nul_characters():
    with Terminal({"GetTradingDays": error_reply(5, "前缀\x00后缀")}) as term:
        result = run_scenario("""
            import json
            import tavrix_native as tn
            class Odd:
                pass
            Odd.__qualname__ = "O\\x00dd"
            for expression in %s:
                try:
                    eval(expression)
                except BaseException as error:
                    print(json.dumps([type(error).__name__, str(error)]))
        """ % repr([expression for expression, _, _ in NUL_TEXTS.values()]), term)
    assert result.returncode == 0, result.stderr
    got = [tuple(json.loads(line)) for line in result.stdout.splitlines()]
    assert got == [(kind, text) for _, kind, text in NUL_TEXTS.values()]


# --- log lines at exit ------------------------------------------------------------

EXIT_SCRIPT = """
    import tavrix_native as tn
    for i in range({count}):
        tn.log.output(f"{{i:06d}}".ljust({size}, "x"))
    print("queued", flush=True)
"""


def exit_time(script, terminal):
    """Runs `script` to its "queued" line; gives the seconds from there to the process's
    end, and the running scenario."""
    running = RunningScenario(script, terminal)
    try:
        running.expect_line("queued")
        start = time.monotonic()
        running.process.wait(timeout=20)
        return time.monotonic() - start, running
    except BaseException:
        running.kill()
        raise


def start_terminal(kind):
    """None, a terminal that reads, or one that stops reading at the first log line until
    its `resume` event is set."""
    if kind is None:
        return None
    terminal = Terminal()
    if kind == "stalling":
        terminal.resume = threading.Event()
        terminal.replies[frames.FrameKind.LOG_LINE] = lambda received: terminal.resume.wait(60) and None
    return terminal.start()


def close_terminal(terminal):
    if terminal is not None:
        if hasattr(terminal, "resume"):
            terminal.resume.set()
        terminal.close()


# The terminal, the lines queued before the exit (count, size), and the most the exit may
# take beyond that of a script that queues none. The drain's limit is two seconds: an exit
# that needs no drain stays well below it, one that meets a terminal not reading well
# below twice it, a loaded machine's slower exits included.
EXIT_CASES = {
    "terminal-reading": ("reading", (1000, 10), 2.0),
    "no-terminal": (None, (1000, 10), 1.5),
    # 40 lines of 64 KiB fill the pipe: the drain gives up at its limit.
    "terminal-not-reading": ("stalling", (40, 64 * 1024), 4.0),
}


@pytest.mark.parametrize("case", EXIT_CASES)
def test_log_lines_queued_before_exit_are_sent_and_the_exit_is_bounded(case):
    kind, (count, size), most_extra = EXIT_CASES[case]
    terminal = start_terminal(kind and "reading")
    try:
        baseline, running = exit_time(EXIT_SCRIPT.format(count=0, size=0), terminal)
        running.finish()
    finally:
        close_terminal(terminal)
    terminal = start_terminal(kind)
    try:
        took, running = exit_time(EXIT_SCRIPT.format(count=count, size=size), terminal)
        if kind == "stalling":
            # The exit cut the frame being written short: the terminal's stream ends inside
            # it, which its reader reports. Only the exit itself is looked at.
            _, stderr = running.process.communicate(timeout=20)
            returncode = running.process.returncode
        else:
            result = running.finish()
            returncode, stderr = result.returncode, result.stderr
    finally:
        close_terminal(terminal)
    assert returncode == 0, stderr
    assert took - baseline < most_extra, (took, baseline)
    if kind == "reading":
        assert log_bodies(result.frames) == [f"{i:06d}".ljust(size, "x").encode() + b"\n" for i in range(count)]


# --- a reply too large for the memory left ----------------------------------------

OVERSIZED_SCRIPT = """
    import resource, sys
    import tavrix_native as tn

    def days():
        try:
            return len(tn.get_trading_days("sse", "2024-01-01", "2024-01-10"))
        except ValueError as error:
            return f"ValueError {error}"

    # From here on an allocation of more than 32 MiB fails. The limit is on the writable
    # memory (RLIMIT_DATA), not the address space: a thread of the run times reserves 64 MiB
    # for its malloc arena when it first runs, which may come after this line; a thread
    # that then finds no room for its thread-local data ends the process.
    with open("/proc/self/status") as status:
        data = next(int(line.split()[1]) for line in status if line.startswith("VmData:")) << 10
    resource.setrlimit(resource.RLIMIT_DATA, (data + (32 << 20), resource.getrlimit(resource.RLIMIT_DATA)[1]))
    print("ready", flush=True)
    for line in sys.stdin:
        print(days(), flush=True)
"""

# The reader gets each such frame's first 16 MiB and takes its first pieces in, then fails
# to grow the buffer to 32 MiB: the frame fails part-way through.
LARGE = 128 << 20
CHUNK = 1 << 20


def send_large_frame(terminal, body_head):
    """A frame of LARGE bytes: the header, `body_head`, then zeros, sent in pieces."""
    head = frames.pack_header(LARGE, frames.FrameKind.SERVICE_REQUEST, 0) + body_head
    terminal.send_raw(head)
    left = LARGE - len(head)
    zeros = bytes(CHUNK)
    while left > 0:
        terminal.send_raw(zeros[:min(left, CHUNK)])
        left -= CHUNK


@pytest.mark.skipif(SANITIZED, reason="AddressSanitizer ends the process on a failed allocation instead of throwing")
def test_a_reply_too_large_to_allocate_fails_its_call_and_the_link_goes_on(days_terminal, scenario):
    answered = []

    def reply(received):
        answered.append(received.message_id)
        if len(answered) > 1:
            return DAYS_REPLY
        # Pushed data too large is dropped; the answer too large fails its call.
        send_large_frame(days_terminal, frames.push_body("RtMinData", b"", kind=3))
        header = frames.delimited(frames.message_header(message_id=received.message_id,
                                                        kind=frames.MESSAGE_KIND_REPLY))
        send_large_frame(days_terminal, header + DAYS_REPLY)
        return None
    days_terminal.replies["GetTradingDays"] = reply

    running = scenario(OVERSIZED_SCRIPT, days_terminal)
    running.expect_line("ready")
    running.send()
    running.expect_line("ValueError the reply is too large: no memory for its buffer")
    running.send()
    running.expect_line("3000")
    result = running.finish(timeout=30)
    assert result.returncode == 0, result.stderr
    dropped = [body for body in log_bodies(result.frames) if b"pushed data of topic RtMinData dropped" in body]
    assert len(dropped) == 1 and dropped[0].endswith(f"no memory for its {LARGE} bytes\n".encode()), dropped
