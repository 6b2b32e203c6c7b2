"""The task, analysis-input, strategy and person-factor functions against the test terminal:
the request each one sends (checked byte for byte against python3-protobuf), what it makes
of the reply, the checks that fail before anything is sent, hostile replies, and the input
records' own rules (copies in and out, the group's order)."""
from dataclasses import dataclass
from typing import Any

import pytest

from terminal import frames, protos
from terminal.peer import error_reply, ok_reply
from test_market_data import MarketSession, refused_before_sending, same

pb = protos.task_pb2
mpb = protos.market_pb2
SERVICE_REQUEST = frames.FrameKind.SERVICE_REQUEST


@pytest.fixture(scope="module")
def session():
    s = MarketSession()
    yield s
    s.close()


def val(value):
    return {"value": value}


def err(kind, text):
    return {"error": kind, "text": text}


def raw_reply(message_bytes):
    return frames.reply_body(frames.status(0, ""), message_bytes)


# Builders evaluated in the script: records set up attribute by attribute.
def build(cls, **attrs):
    """An expression making a `cls` record with `attrs` set, through the setters."""
    sets = "".join(f"setattr(r, {k!r}, {v!r}) or " for k, v in attrs.items())
    return f"(lambda r: {sets}r)(tn.{cls}())"


def market_code(market, code):
    return f"(lambda m: setattr(m, 'market', {market!r}) or setattr(m, 'code', {code!r}) or m)(tn.PyMarketCode())"


def factor_value(market, code, values):
    return f"(lambda v: setattr(v, 'market_code', {market_code(market, code)}) or setattr(v, 'values', {values!r}) or v)" \
           f"(tn.PyFactorValue())"


def entry(name, id_, text=""):
    return pb.TaskStatusEntryMessage(name=name, id=id_, status_text=text)


def pbi(id_, name):
    return {"__class__": "PyPerformanceBaseInfo", "id": id_, "name": name}


@dataclass
class Case:
    name: str
    expr: str
    service: str
    method: str
    request: Any          # the expected request message
    reply: Any            # a reply body (bytes)
    expected: dict


PARAMS = build("PyFactorTaskParams", block="b", target_date=20240101, factor_name="pe", analysis_cycle="m",
               team_num=-3, begin_date=20240102, end_date=20240131, holding_adjust_fre=5, factor_direct=2,
               attenuation_cycle=2**40, portfolio_way=-1, industry_class="sw", signal_list=(1, -2, 0))
BENCH_NYSE = f"(lambda p: setattr(p, 'benchmark', {market_code('NYSE', '')}) or p)({PARAMS})"
BENCH_SSE = f"(lambda p: setattr(p, 'benchmark', {market_code('ßE', 'IDX')}) or p)(tn.PyFactorTaskParams())"

# The order-analysis inputs. `fq` -1 and `frequency` 9 are out of range (not sent, sent as
# 0); `order_act` 7, `offset_flag` -1 and `order_status` 5 are out of range and not sent.
ACCOUNT = build("PyAccountInfo", name="acc", valid_cash=1.5, init_cash=0.0, frequency=9, fq=-1, fre_num=2**32 - 1,
                begin_date="2024-01-02", end_date="x", order_mode=3, benchmark="sse.000300", cost_fee_future=0.5,
                margin=-0.0, multiple=2)
ORDER = build("PyOrder", account_id=99, atm_order_id=-1, client_order_id=-2**63, market="sSe", code="600000",
              name="名", order_act=7, order_ctg=16, offset_flag=-1, order_time_in_force=6,
              create_time="2024-01-02 09:30:00", filled_time="not a time", price=10.5, volume=-100,
              filled_price=-1.0, volume_traded=3, frozen_cash=1e300, frozen_volume=1, order_status=5,
              order_tag="t", exchange_notice="n")
TRADE = build("PyOrder", account_id=-1, market="XYZ", code="rb", order_act=2, offset_flag=8, order_status=4)
DEFAULT_ORDER_MESSAGE = pb.AnalysisOrderMessage(market=0, order_act=0, order_ctg=0, offset_flag=0,
                                                order_time_in_force=0, order_status=0)
