"""Topic subscription and pushed data against the test terminal: the subscription frames
(bodies checked against python3-protobuf), scripted sequences of pushes and the signals,
records and log lines they leave, a drain that cannot build its objects, and a long run of
pushes drained by a Python thread."""
import json
import os
import re
import time

import pytest

from test_market_data import MarketSession
from terminal import frames, protos
from terminal.peer import WAIT_TIMEOUT, Terminal, error_reply, ok_reply
from terminal.scenario import BUILD_DIR, RunningScenario, scenario  # noqa: F401 - fixture

envelope = protos.envelope_pb2
market = protos.market_pb2
accounts = protos.accounts_pb2
Kind = frames.FrameKind

SCRIPT = """
    import json, sys, _testcapi
    import tavrix_native as tn

    def render(value):
        if isinstance(value, list):
            return [render(v) for v in value]
        if value is None or isinstance(value, (bool, int, float, str, dict)):
            return value
        return {"__class__": type(value).__name__, **value.to_dict()}

    def starved(after, drain):
        # The drain with every allocation from the `after`-th on failing.
        _testcapi.set_nomemory(after, 0)
        try:
            return drain()
        except MemoryError:
            return "MemoryError"
        finally:
            _testcapi.remove_mem_hooks()

    def signals():
        out = []
        while (s := tn.get_signal()) != 0:
            out.append(s)
        return out

    while True:
        line = sys.stdin.readline()
        if not line:
            break
        try:
            out = {"value": render(eval(json.loads(line), {"tn": tn, "starved": starved, "signals": signals}))}
        except BaseException as error:
            out = {"error": type(error).__name__, "text": str(error)}
        print(json.dumps(out, ensure_ascii=False), flush=True)
"""

# Answering the unsubscription frame is the fence of these tests: the reader takes frames in
# order, so once it is answered every push sent before it has been dispatched.
FENCE = "tn.unsubscribe_topic('', '')"


class Session(MarketSession):
    """The market-data session, running this file's script."""

    def __init__(self):
        super().__init__(SCRIPT)

    def run(self, expr, replies=None, timeout=60):
        """(outcome, the subscription frames sent meanwhile) of one expression."""
        kinds = (Kind.SUBSCRIBE_FIRST, Kind.SUBSCRIBE_SECOND, Kind.UNSUBSCRIBE)
        before = len([f for f in self.terminal.frames if f.kind in kinds])
        self.terminal.replies = {Kind.SERVICE_REQUEST: error_reply(99, "unexpected"), Kind.UNSUBSCRIBE: ok_reply(),
                                 **(replies or {})}
        self.running.process.stdin.write(json.dumps(expr) + "\n")
        self.running.process.stdin.flush()
        line = self.lines.get(timeout=timeout)
        if line is None:
            raise AssertionError(f"the script ended:\n{self.running.stderr_after_end()}")
        self.terminal.check()
        return json.loads(line), [f for f in self.terminal.frames if f.kind in kinds][before:]

    def log_lines(self):
        return [f.body.decode() for f in self.terminal.frames_of_kind(Kind.LOG_LINE)]


@pytest.fixture(scope="module")
def session():
    s = Session()
    yield s
    s.close()


def bar(**fields):
    return market.RtBarDataMessage(**fields).SerializeToString()


BAR = bar(datetime=202401020931, market=2, code="600000", open=1.0, high=2.0, low=0.5, close=1.5, settlement=8.25,
          volume=100.0, total_turnover=150.0, open_interest=3.0)
BAR_REC = {"__class__": "PyRTMinOrDayData", "datetime": 202401020931, "market": "sse", "code": "600000",
           "open": 1.0, "high": 2.0, "low": 0.5, "close": 1.5, "settlement": 8.25, "volume": 100.0,
           "total_turnover": 150.0, "open_interest": 3.0}
