"""get_performance against the test terminal: the status poll and its frames, every outcome
of the status and report-type table, both reports read back in full against python3-protobuf's
decode of the same bytes, and the report records' own copy rules and debug text."""
import json
import struct
import threading
import time

import pytest

from terminal import frames, protos
from terminal.peer import Terminal, error_reply, ok_reply
from terminal.scenario import RunningScenario
from test_market_data import MarketSession, same
from test_tasks import raw_reply

tpb = protos.task_pb2
rpb = protos.load("reports")
SERVICE_REQUEST = frames.FrameKind.SERVICE_REQUEST
LOG_LINE = frames.FrameKind.LOG_LINE


@pytest.fixture(scope="module")
def session():
    s = MarketSession()
    yield s
    s.close()


def status_reply(status=None, report_type=None, text=""):
    m = tpb.QueryTaskStatusReply(error_text=text)
    if status is not None:
        m.status = status
    if report_type is not None:
        m.report_type = report_type
    return ok_reply(m)


class Polled:
    """Status replies handed out in turn (the last one repeated), with arrival times."""

    def __init__(self, *replies):
        self.replies = list(replies)
        self.seen = []
        self.lock = threading.Lock()

    def __call__(self, received):
        with self.lock:
            self.seen.append((time.monotonic(), received))
            index = min(len(self.seen), len(self.replies)) - 1
        body = self.replies[index]
        return body(received) if callable(body) else body


def run(session, task_id, statuses, report_method=None, report=None):
    """(outcome, report-call frames, status poll) of one get_performance call."""
    poll = Polled(*statuses)
    before = len(session.terminal.frames_of_kind(SERVICE_REQUEST))
    replies = {SERVICE_REQUEST: error_reply(99, "unexpected request"), "QueryTaskStatus": poll}
    if report_method is not None:
        replies[report_method] = report
    session.terminal.replies = replies
    session.running.process.stdin.write(json.dumps(f"tn.get_performance({task_id})") + "\n")
    session.running.process.stdin.flush()
    outcome = json.loads(session.lines.get(timeout=60))
    session.terminal.check()
    sent = [f for f in session.terminal.frames_of_kind(SERVICE_REQUEST)[before:] if f.method != "QueryTaskStatus"]
    return outcome, sent, poll


# --- Reports with every section filled, and their expected records --------------------------

def order_report_message():
    r = rpb.OrderPerformanceReportReply(id=-7, name="报告", analysist_time="2024-01-02 10:00:00")
    info = r.strategy_details.strategy_info
    info.name, info.annu_return_rate, info.sharpe_ratio, info.draw_back_time = "s", 0.25, -1.5, "5d"
    b = r.trend.basic_info
    b.acc_profit_percent, b.init_cash, b.begin_date, b.end_date = 0.1, 1e6, 20240101, -20241231
    curve = r.trend.net_curve_list.add()
    curve.datas.add(name="p", net_value=1.01, date=20240102)
    curve.datas.add(name="q", net_value=float("inf"), date=20240103)
    r.trend.net_curve_list.add()
    r.trade.hold_list.stock_holding_list.add(market=2, code="600000", name="浦发", long_short_type="long",
                                              volume=100.0, price=7.5, date=20240105)
    r.trade.hold_list.future_holding_list.add(market=0, code="rb2405")
    r.trade.trade_list.stock_trade_list.add(order_id=2**62, market="SSE", code="600000", volume=-3,
                                            begin_time=1, end_time=2**40, buy_price=7.0, sell_price=7.5)
    r.trade.trade_list.future_trade_list.add(order_id=-1, market="shfe")
    c = r.trade_ana.continue_analysis
    c.max_profit_day, c.max_loss_day, c.max_profit_day_vol = 3, -2, 0.5
    t = r.trade_ana.total_trade_analysis
    t.total_trade_num, t.win_percent, t.adjusted_turnover_day = 2**31 - 1, 0.75, -(2**31)
    r.period.month_analysis_list.add(month="2024-01", net_profit=1.0, trade_num=4, win_percent=0.5)
    r.period.month_profit_chart_list.add(name="m", net_value=2.0, date=202401)
    r.strategy_ana.long_equity_list.add(name="l", net_value=1.0)
    r.strategy_ana.short_equity_list.add(name="s", date=-1)
    r.strategy_ana.equity_loss_list.add().datas.add(net_value=-0.5)
    s = r.strategy_ana.summary
    s.init_cash, s.paid_cost, s.trading_days, s.total_object_num = 1e6, 12.5, 2**32 - 1, 9
    r.strategy_ana.ratio.sharpe_ratio, r.strategy_ana.ratio.cost_per_profit = 1.25, 0.01
    tm = r.strategy_ana.time
    tm.trading_days, tm.avg_hold_time, tm.max_draw_down_time, tm.max_recover_time = 250, 3.5, "2024-03", -(2**63)
    for number, field in enumerate(rpb.PRScoreMessage.DESCRIPTOR.fields, start=1):
        setattr(r.score, field.name, number / 4)
    return r