# A default PyAccountInfo: fq 0 and the seven fee and margin values, all present.
ACCOUNT_DEFAULT = pb.AccountInfoMessage(fq=0, cost_fee_stock=0.0, cost_fee_future=0.0, rate=0.0, slide_price=0.0,
                                        margin_multiply=0.0, margin=0.0, multiple=0.0)
ACCOUNT_NO_FQ = pb.AccountInfoMessage()
ACCOUNT_NO_FQ.CopyFrom(ACCOUNT_DEFAULT)
ACCOUNT_NO_FQ.ClearField("fq")


def target(market, code):
    return build("PyTargetUpdownInfo", market=market, code=code, updown=0.25, last_price=3.5)


def flow(order_id, direction, amount):
    return build("PyTradeCashFlow", order_id=order_id, cash_direction=direction, amount=amount)


CASES = [
    Case("realtrade task", 'tn.create_realtrade_task(-2, "rt", 7, 5, 20240102, ["SHFE.rb2405", ""], [3, -1])',
         "TaskService", "CreateTask",
         pb.CreateTaskRequest(name="rt", task_kind=4, strategy_id=-2, frequency=7, frequency_num=5,
                              begin_date=20240102, targets=["SHFE.rb2405", ""], account_ids=[3, -1]),
         ok_reply(entry("t", 77, "created")), val(77)),
    Case("strategy task, frequency 9 sent as 0",
         'tn.create_strategy_task(2**31, "", 9, -1, 0, 20241231)', "TaskService", "CreateTask",
         pb.CreateTaskRequest(task_kind=1, strategy_id=2**31, frequency_num=-1, end_date=20241231),
         ok_reply(entry("", -9)), val(-9)),
    Case("strategy task, negative frequency sent as 0",
         'tn.create_strategy_task(1, "s", -1, 1, 20240102, 20240103)', "TaskService", "CreateTask",
         pb.CreateTaskRequest(name="s", task_kind=1, strategy_id=1, frequency_num=1, begin_date=20240102,
                              end_date=20240103),
         ok_reply(), val(0)),
    Case("factor task widens its id", 'tn.create_factor_task(-5, "f")', "TaskService", "CreateTask",
         pb.CreateTaskRequest(name="f", task_kind=2, strategy_id=-5), ok_reply(entry("f", 3)), val(3)),
    Case("failed create", 'tn.create_factor_task(1, "f")', "TaskService", "CreateTask",
         pb.CreateTaskRequest(name="f", task_kind=2, strategy_id=1), error_reply(5, "任务失败"),
         err("ValueError", "任务失败")),
    Case("output log", 'tn.output_log(-1, "第一行\\n")', "TaskService", "OutputLog",
         pb.OutputLogRequest(task_id=-1, log="第一行\n"), ok_reply(), val(None)),
    Case("output log, empty", 'tn.output_log(0, "")', "TaskService", "OutputLog",
         pb.OutputLogRequest(), ok_reply(), val(None)),
    Case("finished order analyses", "tn.get_tab_strategy_id()", "TaskService",
         "GetOrderAnalysingPerformanceNamesWithStatus", pb.PerformanceNamesWithStatusRequest(status=4),
         ok_reply(pb.PerformanceNamesWithStatusReply(entries=[entry("a", 1, "x"), entry("", 2**62), entry("c", -1)])),
         val([pbi(1, "a"), pbi(2**62, ""), pbi(-1, "c")])),
    Case("finished factor analyses, none", "tn.get_tab_factor_id()", "TaskService",
         "GetFactorAnalysingPerformanceNamesWithStatus", pb.PerformanceNamesWithStatusRequest(status=4),
         ok_reply(), val([])),
    Case("analysis factor", f"tn.analysis_factor(9, {BENCH_NYSE}, [20240102, 0, -1], "
         f"[{factor_value('sse', 'A', [1, 0.0])}, {factor_value('XYZ', 'B', [])}, {factor_value('amex', 'C', [2.5])}])",
         "TaskService", "AnalyseFactorWithValue",
         # block, target_date, factor_name and analysis_cycle are not sent; NYSE has no market here.
         pb.AnalyseFactorWithValueRequest(
             task_id=9,
             py_params=pb.AnalysisFactorTaskParamsMessage(
                 benchmark=pb.FactorMarketCodeMessage(), team_num=-3, begin_date=20240102, end_date=20240131,
                 factor_direct=2, attenuation_cycle=2**40, industry_class="sw", signal_list=[1, -2, 0]),
             date_list=[20240102, 0, -1],
             py_factor_value_list=[
                 pb.AnalysisFactorValueMessage(market_code=pb.FactorMarketCodeMessage(market=2, code="A"),
                                               values=[1.0, 0.0]),
                 pb.AnalysisFactorValueMessage(market_code=pb.FactorMarketCodeMessage(market=0, code="B")),
                 pb.AnalysisFactorValueMessage(market_code=pb.FactorMarketCodeMessage(code="C"), values=[2.5])]),
         ok_reply(), val(None)),
    Case("analysis factor, defaults; a benchmark upper-cased by the full mapping",
         f"tn.analysis_factor(0, {BENCH_SSE}, (), ())", "TaskService", "AnalyseFactorWithValue",
         pb.AnalyseFactorWithValueRequest(py_params=pb.AnalysisFactorTaskParamsMessage(
             benchmark=pb.FactorMarketCodeMessage(market=2, code="IDX"))),
         ok_reply(), val(None)),
    Case("analysis order: codes bounded, account id not sent, markets by any case, flows before targets",
         f"tn.analysis_order(-4, {ACCOUNT}, [{ORDER}, tn.PyOrder()], [{TRADE}], "
         f"[{target('INDX', '000300')}, {target('nasdaq', 'Q')}, {target('', '')}], "
         f"[{flow(-1, 3, 2.0)}, {flow(2, 2, 0.0)}])",
         "TaskService", "AnalyzeOrder",
         pb.AnalyzeOrderRequest(
             task_id=-4,
             py_account=pb.AccountInfoMessage(
                 name="acc", valid_cash=1.5, frequency=0, fre_num=2**32 - 1, begin_date="2024-01-02",
                 end_date="x", order_mode=3, benchmark="sse.000300", cost_fee_stock=0.0, cost_fee_future=0.5,
                 rate=0.0, slide_price=0.0, margin_multiply=0.0, margin=-0.0, multiple=2.0),
             py_order_list=[
                 pb.AnalysisOrderMessage(
                     atm_order_id=2**64 - 1, client_order_id=2**63, market=2, code="600000", order_ctg=16,
                     order_time_in_force=6, create_time="2024-01-02 09:30:00", filled_time="not a time",
                     price=10.5, volume=2**64 - 100, filled_price=-1.0, volume_traded=3, frozen_cash=1e300,
                     frozen_volume=1, order_tag="t", exchange_notice="n", name="名"),
                 DEFAULT_ORDER_MESSAGE],
             py_trade_list=[pb.AnalysisOrderMessage(market=0, code="rb", order_act=2, order_ctg=0, offset_flag=8,
                                                    order_time_in_force=0, order_status=4)],
             py_trade_cash_flow_list=[pb.TradeCashFlowMessage(order_id=2**64 - 1, amount=2.0),
                                      pb.TradeCashFlowMessage(order_id=2, cash_direction=2)],
             py_target_updown_list=[pb.TargetUpdownInfoMessage(market=0, code="000300", updown=0.25, last_price=3.5),
                                    pb.TargetUpdownInfoMessage(market=9, code="Q", updown=0.25, last_price=3.5),
                                    pb.TargetUpdownInfoMessage(market=0, updown=0.25, last_price=3.5)]),
         ok_reply(), val(None)),
    Case("analysis order, empty lists: fields 1 and 2 only; fq 3 not sent",
         f"tn.analysis_order(0, {build('PyAccountInfo', fq=3)}, [], (), [], [])",
         "TaskService", "AnalyzeOrder", pb.AnalyzeOrderRequest(py_account=ACCOUNT_NO_FQ), ok_reply(), val(None)),
    Case("analysis order, failed", "tn.analysis_order(1, tn.PyAccountInfo(), [], [], [], [])", "TaskService",
         "AnalyzeOrder", pb.AnalyzeOrderRequest(task_id=1, py_account=ACCOUNT_DEFAULT),
         error_reply(3, "分析失败"), err("ValueError", "分析失败")),
    Case("strategy id", 'tn.get_strategy_id("abc")', "StrategyService", "GetLocalByName",
         pb.GetLocalByNameRequest(name="abc"),
         ok_reply(pb.StrategyLocalByNameReply(id=2**40, text_2="x", text_8="y")), val(2**40)),
    Case("factor id, empty name", 'tn.get_factor_id("")', "PersonFactorService", "GetLocalByName",
         pb.GetLocalByNameRequest(), ok_reply(pb.FactorLocalByNameReply(id=-3, number_4=1.5, text_11="z")),
         val(-3)),
    Case("factor id, later field of wire type 7", 'tn.get_factor_id("因子")', "PersonFactorService",
         "GetLocalByName", pb.GetLocalByNameRequest(name="因子"), raw_reply(b"\x08\x05\x17"),
         err("ValueError", "消息格式出错")),
    Case("factor id, failed", 'tn.get_factor_id("x")', "PersonFactorService", "GetLocalByName",
         pb.GetLocalByNameRequest(name="x"), error_reply(2, "没有因子"), err("ValueError", "没有因子")),
    Case("save custom values: record by record, date by date, extra values not sent",
         f"tn.save_custom_value(7, [20240102, 20240103], [{factor_value('SSE', 'C1', [1.5, 2.5])}, "
         f"{factor_value('szse', 'C2', [3.0, 4.0, 5.0])}])",
         "PersonFactorService", "SaveLocalValue",
         pb.SaveLocalValueRequest(factor_id=7, values=[
             pb.CustomFactorValueMessage(market=2, code="C1", date=20240102, value=1.5),
             pb.CustomFactorValueMessage(market=2, code="C1", date=20240103, value=2.5),
             pb.CustomFactorValueMessage(market=1, code="C2", date=20240102, value=3.0),
             pb.CustomFactorValueMessage(market=1, code="C2", date=20240103, value=4.0)]),
         ok_reply(), val(None)),
    Case("save custom values: NYSE without market, unknown as 0, zeros",
         f"tn.save_custom_value(0, [0], [{factor_value('NYSE', '', [0.0])}, {factor_value('?', 'Q', [-1])}])",
         "PersonFactorService", "SaveLocalValue",
         pb.SaveLocalValueRequest(values=[pb.CustomFactorValueMessage(),
                                          pb.CustomFactorValueMessage(market=0, code="Q", value=-1.0)]),
         ok_reply(), val(None)),
    Case("save custom values: no dates", f"tn.save_custom_value(-1, [], [{factor_value('SSE', 'C1', [])}])",
         "PersonFactorService", "SaveLocalValue", pb.SaveLocalValueRequest(factor_id=-1), ok_reply(), val(None)),
]


