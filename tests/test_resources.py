"""Many calls leave nothing behind: each row of the table below is one kind of call, made
again and again in a fresh interpreter, and the process's threads, open descriptors,
references held on the record classes, the interpreter's allocated blocks and the C heap's
bytes in use stay flat once the module has warmed up.

As in CPython's reference-leak runs, a measure fails when it grew in every round after the
warm-up (one-off caches and free-list growth are not leaks); it also may not grow beyond a
small tolerance over all rounds. A record class gains one reference per live instance, so a
record that is never freed shows there even where its blocks would drown in noise.
"""
import json
import os
from dataclasses import dataclass, field
from typing import Optional

import pytest

from terminal import frames, protos
from terminal.peer import error_reply, ok_reply
from terminal.scenario import run_scenario, terminal  # noqa: F401 - fixture
from test_reports import factor_report_message, order_report_message

pb = protos.market_pb2
apb = protos.accounts_pb2
tpb = protos.task_pb2
st = protos.load("statements")
Kind = frames.FrameKind
SANITIZED = os.environ.get("TAVRIX_SANITIZED") == "1"
ROUNDS = 4
KDATA = 'tn.get_kdata(["SZSE.000001"], "day", 1, "", "", 0, False, False)'
BARS = [pb.MinOrDayDataMessage(datetime=20240102093000 + i, open=10.0 + i, high=11.5, low=9.25, close=10.5,
                               settlement=-1.0, volume=float(i), total_turnover=i * 2.0, open_interest=3.0)
        for i in range(1_000)]
STOCKS = [pb.StockInfoMessage(market=1 + i % 2, code=f"{i:06d}", abbrev_name="SLYH", name="示例银行", type="CS",
                              round_lot=100.0, listed_date=19910403, de_listed_date=20240105)
          for i in range(200)]
NOT_CONNECTED = "调用接口失败，尚未连接到TVX！"


@dataclass
class Row:
    name: str
    call: str                      # a statement that makes the call and binds `result`
    expected: str                  # each call's outcome: repr(shown), or "ErrorType: text"
    per_round: int
    method: Optional[str] = None   # the method the terminal answers, with `reply`;
    reply: bytes = b""             # no method: the call never reaches the terminal
    connected: bool = True
    shown: str = "result"          # what of `result` the outcome shows
    also: dict = field(default_factory=dict)  # further replies, each answered once per call
    pushes: list = field(default_factory=list)  # (topic, message) pushed before each answer of `method`

    @property
    def frames_per_call(self):
        return (self.method is not None) + len(self.also)


KDATA_REPLY = ok_reply(pb.GetKdataReply(entries=[pb.KdataEntryMessage(market=1, code="000001", bars=BARS)]))
SHAPE = "[sorted({type(r).__name__ for r in inner}) + [len(inner)] for inner in result]"

ROWS = [
    Row("kdata of 1,000 bars", f"result = {KDATA}", "[['PyMinOrDayData', 1000]]", 100, "GetKdata", KDATA_REPLY,
        shown=SHAPE),
    Row("kdata, then to_dict and str of every record",
        f"result = {KDATA}\n"
        "for bar in result[0]:\n"
        "    bar.to_dict()\n"
        "    str(bar)", "[['PyMinOrDayData', 1000]]", 40, "GetKdata", KDATA_REPLY, shown=SHAPE),
    Row("trading days", 'result = tn.get_trading_days("sse", "2024-01-01", "2024-01-10")',
        "[20240102, 20240103]", 1_000,
        "GetTradingDays", ok_reply(pb.GetTradingDaysReply(trading_days=[20240102, 20240103]))),
    Row("entry without a valid market after 200 good ones: InternalFault",
        'result = tn.get_stock_info(["SZSE.000001"])', "InternalFault: reply entry without a valid market (12)", 200,
        "GetStockInfo", ok_reply(pb.GetStockInfoReply(stock_infos=STOCKS + [pb.StockInfoMessage(market=200)]))),
    Row("failure Status", f"result = {KDATA}", "ValueError: 无数据", 1_000, "GetKdata", error_reply(7, "无数据")),
    Row("argument TypeError", 'result = tn.get_kdata("SZSE.000001", "day", 1, "", "", 0, False, False)',
        "TypeError: argument 'order_book_ids': Can't extract `str` to `Vec`", 1_000),
    Row("not connected", f"result = {KDATA}", f"ValueError: {NOT_CONNECTED}", 1_000, connected=False),
]