def factor_report_message():
    r = rpb.FactorPerformanceReportReply(factor_id=-12)
    p = r.param
    p.block, p.target_date, p.factor_name, p.team_num = "hs300", 20240101, "pe", 2**40
    p.benchmark.market, p.benchmark.code = 1, "399300"
    p.analysis_cycle, p.begin_date, p.end_date = "d", 20240102, 20240131
    p.holding_adjust_fre, p.factor_direct, p.attenuation_cycle, p.portfolio_way = 4, 2, -5, 1
    p.industry_class = "sw"
    p.signal_list.extend([1, -2, 2**31 - 1])
    r.combin_perm.accumulate_yield, r.combin_perm.ic = 0.5, -0.25
    r.factor_perm.ir = 1.5
    r.time_line.extend([20240102, 20240103])
    r.bench_mark_yield.extend([0.1, -0.2])
    r.combin_yield.append(0.3)
    r.factor_yield.append(float("-inf"))
    r.team_yield.add(yields=[1.0, 2.0])
    r.team_yield.add()
    r.extra_yield.append(0.4)
    r.turn_over_rate.add(rates=[0.5])
    r.rank_ic.extend([0.6, 0.7])
    day = r.values_by_date.add(day=20240102)
    day.value_list.add(range_list=[0.0, 1.0], value=0.5)
    day.value_list.add(value=-1.0)
    ind = r.industry_dist_by_date.add(day=20240103)
    ind.value_unit_list.add(industry="银行", value_20=0.2, value_50=0.5, value_80=0.8)
    style = r.style_correlation.add(style="size")
    style.values_list.add(day=20240104, correlation=-0.3, significant=0.05)
    r.icir_by_industry.add(industry="电子", value=0.9)
    r.ic_recession.add(period="5d", value=0.1)
    r.real_holding_adjust_day.extend([20240105])
    r.real_trading_day.extend([20240102, 20240103, -1])
    return r


def as_record(message, class_names):
    """The record tree the module should make of `message`: the python3-protobuf decode, field by
    field in number order, with the class names of the nested records."""
    out = {"__class__": class_names[message.DESCRIPTOR.name]} if message.DESCRIPTOR.name in class_names else {}

    def value_of(field, value):
        if field.message_type is not None:
            inner = as_record(value, class_names)
            inner.pop("__class__", None)
            return inner
        if field.name == "market" and field.type == field.TYPE_INT32:
            return ["", "szse", "sse", "shfe", "dce", "czce", "cffex", "ine", "gfex"][value]
        return value

    for field in sorted(message.DESCRIPTOR.fields, key=lambda f: f.number):
        value = getattr(message, field.name)
        if field.label == field.LABEL_REPEATED:
            out[field.name] = [value_of(field, v) for v in value]
        else:
            out[field.name] = value_of(field, value)
    return out