@pytest.mark.parametrize("case", CASES, ids=lambda c: c.name)
def test_request_and_result(session, case):
    outcome, sent = session.call(case.expr, case.method, case.reply)
    assert len(sent) == 1, [f.method for f in sent]
    header, raw = sent[0].request()
    assert (header.service, header.version, header.method) == (case.service, "0.0.1", case.method)
    assert type(case.request).FromString(raw) == case.request
    assert raw == case.request.SerializeToString()
    same(outcome, case.expected)


def test_realtrade_request_bytes(session):
    """The negative id as a ten-byte varint, no field 8, the empty target and both account
    ids unpacked, each with its own tag."""
    outcome, sent = session.call('tn.create_realtrade_task(-2, "rt", 7, 5, 20240102, ["SHFE.rb2405", ""], [3, -1])',
                                 "CreateTask", ok_reply(entry("t", 77)))
    assert outcome == val(77)
    _, raw = sent[0].request()
    assert raw == (b"\x0a\x02rt\x10\x04\x18" + b"\xfe" + b"\xff" * 8 + b"\x01" + b"\x28\x07\x30\x05\x38" + frames.encode_varint(20240102)
                   + b"\x4a\x0bSHFE.rb2405\x4a\x00\x50\x03\x50" + b"\xff" * 9 + b"\x01")