CHANGE = accounts.OrderStatusChangeMessage(extra_id_1=9, account_id=10, sys_id=11, client_id=2**64 - 1)
CHANGE_REC = {"__class__": "PyOrderChangeInfo", "account_id": 10, "sys_id": 11, "client_id": -1}
EQUITY = accounts.AccountEquityMessage(id=7, name="e", account_type=3, valid_cash=1.5)
TYPE_7 = b"\x0f"
CUT = b"\x1a\x05ab"  # a text field running past the end


# --- Subscription frames ---------------------------------------------------------------

@pytest.mark.parametrize("topic, tag", [("RtMinData", "t"), ("RtMinData", ""), ("", "t"), ("主题", "标签")])
def test_subscribe_sends_two_frames_with_one_body(session, topic, tag):
    outcome, sent = session.run(f"tn.subscribe_topic({topic!r}, {tag!r})",
                                {Kind.SUBSCRIBE_FIRST: ok_reply(), Kind.SUBSCRIBE_SECOND: ok_reply()})
    assert outcome == {"value": None}
    # An empty topic is not written (the test's message marks the field optional).
    expected = envelope.SubscribeTopicRequest(conn_id=1, tag=[tag] if tag else [], **({"topic": topic} if topic else {}))
    expected = expected.SerializeToString()
    assert [f.kind for f in sent] == [Kind.SUBSCRIBE_FIRST, Kind.SUBSCRIBE_SECOND]
    assert [f.body for f in sent] == [expected, expected]
    assert sent[0].message_id != sent[1].message_id
    if (topic, tag) == ("RtMinData", "t"):
        assert len(expected) == 16


def test_subscribe_stops_at_a_failed_first_answer(session):
    outcome, sent = session.run("tn.subscribe_topic('RtMinData', 't')",
                                {Kind.SUBSCRIBE_FIRST: error_reply(3, "不允许订阅"), Kind.SUBSCRIBE_SECOND: ok_reply()})
    assert outcome == {"error": "ValueError", "text": "不允许订阅"}
    assert [f.kind for f in sent] == [Kind.SUBSCRIBE_FIRST]
    outcome, sent = session.run("tn.subscribe_topic('RtMinData', 't')",
                                {Kind.SUBSCRIBE_FIRST: ok_reply(), Kind.SUBSCRIBE_SECOND: error_reply(4, "第二步失败")})
    assert outcome == {"error": "ValueError", "text": "第二步失败"}
    assert [f.kind for f in sent] == [Kind.SUBSCRIBE_FIRST, Kind.SUBSCRIBE_SECOND]


def test_unsubscribe_sends_one_frame(session):
    outcome, sent = session.run("tn.unsubscribe_topic('RtDayData', 'x')")
    assert outcome == {"value": None}
    assert [(f.kind, f.body) for f in sent] == [
        (Kind.UNSUBSCRIBE, envelope.SubscribeTopicRequest(conn_id=1, topic="RtDayData", tag=["x"]).SerializeToString())]
    outcome, _ = session.run("tn.unsubscribe_topic('RtDayData', 'x')", {Kind.UNSUBSCRIBE: error_reply(1, "no")})
    assert outcome == {"error": "ValueError", "text": "no"}


@pytest.mark.parametrize("expr, text", [
    ("tn.subscribe_topic(1, 't')", "topic"),
    ("tn.subscribe_topic('t', None)", "tag"),
    ("tn.unsubscribe_topic(b'x', 't')", "topic"),
])
def test_arguments_that_are_not_texts_send_nothing(session, expr, text):
    outcome, sent = session.run(expr)
    assert outcome["error"] == "TypeError" and text in outcome["text"]
    assert sent == []


# --- Pushes, signals and drains ----------------------------------------------------------

def drained(session, pushes):
    """Sends the pushes, then fences; (signals, minute bars, day bars, equities, changes)."""
    for topic, payload in pushes:
        session.terminal.push_topic(topic, payload)
    outcome, _ = session.run(f"[{FENCE}, signals(), tn.get_mink_data(), tn.get_dayk_data(), tn.get_equity_list(), "
                             "tn.get_order_change_list(), tn.get_signal(), tn.get_mink_data()]")
    value = outcome["value"]
    assert value[6:] == [0, []]
    return value[1:6]