def reparsed(message):
    """python3-protobuf's own decode of the bytes the terminal sends."""
    return type(message).FromString(message.SerializeToString())


def test_running_three_times_then_an_order_report(session):
    report = order_report_message()
    report.trade.hold_list.future_holding_list.add(market=10, code="AAPL")
    logs_before = len(session.terminal.frames_of_kind(LOG_LINE))
    running = status_reply(2, 1)
    outcome, sent, poll = run(session, -9, [running, status_reply(1), status_reply(3),
                                            status_reply(4, 1)], "GetOrderPerformanceReport",
                              raw_reply(delimited(report)))
    assert "value" in outcome, outcome
    # Four status queries, each a new call with its own id, three pauses of 0.3 s between.
    assert len(poll.seen) == 4
    ids = [f.message_id for _, f in poll.seen]
    assert len(set(ids)) == 4
    assert poll.seen[-1][0] - poll.seen[0][0] >= 0.9
    for _, frame in poll.seen:
        _, raw = frame.request()
        assert raw == tpb.QueryTaskStatusRequest(task_id=-9).SerializeToString()
    # Then one report call with {2: task_id, 3: true}.
    assert [f.method for f in sent] == ["GetOrderPerformanceReport"]
    header, raw = sent[0].request()
    assert (header.service, header.method) == ("TaskService", "GetOrderPerformanceReport")
    assert raw == tpb.GetPerformanceReportRequest(task_id=-9, flag_3=True).SerializeToString()
    # The whole tree, against the oracle's decode; the unplaced holding has market "".
    expected_message = reparsed(report)
    expected_message.trade.hold_list.future_holding_list[-1].market = 0
    expected = as_record(expected_message, ORDER_CLASSES)
    same(outcome["value"], expected)
    trade = outcome["value"]["trade"]["trade_list"]["stock_trade_list"][0]
    assert trade["order_id"] == 2**62
    assert outcome["value"]["trade"]["hold_list"]["future_holding_list"][-1]["market"] == ""
    log_frames = session.terminal.wait_frames(logs_before + 1, kind=LOG_LINE)[logs_before:]
    assert len(log_frames) == 1 and b"AAPL" in log_frames[0].body


ALARM_SCRIPT = """
    import json, signal, time
    import tavrix_native as tn

    class Alarm(Exception):
        pass

    rung = []

    def ring(signum, frame):
        rung.append(time.monotonic())
        raise Alarm()

    signal.signal(signal.SIGALRM, ring)
    input()
    due = time.monotonic() + 1.0
    signal.setitimer(signal.ITIMER_REAL, 1.0)
    try:
        tn.get_performance(5)
        outcome = "returned"
    except BaseException as error:
        outcome = type(error).__name__
    print(json.dumps([outcome, len(rung), time.monotonic() - due]), flush=True)
"""


def test_an_alarm_ends_a_poll_of_a_task_that_never_finishes():
    """The handler's exception ends the call within a poll or two of the alarm, however long
    the task would run; measured against the poll interval the terminal saw."""
    poll = Polled(status_reply(2, 1))
    terminal = Terminal({SERVICE_REQUEST: error_reply(99, "unexpected request"), "QueryTaskStatus": poll}).start()
    running = RunningScenario(ALARM_SCRIPT, terminal)
    try:
        # The alarm's second starts once the terminal has taken the pipes, so that it holds
        # status polls alone.
        terminal.wait_connected()
        running.send()
        result = running.finish(timeout=30)
    finally:
        running.kill()
        terminal.close()
    assert result.returncode == 0, result.stderr
    outcome, rung, late = json.loads(result.stdout)
    assert (outcome, rung) == ("Alarm", 1)
    times = [t for t, _ in poll.seen]
    assert len(times) >= 3, times
    interval = min(b - a for a, b in zip(times, times[1:]))
    assert late < 2 * interval, (late, interval)
    assert [f.method for f in result.frames if f.kind == SERVICE_REQUEST] == ["QueryTaskStatus"] * len(times)