def test_list_request_and_method_lengths(session):
    _, sent = session.call("tn.get_tab_strategy_id()", "GetOrderAnalysingPerformanceNamesWithStatus", ok_reply())
    assert len(sent[0].body) == 69 and sent[0].body.endswith(b"\x08\x04")
    _, sent = session.call("tn.get_tab_factor_id()", "GetFactorAnalysingPerformanceNamesWithStatus", ok_reply())
    assert len(sent[0].body) == 70 and sent[0].body.endswith(b"\x08\x04")


def test_set_task_id_writes_a_bare_mark(session):
    before = len(session.terminal.frames_of_kind(frames.FrameKind.TASK_MARK))
    outcome, sent = session.call("tn.set_task_id(-7)")
    assert outcome == val(None) and sent == []
    session.terminal.wait_frames(before + 1, kind=frames.FrameKind.TASK_MARK)
    mark = session.terminal.frames_of_kind(frames.FrameKind.TASK_MARK)[before]
    assert mark.header.total_len == 24 and mark.body == b""
    assert mark.header.message_id == 2**64 - 7


def test_analysis_order_bytes(session):
    """Cash flows (field 5) go before the up/down entries (field 6) although the arguments
    come the other way round; a target whose market names no exchange ("INDX") is sent with
    market 0, not left out; a default order entry is 13 bytes and a default account 67."""
    outcome, sent = session.call(f"tn.analysis_order(1, tn.PyAccountInfo(), [tn.PyOrder()], [], "
                                 f"[{target('INDX', '000300')}], [{flow(5, 1, 0.0)}])", "AnalyzeOrder", ok_reply())
    assert outcome == val(None)
    _, raw = sent[0].request()
    account = b"\x28\x00" + b"".join(bytes([n << 3 | 1]) + bytes(8) for n in range(11, 16)) \
        + b"".join(bytes([n << 3 | 1, 0x01]) + bytes(8) for n in (16, 17))
    assert len(account) == 67
    order = b"\x38\x00\x50\x00\x58\x00\x60\x00\x68\x00\xb0\x01\x00"
    updown = b"\x08\x00\x12\x06000300\x21" + bytes.fromhex("000000000000d03f") + b"\x29" \
        + bytes.fromhex("0000000000000c40")
    assert raw == (b"\x08\x01\x12\x43" + account + b"\x1a\x0d" + order + b"\x2a\x04\x08\x05\x18\x01"
                   + b"\x32" + bytes([len(updown)]) + updown)