def wait_log_lines(session, before, count, timeout=WAIT_TIMEOUT):
    deadline = time.monotonic() + timeout
    while len(session.log_lines()) < before + count and time.monotonic() < deadline:
        time.sleep(0.02)
    time.sleep(0.2)  # room for a line too many to show up
    return session.log_lines()[before:]


def test_scripted_pushes_leave_their_signals_records_and_one_log_line(session):
    before = len(session.log_lines())
    signals, minute, day, equity, changes = drained(session, [
        ("RtMinData", BAR),
        ("OneOrderStatusChange", CHANGE),
        ("rtmindata", BAR),
        ("OneOrderStatusChange", TYPE_7),
        ("NoticeUpdateTimeLine", TYPE_7),
        ("UnknownTopic", BAR),
    ])
    assert signals == [1, 5, 2]
    # The records show their messages' fields (python3-protobuf's list), field 1 of the
    # order change excepted.
    assert list(BAR_REC)[1:] == [f.name for f in market.RtBarDataMessage.DESCRIPTOR.fields]
    assert list(CHANGE_REC)[1:] == [f.name for f in accounts.OrderStatusChangeMessage.DESCRIPTOR.fields][1:]
    assert minute == [BAR_REC] and day == [] and equity == [] and changes == [CHANGE_REC]
    lines = wait_log_lines(session, before, 1)
    assert len(lines) == 1 and lines[0].endswith(": 解析 OrderStatusChange 数据出错\n"), lines
    assert "  INFO tavrix src/link/topic_dispatch.cpp " in lines[0]


# (topic, payload, signals, which buffer gets a record, log line text or None)
HOSTILE = [
    ("RtDayData", BAR, [3], 1, None),
    ("RtMinData", b"", [1], 0, None),  # absent fields keep their defaults: market 0, ""
    ("RtMinData", bar(market=13), [], None, "丢弃无法转换的 RtMinData 数据："),  # beyond the enum
    ("RtDayData", bar(market=12, code="x"), [], None, "丢弃无法转换的 RtDayData 数据："),
    ("RtMinData", CUT, [], None, "解析 RtMinData 数据出错"),
    ("RtDayData", TYPE_7, [], None, "解析 RtDayData 数据出错"),
    ("OneAccountEquityChange", EQUITY, [4], 2, None),
    ("OneAccountEquityChange", accounts.AccountEquityMessage(account_type=6), [], None,
     "丢弃无法转换的 AccountEquity 数据："),
    ("OneAccountEquityChange", CUT, [], None, "解析 AccountEquity 数据出错"),
    ("OneOrderStatusChange", b"", [5], 3, None),
    ("OneOrderStatusChange", CUT, [], None, "解析 OrderStatusChange 数据出错"),
    ("NoticeUpdateTimeLine", b"", [2], None, None),
    ("RtMinData ", BAR, [], None, None),
    ("RtMinDat", BAR, [], None, None),
    ("", BAR, [], None, None),
]


@pytest.mark.parametrize("topic, payload, signals, buffer, log", HOSTILE)
def test_each_push_adds_its_record_or_is_dropped(session, topic, payload, signals, buffer, log):
    before = len(session.log_lines())
    got = drained(session, [(topic, payload)])
    assert got[0] == signals
    assert [len(records) for records in got[1:]] == [int(buffer == i) for i in range(4)]
    lines = wait_log_lines(session, before, 1 if log else 0, timeout=WAIT_TIMEOUT if log else 0.3)
    if log is None:
        assert lines == []
    else:
        assert len(lines) == 1 and f": {log}" in lines[0], lines


def test_records_and_signals_pile_up_and_drain_independently(session):
    for i in range(3):
        session.terminal.push_topic("OneOrderStatusChange", accounts.OrderStatusChangeMessage(account_id=i))
    outcome, _ = session.run(f"[{FENCE}, [c.account_id for c in tn.get_order_change_list()], signals()]")
    assert outcome["value"][1:] == [[0, 1, 2], [5, 5, 5]]