ORDER_CLASSES = {"OrderPerformanceReportReply": "PyOrderPerformanceReport"}
FACTOR_CLASSES = {"FactorPerformanceReportReply": "PyFactorPerformance"}


def delimited(message):
    return message.SerializeToString()


def test_factor_report_in_full(session):
    report = factor_report_message()
    outcome, sent, poll = run(session, 5, [status_reply(4, 2)], "GetFactorPerformanceReport",
                              raw_reply(report.SerializeToString()))
    assert len(poll.seen) == 1
    assert [f.method for f in sent] == ["GetFactorPerformanceReport"]
    assert sent[0].request()[1] == tpb.GetPerformanceReportRequest(task_id=5, flag_3=True).SerializeToString()
    expected = as_record(reparsed(report), FACTOR_CLASSES)
    expected["param"]["benchmark"]["market"] = "szse"
    same(outcome["value"], expected)
    assert outcome["value"]["factor_id"] == -12


def tag(number, wire_type):
    return bytes(frames.encode_varint(number << 3 | wire_type))


def varint(value):
    return bytes(frames.encode_varint(value & (2**64 - 1)))


def test_factor_report_clamps_and_reads_both_forms(session):
    """factor_direct 3 reads as 0, holding_adjust_fre 7 and -1 as 0, portfolio_way 2 stays;
    time_line packed then unpacked comes back whole; a second `param` merges."""
    params_1 = tag(1, 2) + b"\x01a" + tag(10, 0) + varint(3) + tag(9, 0) + varint(7) + tag(14, 0) + varint(1)
    params_2 = tag(3, 2) + b"\x01b" + tag(9, 0) + varint(-1) + tag(12, 0) + varint(2) + tag(14, 0) + varint(2)
    packed = varint(20240102) + varint(20240103)
    body = (tag(1, 0) + varint(77) + tag(2, 2) + varint(len(params_1)) + params_1
            + tag(5, 2) + varint(len(packed)) + packed + tag(5, 0) + varint(20240104)
            + tag(2, 2) + varint(len(params_2)) + params_2 + tag(20, 2) + b"\x00")
    outcome, _, _ = run(session, 1, [status_reply(4, 2)], "GetFactorPerformanceReport", raw_reply(body))
    value = outcome["value"]
    assert value["factor_id"] == 77
    assert value["time_line"] == [20240102, 20240103, 20240104]
    p = value["param"]
    assert (p["block"], p["factor_name"], p["signal_list"]) == ("a", "b", [1, 2])
    assert (p["factor_direct"], p["holding_adjust_fre"], p["portfolio_way"]) == (0, 0, 2)
    assert p["benchmark"] == {"market": "", "code": ""}


REPORT_TYPE_TEXT = "报告类型错误, 请判断传入结果 id 是否正确"
PREFIX = "获取报告错误："
BAD_BENCHMARK = tag(2, 2) + b"\x04" + tag(4, 2) + b"\x02" + tag(1, 0) + b"\x09"