# Both performance reports, each with every section filled, and read through chains of
# attributes: each getter on the way hands out a new nested record. A report kept alive by
# the conversion shows as one reference per call on its class.
ORDER_REPORT, FACTOR_REPORT = order_report_message(), factor_report_message()
ORDER_REPORT.trend.net_curve_list[0].datas.extend(ORDER_REPORT.trend.net_curve_list[0].datas[:1] * 50)


def status_of(report_type):
    return ok_reply(tpb.QueryTaskStatusReply(status=4, report_type=report_type))


ORDER_CHAIN = ("[type(result).__name__, result.trend.net_curve_list[0].datas[-1].name, "
               "result.strategy_ana.summary.trading_days, result.trade.hold_list.stock_holding_list[0].market, "
               "len(result.to_dict()), len(str(result)) > 0]")
FACTOR_CHAIN = ("[type(result).__name__, result.param.benchmark.market, result.values_by_date[0].value_list[0].value, "
                "result.team_yield[0].yields, len(result.to_dict()), len(str(result)) > 0]")
ROWS += [
    Row("order report, read through chains", "result = tn.get_performance(3)",
        f"['PyOrderPerformanceReport', 'p', {2**32 - 1}, 'sse', 10, True]",
        200, "QueryTaskStatus", status_of(1),
        shown=ORDER_CHAIN, also={"GetOrderPerformanceReport": ok_reply(ORDER_REPORT)}),
    Row("factor report, read through chains", "result = tn.get_performance(3)",
        f"['PyFactorPerformance', 'szse', 0.5, [1.0, 2.0], {len(FACTOR_REPORT.DESCRIPTOR.fields)}, True]", 200,
        "QueryTaskStatus", status_of(2),
        shown=FACTOR_CHAIN, also={"GetFactorPerformanceReport": ok_reply(FACTOR_REPORT)}),
    Row("a nested record of a fresh report, read through a chain",
        "r = tn.PyOrderPerformanceReport()\n"
        "result = (r.strategy_ana.time.trading_days, r.trend.basic_info.init_cash,\n"
        "          r.trade.trade_list.stock_trade_list)",
        "(0, 0.0, [])", 2_000, connected=False),
]

# The drains: each call pushes records of its topic, fenced by the answer to an
# unsubscription (the reader takes frames in order), drains them and the signals.
BAR = pb.RtBarDataMessage(datetime=202401020931, market=2, code="600000", open=1.0, close=1.5)
DRAINS = [
    ("get_mink_data", "RtMinData", BAR, "PyRTMinOrDayData"),
    ("get_dayk_data", "RtDayData", BAR, "PyRTMinOrDayData"),
    ("get_equity_list", "OneAccountEquityChange", apb.AccountEquityMessage(id=7, name="e", account_type=3),
     "PyAccountEquityInfo"),
    ("get_order_change_list", "OneOrderStatusChange", apb.OrderStatusChangeMessage(account_id=10),
     "PyOrderChangeInfo"),
]
ROWS += [
    Row(f"drain {function}",
        "tn.unsubscribe_topic('', '')\n"
        f"result = tn.{function}()\n"
        "while tn.get_signal():\n"
        "    pass\n"
        "for record in result:\n"
        "    record.to_dict()",
        f"[['{cls}'], 20]", 200, Kind.UNSUBSCRIBE, ok_reply(), pushes=[(topic, message)] * 20,
        shown="[sorted({type(r).__name__ for r in result}), len(result)]")
    for function, topic, message, cls in DRAINS
]

# The three statements, each reply of 50 records.
STATEMENTS = [("bs_pit", "GetBsData", st.FmtBsRecord, "PyFMTBS"), ("cf_pit", "GetCfData", st.FmtCfRecord, "PyFMTCF"),
              ("ins_pit", "GetInsData", st.FmtInsRecord, "PyFMTINS")]


def statement_reply(record):
    one = record(market="SSE", code="600000", quarter="2023q1", info_date=20230401).SerializeToString()
    return ok_reply((b"\x0a" + frames.encode_varint(len(one)) + one) * 50)


ROWS += [
    Row(f"statement {function}", f'result = tn.{function}(["SSE.600000"], "2023q1", "2023q4", "2024-01-05")',
        f"[['{cls}'], 50, '600000']", 200, method, statement_reply(record),
        shown="[sorted({type(r).__name__ for r in result}), len(result), result[-1].code]")
    for function, method, record, cls in STATEMENTS
]