def test_a_drain_that_cannot_build_its_objects_puts_the_records_back(session):
    """Each allocation from the k-th on fails in turn: the records handed out before the
    failure and those drained after it are the pushed ones, each once and in order."""
    pushed = [BAR_REC | {"datetime": i} for i in range(4)]
    failures = 0
    for after in range(0, 40):
        for rec in pushed:
            session.terminal.push_topic("RtMinData", bar(datetime=rec["datetime"], market=2, code="600000", open=1.0,
                                                         high=2.0, low=0.5, close=1.5, settlement=8.25, volume=100.0,
                                                         total_turnover=150.0, open_interest=3.0))
        outcome, _ = session.run(f"[{FENCE}, starved({after}, tn.get_mink_data), tn.get_mink_data(), signals()]")
        _, first, second, _ = outcome["value"]
        if first == "MemoryError":
            failures += 1
            assert second == pushed
        else:
            assert first == pushed and second == []
    assert failures > 0


LONG_RUN = """
    import os, resource, sys, threading
    import tavrix_native as tn

    def counts():
        return len(os.listdir("/proc/self/task")), len(os.listdir("/proc/self/fd"))

    N = int(sys.argv[1]) if len(sys.argv) > 1 else 100000
    for round in range(2):
        seen = []
        def drain():
            while len(seen) < 100000:
                seen.extend(b.datetime for b in tn.get_mink_data())
        before = counts()
        t = threading.Thread(target=drain)
        t.start()
        print("draining", flush=True)
        t.join()
        signals = 0
        while tn.get_signal() == 1:
            signals += 1
        ok = seen == list(range(100000)) and signals == 100000 and tn.get_signal() == 0
        print(ok, before == counts(), resource.getrusage(resource.RUSAGE_SELF).ru_maxrss, flush=True)
"""


def test_a_hundred_thousand_pushed_bars_drained_by_a_thread():
    terminal = Terminal().start()
    running = RunningScenario(LONG_RUN, terminal)
    try:
        peaks = []
        for _ in range(2):
            running.expect_line("draining")
            chunk = b"".join(frames.build_frame(Kind.SERVICE_REQUEST, 0, frames.push_body(
                "RtMinData", bar(datetime=i, market=1, code="000001", close=float(i)), kind=3)) for i in range(100000))
            terminal.send_raw(chunk)
            ok, flat, peak = running.read_line().split()
            assert (ok, flat) == ("True", "True")
            peaks.append(int(peak))
        # The second round reuses what the first one freed.
        assert peaks[1] - peaks[0] < 8 * 1024, peaks
        assert running.finish().returncode == 0
    finally:
        running.kill()
        terminal.close()


def test_pushes_arriving_while_a_call_waits(session):
    def answer_after_pushes(received):
        for i in range(3):
            session.terminal.push_topic("RtDayData", bar(datetime=i, market=3, code="cu2405"))
        session.terminal.push_topic("NoticeUpdateTimeLine", b"")
        return ok_reply()

    outcome, _ = session.run("[tn.unsubscribe_topic('RtDayData', ''), [[b.datetime, b.market] for b in tn.get_dayk_data()],"
                             " signals()]", {Kind.UNSUBSCRIBE: answer_after_pushes})
    assert outcome.get("value") == [None, [[0, "shfe"], [1, "shfe"], [2, "shfe"]], [3, 3, 3, 2]]


SUBSCRIBE_SCRIPT = """
    import tavrix_native as tn
    for call in ("tn.subscribe_topic('RtMinData', 't')", "tn.unsubscribe_topic('RtMinData', 't')",
                 "tn.subscribe_topic('RtMinData', 't')"):
        try:
            print(repr(eval(call)), flush=True)
        except ValueError as error:
            print(f"ValueError {error}", flush=True)
"""
NOT_CONNECTED = "ValueError 调用接口失败，尚未连接到TVX！"
DISCONNECTED = "ValueError 调用接口失败，和TVX断开连接！"