FV = factor_value("SSE", "C1", [1.5])

NOT_SENT = [
    (f"tn.save_custom_value(7, [20240102, 20240103], [{factor_value('SSE', 'C1', [1.5, 2.5])}, {FV}])",
     "InternalFault", "factor value of 'C1' has 1 values for 2 dates"),
    # Records times dates would need far more memory than there is: the short record is
    # found before anything is reserved.
    (f"tn.save_custom_value(7, list(range(100000)), [{FV}] * 100000)",
     "InternalFault", "factor value of 'C1' has 1 values for 100000 dates"),
    ('tn.create_factor_task(2**31, "f")', "OverflowError", None),
    ('tn.create_realtrade_task(1, "r", 1, 1, 1, "SHFE.rb", [])', "TypeError",
     "argument 'targets': Can't extract `str` to `Vec`"),
    ('tn.create_realtrade_task(1, "r", 1, 1, 1, [], [2**63])', "OverflowError", None),
    ("tn.save_custom_value(2**31, [], [])", "OverflowError", None),
    ("tn.save_custom_value(1, [1.5], [])", "TypeError", None),
    ("tn.save_custom_value(1, [], [tn.PyMarketCode()])", "TypeError", None),
    ("tn.analysis_factor(1, tn.PyFactorValue(), [], [])", "TypeError", None),
    ("tn.analysis_factor(1, tn.PyFactorTaskParams(), [], 'x')", "TypeError", None),
    ("tn.analysis_order(1, tn.PyOrder(), [], [], [], [])", "TypeError", "argument 'py_account': *"),
    ("tn.analysis_order(1, tn.PyAccountInfo(), 'x', [], [], [])", "TypeError",
     "argument 'py_order_list': Can't extract `str` to `Vec`"),
    ("tn.analysis_order(1, tn.PyAccountInfo(), [], [tn.PyOrder(), tn.PyAccountInfo()], [], [])", "TypeError",
     "argument 'py_trade_list': *"),
    ("tn.analysis_order(1, tn.PyAccountInfo(), [], [], [tn.PyTradeCashFlow()], [])", "TypeError",
     "argument 'py_target_updown_list': *"),
    ("tn.analysis_order(1, tn.PyAccountInfo(), [], [], [], [tn.PyTargetUpdownInfo()])", "TypeError",
     "argument 'py_trade_cash_flow_list': *"),
    ("tn.analysis_order(2**63, tn.PyAccountInfo(), [], [], [], [])", "OverflowError", None),
    ("tn.analysis_order(1, tn.PyAccountInfo(), [], [], [])", "TypeError", None),
    ("tn.get_strategy_id(1)", "TypeError", None),
    ("tn.output_log(1)", "TypeError", None),
]