@pytest.mark.parametrize("statuses,method,report,expected", [
    ([status_reply()], None, None, ("ValueError", "绩效不存在！")),
    ([status_reply(0, 1)], None, None, ("ValueError", "绩效不存在！")),
    ([status_reply(5, 1, "分析失败\x00!")], None, None, ("ValueError", "分析失败\x00!")),
    ([status_reply(5)], None, None, ("ValueError", "")),
    ([status_reply(6, 1)], None, None, ("InternalFault", None)),
    ([raw_reply(tag(2, 0) + varint(-1))], None, None, ("InternalFault", None)),
    ([status_reply(4)], None, None, ("InternalFault", None)),
    ([status_reply(4, 7)], None, None, ("InternalFault", None)),
    ([status_reply(4, 3)], None, None, ("ValueError", REPORT_TYPE_TEXT)),
    ([status_reply(4, 4)], None, None, ("ValueError", REPORT_TYPE_TEXT)),
    ([error_reply(3, "查询失败")], None, None, ("ValueError", "查询失败")),
    ([status_reply(4, 1)], "GetOrderPerformanceReport", error_reply(3, "查询失败"), ("ValueError", PREFIX + "查询失败")),
    ([status_reply(4, 2)], "GetFactorPerformanceReport", error_reply(2, "无"), ("ValueError", PREFIX + "无")),
    ([status_reply(4, 1)], "GetOrderPerformanceReport", raw_reply(tag(3, 2) + b"\x01" + tag(1, 6)),
     ("ValueError", PREFIX + "消息格式出错")),
    ([status_reply(4, 2)], "GetFactorPerformanceReport", raw_reply(tag(13, 2) + b"\x05" + tag(2, 2) + b"\x03\x09"),
     ("ValueError", None)),
    ([status_reply(4, 2)], "GetFactorPerformanceReport", raw_reply(BAD_BENCHMARK), ("ValueError", None)),
], ids=["absent status", "status 0", "failed with text", "failed without text", "status out of range",
        "negative status", "no report type", "report type out of range", "report type 3", "report type 4",
        "status call fails", "order report fails", "factor report fails", "order report malformed",
        "factor report cut", "benchmark market unplaced"])
def test_outcomes(session, statuses, method, report, expected):
    outcome, sent, _ = run(session, 3, statuses, method, report)
    kind, text = expected
    assert outcome.get("error") == kind, outcome
    if text is not None:
        assert outcome["text"] == text
    elif kind == "ValueError":
        assert outcome["text"].startswith(PREFIX) and len(outcome["text"]) > len(PREFIX)
    assert [f.method for f in sent] == ([method] if method else [])


def test_empty_report_body_gives_the_default_report(session):
    outcome, _, _ = run(session, 3, [status_reply(4, 1)], "GetOrderPerformanceReport", raw_reply(b""))
    value = outcome["value"]
    assert value["trade"] == {"hold_list": {"stock_holding_list": [], "future_holding_list": []},
                              "trade_list": {"stock_trade_list": [], "future_trade_list": []}}
    assert value["strategy_ana"]["summary"]["trading_days"] == 0


# --- The records themselves --------------------------------------------------------------

@pytest.fixture(scope="module")
def tn():
    import tavrix_native
    return tavrix_native


def test_sections_are_copies(tn):
    r = tn.PyOrderPerformanceReport()
    t = r.trend
    t.basic_info.init_cash = 1.0
    assert r.trend.basic_info.init_cash == 0.0
    b = t.basic_info
    b.init_cash = 1.0
    t.basic_info = b
    r.trend = t
    assert r.trend.basic_info.init_cash == 1.0
    b.init_cash = 2.0
    assert r.trend.basic_info.init_cash == 1.0
    # Lists of sections: the list handed out and the one assigned are copies too.
    curve = tn.PyPRTrendLineList()
    point = tn.PyPRTrendLine()
    point.date = 3
    curve.datas = [point]
    point.date = 4
    t.net_curve_list = [curve, curve]
    r.trend = t
    r.trend.net_curve_list[0].datas = []
    assert [c.datas[0].date for c in r.trend.net_curve_list] == [3, 3]
    with pytest.raises(TypeError, match="Can't extract `str` to `Vec`"):
        t.net_curve_list = "ab"
    with pytest.raises(TypeError):
        t.net_curve_list = [point]


def test_unsigned_fields(tn):
    s = tn.PyPRSummary()
    s.trading_days = 2**32 - 1
    assert s.trading_days == 2**32 - 1
    for bad in (-1, 2**32):
        with pytest.raises(OverflowError):
            s.trading_days = bad
    tm = tn.PyPRTime()
    tm.trading_days = 7
    assert tm.to_dict()["trading_days"] == 7