@pytest.mark.parametrize("drops_at", [Kind.SUBSCRIBE_FIRST, Kind.SUBSCRIBE_SECOND, None],
                         ids=["first frame", "second frame", "no terminal"])
def test_a_subscription_whose_link_drops_or_was_never_made(scenario, drops_at):
    """The waiting subscription is released by the link's end with the text of a lost link,
    and every later frame call fails at once as not connected, sending nothing."""
    if drops_at is None:
        running = scenario(SUBSCRIBE_SCRIPT)
        assert [running.read_line() for _ in range(3)] == [NOT_CONNECTED] * 3
        assert running.finish().returncode == 0
        return
    with Terminal() as terminal:
        def drop(received):
            terminal.close_link()
            return None
        terminal.replies[Kind.SUBSCRIBE_FIRST] = drop if drops_at == Kind.SUBSCRIBE_FIRST else ok_reply()
        terminal.replies[Kind.SUBSCRIBE_SECOND] = drop
        running = scenario(SUBSCRIBE_SCRIPT, terminal)
        assert [running.read_line() for _ in range(3)] == [DISCONNECTED, NOT_CONNECTED, NOT_CONNECTED]
        result = running.finish()
        assert result.returncode == 0, result.stderr
        expected = [Kind.SUBSCRIBE_FIRST] + ([Kind.SUBSCRIBE_SECOND] if drops_at == Kind.SUBSCRIBE_SECOND else [])
        assert [f.kind for f in result.frames] == expected


# --- Memory that runs out on the reading thread -----------------------------------------

STARVED_SCRIPT = """
    import ctypes, json, sys
    import tavrix_native as tn

    preload = ctypes.CDLL(None)
    for line in sys.stdin:
        command, *args = line.split()
        if command == "fail":
            preload.tavrix_test_fail_one_allocation_in(ctypes.c_long(int(args[0])))
            print(preload.tavrix_test_failed_allocations(), flush=True)
            continue
        try:
            outcome = tn.get_trading_days("sse", "2024-01-01", "2024-01-10")
        except ValueError as error:
            outcome = str(error)
        bars, changes = len(tn.get_mink_data()), len(tn.get_order_change_list())
        signals = []
        while (s := tn.get_signal()) != 0:
            signals.append(s)
        print(json.dumps([outcome, bars, changes, signals], ensure_ascii=False), flush=True)
"""
DAYS = [20240102, 20240103]
NOT_STORED = "the reply could not be stored"
DROPPED = re.compile(r": pushed data of topic (RtMinData|OneOrderStatusChange) dropped, its record and its signal: "
                     r"no memory to hold them\n$")
LOST = re.compile(r": log lines lost before this one: (\d+), no memory to build or queue them\n$")
LOST_AT_EXIT = re.compile(r": log lines lost: (\d+), no memory to build or queue them\n$")
LOST_ON_STDERR = re.compile(r"^tavrix_native: log lines lost: (\d+), no memory to build or queue them$", re.M)
LINK_GONE = ("调用接口失败，和TVX断开连接！", "调用接口失败，尚未连接到TVX！")