SCRIPT = """
import array, ctypes, gc, json, os, sys
import tavrix_native as tn

def call():
    try:
{call}
        return repr({shown})
    except BaseException as error:
        return f"{{type(error).__name__}}: {{error}}"

class MallInfo2(ctypes.Structure):
    _fields_ = [(name, ctypes.c_size_t) for name in (
        "arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks", "uordblks", "fordblks", "keepcost")]

mallinfo2 = ctypes.CDLL(None).mallinfo2
mallinfo2.restype = MallInfo2
classes = [item for item in vars(tn).values() if isinstance(item, type)]
COLUMNS = 5
# Stored in room made beforehand, so keeping a sample allocates no block of its own.
samples = array.array("q", bytes(8 * COLUMNS * ({rounds} + 1)))

def measure(round):
    gc.collect()
    at = COLUMNS * round
    samples[at] = len(os.listdir("/proc/self/task"))
    samples[at + 1] = len(os.listdir("/proc/self/fd"))
    samples[at + 2] = sum(map(sys.getrefcount, classes))
    samples[at + 3] = sys.getallocatedblocks()
    heap = mallinfo2()
    samples[at + 4] = heap.uordblks + heap.hblkhd

outcomes = set()
for _ in range({per_round}):  # warm-up
    outcomes.add(call())
measure(0)
for round in range(1, {rounds} + 1):
    for _ in range({per_round}):
        outcomes.add(call())
    measure(round)
rows = [samples[i:i + COLUMNS].tolist() for i in range(0, len(samples), COLUMNS)]
print(json.dumps({{"outcomes": sorted(outcomes), "samples": rows}}))
"""

# Growth allowed over all rounds: threads, descriptors and record references none (beyond
# noise of one), blocks and heap bytes a little (interned texts, caches filled late, the
# allocator's per-thread caches).
TOLERANCE = {"threads": 1, "descriptors": 1, "record class references": 1, "allocated blocks": 1_000,
             "heap bytes": 256 * 1024}
# Growth in one round that counts towards "grew in every round": the C heap moves by a few
# hundred bytes between rounds of a clean run (the allocator's bins and per-thread caches),
# while a leak of one small object per call moves it by kilobytes.
ROUND_NOISE = {"heap bytes": 2048}


def check_flat(samples):
    for column, name in enumerate(TOLERANCE):
        values = [sample[column] for sample in samples]
        growth = [b - a for a, b in zip(values, values[1:])]
        noise = ROUND_NOISE.get(name, 0)
        assert not all(g > noise for g in growth), f"{name} grew in every round: {values}"
        assert values[-1] - values[0] <= TOLERANCE[name], f"{name}: {values}"