def test_fresh_report_debug_text(tn):
    text = str(tn.PyOrderPerformanceReport())
    assert text.startswith('id =0, name ="", strategy_details =PyPRStrategyDetails { strategy_info: PyPRStrategyInfo '
                           '{ name: "", annu_return_rate: 0.0, ')
    assert ("trade =PyPRTrade { hold_list: PyPRHoldList { stock_holding_list: [], future_holding_list: [] }, "
            "trade_list: PyPRTradeList { stock_trade_list: [], future_trade_list: [] } }") in text
    assert "summary: PyPRSummary { init_cash: 0.0, " in text and "trading_days: 0, total_object_num: 0 }" in text
    assert text.endswith("allocation_score: 0.0, obj_profit_score: 0.0 }, analysist_time =\"\"")
    f = tn.PyFactorPerformance()
    assert str(f).startswith("factor_id =0, param =PyFactorTaskParams { block: \"\", target_date: 0, factor_name: \"\", "
                             "benchmark: PyMarketCode { market: \"\", code: \"\" }, ")
    v = tn.PyFactorValueList()
    assert str(v) == "day =0, value_list =[]"
    assert not hasattr(tn, "PyFactroValue")


def test_group_ends_with_the_reports(tn):
    names = list(tn.__all__)
    start = names.index("analysis_factor") + 1
    assert names[start:start + 2] == ["PyPRStrategyInfo", "PyPRStrategyDetails"]
    end = names.index("get_tab_factor_id")
    assert names[end - 5:end + 1] == ["PyFactorICRecession", "PyFactorPerformance", "PyPerformanceBaseInfo",
                                      "get_performance", "get_tab_strategy_id", "get_tab_factor_id"]
    assert end + 1 - start == 38


# --- Reports as the wire may bring them -------------------------------------------------------

def field_number(message_class, name):
    return message_class.DESCRIPTOR.fields_by_name[name].number


def section(number, payload):
    return tag(number, 2) + varint(len(payload)) + payload


def test_sections_twice_and_curve_points_outside_field_3(session):
    """A section that arrives twice is merged into one (its nested sections too, its lists
    appended); a curve list reads its points under field 3 only, and points under fields 1 and
    2 are unknown fields, skipped."""
    point = rpb.PRTrendLineMessage(name="p", net_value=1.5, date=20240102).SerializeToString()
    curve = section(1, point) + section(2, point) + section(3, point)
    first = rpb.PRTrendMessage(basic_info=rpb.PRBasicInfoMessage(init_cash=5.0, begin_date=1)).SerializeToString()
    second = (section(1, rpb.PRBasicInfoMessage(total_property=2.0, begin_date=3).SerializeToString())
              + section(2, curve))
    trend = field_number(rpb.OrderPerformanceReportReply, "trend")
    body = (section(trend, first) + tag(1, 0) + varint(4) + section(trend, second)
            + section(trend, rpb.PRTrendMessage(net_curve_list=[rpb.PRTrendLineListMessage()]).SerializeToString()))
    outcome, _, _ = run(session, 3, [status_reply(4, 1)], "GetOrderPerformanceReport", raw_reply(body))
    expected = as_record(rpb.OrderPerformanceReportReply.FromString(body), ORDER_CLASSES)
    same(outcome["value"], expected)
    value = outcome["value"]["trend"]
    assert value["basic_info"]["init_cash"] == 5.0 and value["basic_info"]["total_property"] == 2.0
    assert value["basic_info"]["begin_date"] == 3
    assert value["net_curve_list"] == [{"datas": [{"name": "p", "net_value": 1.5, "date": 20240102}]},
                                       {"datas": []}]


REPEATED_SCALARS = [f for f in rpb.FactorPerformanceReportReply.DESCRIPTOR.fields
                    if f.label == f.LABEL_REPEATED and f.message_type is None]


def _double(value):
    return struct.pack("<d", value)


def unpacked(field, values):
    if field.type == field.TYPE_DOUBLE:
        return b"".join(tag(field.number, 1) + _double(v) for v in values)
    return b"".join(tag(field.number, 0) + varint(v) for v in values)