@pytest.mark.parametrize("expr,kind,text", NOT_SENT, ids=[n[0][:60] for n in NOT_SENT])
def test_checks_send_nothing(session, expr, kind, text):
    refused_before_sending(session, expr, kind, text)


@pytest.mark.parametrize("call,method", [
    ("tn.save_custom_value(1, [5], [v])", "SaveLocalValue"),
    ("tn.analysis_factor(1, p, [5], [v])", "AnalyseFactorWithValue"),
])
def test_records_passed_are_unchanged_and_reusable(session, call, method):
    expr = (f"(lambda v, p: [[{call}, v.to_dict(), p.to_dict()['benchmark']] for _ in range(2)])"
            f"({factor_value('Sse', 'A', [1.0])}, {BENCH_SSE})")
    outcome, sent = session.call(expr, method, ok_reply())
    assert len(sent) == 2 and sent[0].request()[1] == sent[1].request()[1]
    after = [None, {"market_code": {"market": "Sse", "code": "A"}, "values": [1.0]}, {"market": "ßE", "code": "IDX"}]
    assert outcome == val([after, after])


def test_analysis_order_records_are_unchanged_and_reusable(session):
    """The market texts stay as the script set them (no upper-casing reaches the records),
    and the same records sent twice give the same request."""
    expr = (f"(lambda a, o, t, c: [[tn.analysis_order(3, a, [o], [o], [t], [c]), a.to_dict()['fq'], o.market, "
            f"o.order_act, t.market, c.cash_direction] for _ in range(2)])"
            f"({build('PyAccountInfo', fq=-1)}, {build('PyOrder', market='sSe', order_act=7)}, "
            f"{target('gfex', 'X')}, {flow(1, 9, 1.0)})")
    outcome, sent = session.call(expr, "AnalyzeOrder", ok_reply())
    assert len(sent) == 2 and sent[0].request()[1] == sent[1].request()[1]
    request = pb.AnalyzeOrderRequest.FromString(sent[0].request()[1])
    assert [o.market for o in request.py_order_list] == [2] and request.py_target_updown_list[0].market == 8
    after = [None, -1, "sSe", 7, "gfex", 9]
    assert outcome == val([after, after])


# --- The records themselves (in this process) ---------------------------------------------

@pytest.fixture(scope="module")
def tn():
    import tavrix_native
    return tavrix_native


# The parts of each report before the report itself (PyFactroValue is never added).
REPORT_CLASSES = ["PyPRStrategyInfo", "PyPRStrategyDetails", "PyPRBasicInfo", "PyPRTrendLine", "PyPRTrendLineList", "PyPRTrend", "PyPRHoldInfo", "PyPRHoldList", "PyPRTradeInfo", "PyPRTradeList", "PyPRTrade", "PyPRContinue", "PyPRTotalTrade", "PyPRTradeAna", "PyPRMonth", "PyPRPeriod", "PyPRSummary", "PyPRRatio", "PyPRTime", "PyPRStrategyAna", "PyPRScore", "PyOrderPerformanceReport", "PyFactorCombinPerformance", "PyFactorFactorPerformance", "PyGroupedTeamYield", "PyGroupedTurnOverRate", "PyFactorValueList", "PyFactorValueByIndustryUnit", "PyFactorValueByIndustry", "PyFactorCorrSignUnit", "PyFactorCorrSignValue", "PyFactorICIRByIndustry", "PyFactorICRecession", "PyFactorPerformance"]
GROUP = ["output_log", "set_task_id", "create_strategy_task", "create_realtrade_task", "create_factor_task", "PyOrder",
         "PyTargetUpdownInfo", "PyTradeCashFlow", "PyAccountInfo", "analysis_order", "PyFactorTaskParams",
         "PyMarketCode",
         "PyFactorValue", "analysis_factor", *REPORT_CLASSES, "PyPerformanceBaseInfo", "get_performance",
         "get_tab_strategy_id", "get_tab_factor_id"]