@pytest.mark.parametrize("row", ROWS, ids=lambda row: row.name)
def test_calls_leave_resources_flat(request, row):
    terminal = request.getfixturevalue("terminal") if row.connected else None
    if terminal is not None and row.method is not None:
        terminal.replies[row.method] = row.reply
        terminal.replies.update(row.also)
        if row.pushes:
            def push_then_answer(received, pushes=row.pushes, reply=row.reply):
                for topic, message in pushes:
                    terminal.push_topic(topic, message)
                return reply
            terminal.replies[row.method] = push_then_answer
    per_round = max(1, row.per_round // 5) if SANITIZED else row.per_round
    call = "\n".join(" " * 8 + line for line in row.call.splitlines())
    script = SCRIPT.format(call=call, shown=row.shown, per_round=per_round, rounds=ROUNDS)
    result = run_scenario(script, terminal, timeout=120)
    assert result.returncode == 0, result.stderr
    report = json.loads(result.stdout)
    assert report["outcomes"] == [row.expected]
    sent = per_round * (ROUNDS + 1) * row.frames_per_call
    assert len(result.frames) == sent
    check_flat(report["samples"])


def kdata_reply_of(count):
    """A reply of `count` equal bars, put together from the bytes of one."""
    head = pb.KdataEntryMessage(market=1, code="000001").SerializeToString()
    bar = pb.KdataEntryMessage(bars=BARS[1:2]).SerializeToString()
    entry = head + bar * count
    return ok_reply(b"\x0a" + frames.encode_varint(len(entry)) + entry)


KEPT_SCRIPT = """
import json, resource, sys
import tavrix_native as tn

def faults():
    return resource.getrusage(resource.RUSAGE_SELF).ru_minflt

def kdata():
    return {kdata}

start = faults()
result = kdata()
first = faults() - start
size = type(result[0][0]).__basicsize__
count = len(result[0])
before = sys.getallocatedblocks()
del result
freed = before - sys.getallocatedblocks()
start = faults()
result = kdata()
again = faults() - start
print(json.dumps({{"size": size, "count": count, "freed": freed, "first": first, "again": again}}))
"""

KEPT_LIMIT = 32 << 20


@pytest.mark.skipif(SANITIZED, reason="the sanitized run allocates objects with malloc, "
                                      "which sys.getallocatedblocks does not count")
@pytest.mark.parametrize("count", [50_000, 500_000], ids=["within the limit", "beyond the limit"])
def test_dropped_records_leave_their_memory_for_the_next_reply(terminal, count):
    # The object allocator would hand the emptied arenas back to the system, and the next
    # reply would fault every page of its records in again.
    terminal.replies["GetKdata"] = kdata_reply_of(count)
    result = run_scenario(KEPT_SCRIPT.format(kdata=KDATA), terminal, timeout=120)
    assert result.returncode == 0, result.stderr
    report = json.loads(result.stdout)
    assert report["count"] == count
    # Dropped records stay allocated for the next ones, up to the limit over all classes
    # (a few other blocks go with the lists).
    kept = min(count, KEPT_LIMIT // report["size"])
    assert count - kept <= report["freed"] <= count - kept + 100, report
    # The second reply faults in all the first one did but the pages of the kept records.
    kept_pages = kept * report["size"] // 4096
    assert report["first"] - report["again"] > kept_pages // 2, report


LONG_ANSWER_SCRIPT = """
import json, time
import tavrix_native as tn

def rss():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024

def days():
    return tn.get_trading_days("sse", "2024-01-01", "2024-01-10")

days()  # the short answer: what the first call makes once is made by then
before = rss()
result = days()
# The call may return a moment before the buffer goes (the reading thread frees it once
# the answer is routed): the bound is waited for.
deadline = time.monotonic() + 10
after = rss()
while after > before + {bound} and time.monotonic() < deadline:
    time.sleep(0.01)
    after = rss()
print(json.dumps({{"result": result, "before": before, "after": after}}))
"""

LONG_ANSWER_SKIPPED = 200 << 20
PIECE = bytes(1 << 20)


def send_long_answer(terminal, received, reply_head, skipped):
    """Answers `received` with a reply of `reply_head` followed by `skipped` zero bytes,
    sent a piece at a time so that the terminal holds no more than one piece of them."""
    body_head = (frames.answer_body(received.message_id, frames.status(0, ""))
                 + frames.encode_varint(frames.DELIMITED_TAG) + frames.encode_varint(len(reply_head) + skipped)
                 + reply_head)
    total = frames.HEADER_SIZE + len(body_head) + skipped
    terminal.send_raw(frames.pack_header(total, Kind.SERVICE_REQUEST, received.message_id) + body_head)
    for _ in range(skipped // len(PIECE)):
        terminal.send_raw(PIECE)


@pytest.mark.skipif(SANITIZED, reason="AddressSanitizer keeps freed memory in its quarantine")
def test_a_long_answer_leaves_no_memory_behind_without_a_call_after_it(terminal):
    # The long answer's reply carries its bytes in a field the decoder skips (15, unknown
    # to it), so the call's result is small and what the module would keep of the answer
    # is the frame's buffer alone.
    days = pb.GetTradingDaysReply(trading_days=[20240102, 20240103]).SerializeToString()
    answered = []

    def answer(received):
        answered.append(received)
        if len(answered) == 1:
            return ok_reply(days)
        reply_head = days + b"\x7a" + frames.encode_varint(LONG_ANSWER_SKIPPED)
        send_long_answer(terminal, received, reply_head, LONG_ANSWER_SKIPPED)
        return None

    terminal.replies["GetTradingDays"] = answer
    bound = 32 << 20
    result = run_scenario(LONG_ANSWER_SCRIPT.format(bound=bound), terminal, timeout=120)
    assert result.returncode == 0, result.stderr
    report = json.loads(result.stdout)
    assert report["result"] == [20240102, 20240103]
    grown = report["after"] - report["before"]
    assert grown <= bound, f"VmRSS {report['before'] >> 20} MiB before the call, {report['after'] >> 20} MiB after"