def test_every_repeated_scalar_of_the_factor_report_in_both_forms(session):
    """Each list field, not only time_line: a packed run, then single elements, then a
    packed run again, all appended in order; the parameter list and the nested lists too."""
    report = factor_report_message()
    body = report.SerializeToString()
    expected = as_record(reparsed(report), FACTOR_CLASSES)
    for number, field in enumerate(REPEATED_SCALARS):
        first = [1.5, -2.0] if field.type == field.TYPE_DOUBLE else [number, -number - 1]
        then = [0.25] if field.type == field.TYPE_DOUBLE else [2**31 - 1]
        packed = rpb.FactorPerformanceReportReply(**{field.name: first}).SerializeToString()
        key = tag(field.number, 2)
        assert packed[:len(key)] == key, field.name  # python3-protobuf packs them
        body += packed + unpacked(field, then) + packed
        expected[field.name] += first + then + first
    params = rpb.FactorTaskParamsMessage()
    params.signal_list.extend([7, 8])
    body += section(2, params.SerializeToString())
    body += section(2, tag(field_number(rpb.FactorTaskParamsMessage, "signal_list"), 0) + varint(-9))
    expected["param"]["signal_list"] += [7, 8, -9]
    team = rpb.GroupedTeamYieldMessage(yields=[3.0]).SerializeToString() + tag(1, 1) + _double(4.0)
    body += section(field_number(rpb.FactorPerformanceReportReply, "team_yield"), team)
    expected["team_yield"].append({"yields": [3.0, 4.0]})
    outcome, _, _ = run(session, 5, [status_reply(4, 2)], "GetFactorPerformanceReport", raw_reply(body))
    expected["param"]["benchmark"]["market"] = "szse"
    same(outcome["value"], expected)


def test_task_id_0_leaves_the_id_out(session):
    outcome, sent, poll = run(session, 0, [status_reply(2, 1), status_reply(4, 1)], "GetOrderPerformanceReport",
                              raw_reply(b""))
    assert outcome["value"]["id"] == 0
    assert [frame.request()[1] for _, frame in poll.seen] == [b"", b""]
    assert sent[0].request()[1] == tpb.GetPerformanceReportRequest(flag_3=True).SerializeToString() == b"\x18\x01"


def summary_with(trading_days):
    summary = tag(field_number(rpb.PRSummaryMessage, "trading_days"), 0) + varint(trading_days)
    ana = section(field_number(rpb.PRStrategyAnaMessage, "summary"), summary)
    return section(field_number(rpb.OrderPerformanceReportReply, "strategy_ana"), ana)


def factor_with_id(factor_id):
    return tag(1, 0) + varint(factor_id) + section(2, factor_report_message().param.SerializeToString())


@pytest.mark.parametrize("method, report_type, body, fits", [
    ("GetOrderPerformanceReport", 1, summary_with(2**32 - 1), True),
    ("GetOrderPerformanceReport", 1, summary_with(2**32), False),
    ("GetFactorPerformanceReport", 2, factor_with_id(-(2**31)), True),
    ("GetFactorPerformanceReport", 2, factor_with_id(2**32), False),
    ("GetFactorPerformanceReport", 2, factor_with_id(2**31), False),
], ids=["trading_days 2^32-1", "trading_days 2^32", "factor id -2^31", "factor id 2^32", "factor id 2^31"])
def test_reply_values_beyond_32_bits_fail_to_decode(session, method, report_type, body, fits):
    """A 32-bit field read from a wider varint is a reply that cannot be decoded, never a
    value cut to its low bits."""
    outcome, _, _ = run(session, 3, [status_reply(4, report_type)], method, raw_reply(body))
    if fits:
        assert "value" in outcome, outcome
        if method == "GetOrderPerformanceReport":
            assert outcome["value"]["strategy_ana"]["summary"]["trading_days"] == 2**32 - 1
        return
    assert outcome.get("error") == "ValueError", outcome
    assert outcome["text"].startswith(PREFIX) and len(outcome["text"]) > len(PREFIX), outcome