@pytest.mark.parametrize("end", ["a later line", "the exit", "the exit with the link down"])
@pytest.mark.parametrize("one_in", [2, 3, 7, 31])
def test_allocations_failing_where_frames_are_routed_never_end_the_link(one_in, end):
    """One allocation in N made while a frame is routed fails, on the pipe task's thread and
    on a caller's that holds the read turn, while bars and order changes are pushed and
    drained and calls are answered: every push is drained or dropped with its line (or
    counted among the lines lost with it), every call is answered or failed as a reply that
    could not be stored, and the link stays up. Last, with every allocation of routing
    failing, one more batch loses its lines with no line after them: their count is told
    before the next line, or, with none, at exit on the terminal's log, or on standard
    error when the link is down by then."""
    preload = " ".join(filter(None, [str(BUILD_DIR.resolve() / "libfail_routing_allocations.so"),
                                     os.environ.get("LD_PRELOAD")]))
    asan_options = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))
    batch = 10
    pushed = 0

    def push_batch():
        nonlocal pushed
        for i in range(batch):
            terminal.push_topic("RtMinData", bar(datetime=i, market=2, code="600000", close=1.5))
            terminal.push_topic("OneOrderStatusChange", accounts.OrderStatusChangeMessage(account_id=i, sys_id=2 ** 40))
        pushed += 2 * batch

    def answer_after_pushes(received):
        # Pushed while the call waits, so the caller routes them when it holds the turn.
        push_batch()
        return ok_reply(market.GetTradingDaysReply(trading_days=DAYS))

    with Terminal({"GetTradingDays": answer_after_pushes}) as terminal:
        running = RunningScenario(STARVED_SCRIPT, terminal,
                                  env={"LD_PRELOAD": preload, "ASAN_OPTIONS": asan_options})
        try:
            running.send(f"fail {one_in}")
            assert running.read_line() == "0"
            outcomes, drained, signals = [], 0, []

            def round_trip():
                # The call's answer comes after every push before it: once it is routed, so
                # are they, and the drains take what they left.
                nonlocal drained, signals
                running.send("round")
                outcome, bars, changes, round_signals = json.loads(running.read_line(timeout=WAIT_TIMEOUT))
                drained += bars + changes
                signals += round_signals
                return outcome

            for _ in range(20):
                push_batch()  # routed by the pipe task, unless the call below comes first
                outcomes.append(round_trip())
            # Every allocation of routing fails: each drop's line is lost too, and nothing
            # after them has told it yet.
            running.send("fail 1")
            running.read_line()
            push_batch()
            outcomes.append(round_trip())
            running.send("fail 0")
            assert int(running.read_line()) > 0
            if end == "a later line":
                # With nothing failing any more: a push that cannot be decoded, whose line
                # follows the report of the lines lost before it, and a call that answers.
                terminal.push_topic("OneOrderStatusChange", TYPE_7)
                assert round_trip() == DAYS
                deadline = time.monotonic() + WAIT_TIMEOUT
                while not any(f.body.endswith("数据出错\n".encode()) for f in terminal.frames_of_kind(Kind.LOG_LINE)):
                    assert time.monotonic() < deadline, "the undecodable push's line never came"
                    time.sleep(0.02)
            elif end == "the exit with the link down":
                terminal.close_link()
                assert round_trip() in LINK_GONE
            result = running.finish(timeout=WAIT_TIMEOUT)
        finally:
            running.kill()
    assert result.returncode == 0, result.stderr
    assert "the link to TVX ended" not in result.stderr
    assert all(outcome in (DAYS, NOT_STORED) for outcome in outcomes), outcomes
    lines = [f.body.decode() for f in result.frames if f.kind == Kind.LOG_LINE]
    dropped = sum(1 for line in lines if DROPPED.search(line))
    told_before = [int(m.group(1)) for line in lines if (m := LOST.search(line))]
    told_at_exit = [int(m.group(1)) for line in lines if (m := LOST_AT_EXIT.search(line))]
    told_on_stderr = [int(n) for n in LOST_ON_STDERR.findall(result.stderr)]
    lost = sum(told_before) + sum(told_at_exit) + sum(told_on_stderr)
    assert pushed == drained + dropped + lost, (pushed, drained, dropped, lost, lines, result.stderr)
    # The last batch's loss is told once, where the end leaves room for it.
    if end == "a later line":
        assert LOST.search(lines[-2]) and lines[-1].endswith("数据出错\n"), lines[-2:]
    elif end == "the exit":
        assert LOST_AT_EXIT.search(lines[-1]), lines[-1:]
    assert (len(told_at_exit), len(told_on_stderr)) == {"a later line": (0, 0), "the exit": (1, 0),
                                                         "the exit with the link down": (0, 1)}[end], result.stderr
    # A push is kept with its signal or not at all.
    assert len(signals) == drained and set(signals) <= {1, 5}
    assert dropped + lost > 0