def test_group_order(tn):
    names = tn.__all__
    assert names[names.index("get_strategy_id"):names.index("output_log")] == [
        "get_strategy_id", "get_factor_id", "save_custom_value"]
    start = names.index("output_log")
    assert names[start:start + len(GROUP)] == GROUP
    assert names.count("PyMarketCode") == 1
    import inspect
    assert str(inspect.signature(tn.create_realtrade_task)) == \
        "(strategy_id, name, frequency, frequency_num, begin_date, targets, account_ids)"
    assert str(inspect.signature(tn.save_custom_value)) == "(factor_id, date_list, py_factor_value_list)"


NEW_STR = {
    "PyAccountInfo": 'name ="", valid_cash =0.0, init_cash =0.0, frequency =0, fq =0, fre_num =0, begin_date ="", '
                     'end_date ="", order_mode =0, benchmark ="", cost_fee_stock =0.0, cost_fee_future =0.0, '
                     'rate =0.0, slide_price =0.0, margin_multiply =0.0, margin =0.0, multiple =0.0',
    "PyTradeCashFlow": "order_id =0, cash_time =0, cash_direction =0, amount =0.0",
    "PyTargetUpdownInfo": 'market ="", code ="", name ="", updown =0.0, last_price =0.0',
    "PyFactorTaskParams": 'block ="", target_date =0, factor_name ="", benchmark =PyMarketCode { market: "", '
                          'code: "" }, team_num =0, analysis_cycle ="", begin_date =0, end_date =0, '
                          'holding_adjust_fre =0, factor_direct =0, attenuation_cycle =0, portfolio_way =0, '
                          'industry_class ="", signal_list =[]',
    "PyFactorValue": 'market_code =PyMarketCode { market: "", code: "" }, values =[]',
    "PyPerformanceBaseInfo": 'id =0, name =""',
}


@pytest.mark.parametrize("name", NEW_STR)
def test_new_records(tn, name):
    cls = getattr(tn, name)
    assert str(cls()) == NEW_STR[name]
    assert cls.__text_signature__ == "()"
    with pytest.raises(TypeError):
        cls(1)


def test_nested_and_list_fields_are_copies(tn):
    p = tn.PyFactorTaskParams()
    p.benchmark.code = "lost"
    assert p.benchmark.code == ""
    m = tn.PyMarketCode()
    m.code = "kept"
    p.benchmark = m
    m.code = "changed"
    assert p.benchmark.code == "kept"
    p.signal_list.append(1)
    assert p.signal_list == []
    p.signal_list = (1, 2)
    assert p.signal_list == [1, 2] and type(p.signal_list) is list
    for bad in ("12", [1.5], [2**31]):
        with pytest.raises((TypeError, OverflowError)):
            p.signal_list = bad
        assert p.signal_list == [1, 2]
    with pytest.raises(TypeError):
        p.benchmark = tn.PyFactorValue()
    v = tn.PyFactorValue()
    v.values = [1, 2.5]
    assert v.values == [1.0, 2.5] and str(v).endswith("values =[1.0, 2.5]")
    v.market_code.market = "sse"
    assert v.to_dict() == {"market_code": {"market": "", "code": ""}, "values": [1.0, 2.5]}


def test_account_info_setters(tn):
    a = tn.PyAccountInfo()
    with pytest.raises(TypeError, match="argument 'value'"):
        a.cost_fee_stock = None
    a.multiple = 2
    assert a.multiple == 2.0 and type(a.multiple) is float
    for bad in (-1, 2**32):
        with pytest.raises(OverflowError):
            a.fre_num = bad
    a.fre_num = 2**32 - 1
    a.fq = -1
    a.frequency = 9
    assert (a.fre_num, a.fq, a.frequency) == (2**32 - 1, -1, 9)
    c = tn.PyTradeCashFlow()
    c.order_id, c.cash_time = -2**63, 2**63 - 1
    assert (c.order_id, c.cash_time) == (-2**63, 2**63 - 1)
    t = tn.PyTargetUpdownInfo()
    t.name = 'a"b\\'
    assert t.name == 'a"b\\' and 'name ="a\\"b\\\\"' in str(t)
