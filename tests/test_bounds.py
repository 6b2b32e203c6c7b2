"""Every clamp and code range of the module functions, at both edges: for each, the value
just inside and just outside at each end, and what the request then carries (the field's
value, or no field) or the check that refuses it. One table over all of them, so a bound
moved by one shows as the row at that edge."""
from dataclasses import dataclass
from typing import Any

import pytest

from terminal import protos
from terminal.frames import wire_fields
from terminal.peer import ok_reply
from test_market_data import MarketSession
from test_tasks import factor_value

pb = protos.market_pb2
apb = protos.accounts_pb2
tpb = protos.task_pb2
ABSENT = "no field"


@dataclass
class Bound:
    name: str
    call: str        # the call with {v} for the value at the bound
    method: str
    reply: bytes
    number: int      # the request field the value lands in
    edges: list      # (value, the field's value | ABSENT | ("ErrorType", "text"))
    inner: Any = None  # the field of a nested message (number of the outer field, index) holding `number`


KDATA = 'tn.get_kdata(["SZSE.000001"], "day", {fre_num}, "", "", {fq}, False, False)'
ORDER = 'tn.insert_order(5, "SZSE.000001", 10.5, 100.0, {act}, {ctg}, {flag})'
KDATA_REPLY = ok_reply(pb.GetKdataReply())
ORDER_REPLY = ok_reply(apb.InsertOrderReply())
FQ_TEXT = ("ValueError", "fq 值错误！")
OVERFLOW = ("OverflowError", None)
TASK = 'tn.create_strategy_task(1, "s", {v}, 1, 20240101, 20240131)'

BOUNDS = [
    Bound("get_kdata fq", KDATA.format(fre_num=1, fq="{v}"), "GetKdata", KDATA_REPLY, 6,
          [(-1, FQ_TEXT), (0, 0), (2, 2), (3, FQ_TEXT)]),
    Bound("get_kdata fre_num", KDATA.format(fre_num="{v}", fq=0), "GetKdata", KDATA_REPLY, 7,
          [(0, ("ValueError", "fre_num 必须大于 0")), (1, 1), (2**31 - 1, 2**31 - 1), (2**31, OVERFLOW)]),
    Bound("get_tick fq", 'tn.get_tick("SZSE.000001", "", 1, {v})', "GetTickData", ok_reply(pb.GetTickDataReply()), 2,
          [(-1, ABSENT), (0, 0), (2, 2), (3, ABSENT)]),
    Bound("get_tick datetime", 'tn.get_tick("SZSE.000001", "", {v}, 0)', "GetTickData",
          ok_reply(pb.GetTickDataReply()), 4, [(0, ("ValueError", "请传入正确的日期")), (1, 1)]),
    Bound("get_trading_time fre_num", 'tn.get_trading_time(["SZSE.000001"], "min", {v}, "2024-01-02", "")',
          "GetTradingTime", ok_reply(pb.GetTradingTimeReply()), 5,
          [(-1, OVERFLOW), (0, ("ValueError", "参数 fre_num 无效, 应大于 0")), (1, 1), (2**32 - 1, 2**32 - 1),
           (2**32, ("OverflowError", "out of range integral type conversion attempted"))]),
    Bound("get_history_instrument fre_num", 'tn.get_history_instrument(["SZSE.000001"], "day", {v}, "", "")',
          "GetHistoryInstrument", ok_reply(b""), 7,
          [(-1, OVERFLOW), (0, ABSENT), (1, 1), (2**32 - 1, 2**32 - 1),
           (2**32, ("OverflowError", "out of range integral type conversion attempted"))]),
    Bound("insert_order order_act", ORDER.format(act="{v}", ctg=0, flag=0), "InsertOrder", ORDER_REPLY, 11,
          [(-1, ABSENT), (0, 0), (2, 2), (3, ABSENT)]),
    Bound("insert_order order_ctg", ORDER.format(act=0, ctg="{v}", flag=0), "InsertOrder", ORDER_REPLY, 12,
          [(-1, ABSENT), (0, 0), (16, 16), (17, ABSENT)]),
    Bound("insert_order offset_flag", ORDER.format(act=0, ctg=0, flag="{v}"), "InsertOrder", ORDER_REPLY, 13,
          [(-1, ABSENT), (0, 0), (8, 8), (9, ABSENT)]),
    Bound("get_account_order order_status", "tn.get_account_order(5, {v})", "GetAccountOrder",
          ok_reply(apb.GetAccountOrderReply()), 3, [(-1, ABSENT), (0, 0), (4, 4), (5, ABSENT)]),
    # A period code of 0 to 7 goes out as it is; any other as 0, which is not written.
    Bound("create_strategy_task frequency", TASK, "CreateTask", ok_reply(tpb.TaskStatusEntryMessage(id=3)), 5,
          [(-1, ABSENT), (0, ABSENT), (1, 1), (7, 7), (8, ABSENT)]),
    # A factor value's market: 1 SZSE to 8 GFEX are written, NASDAQ (9) to AMEX (11) are
    # unset; a text the market table does not know (INDX among them) is 0, and written.
    Bound("save_custom_value market", 'tn.save_custom_value(1, [20240102], [' + factor_value("{v}", "C", [1.5]) + '])',
          "SaveLocalValue", ok_reply(), 1,
          [("SZSE", 1), ("GFEX", 8), ("NASDAQ", ABSENT), ("AMEX", ABSENT), ("INDX", 0)], inner=(2, 0)),
]
EDGES = [(bound, value, expected) for bound in BOUNDS for value, expected in bound.edges]


@pytest.fixture(scope="module")
def session():
    s = MarketSession()
    yield s
    s.close()


def field_of(raw, number):
    values = [value for n, value in wire_fields(raw) if n == number]
    assert len(values) <= 1, values
    return values[0] if values else ABSENT


@pytest.mark.parametrize("bound, value, expected", EDGES, ids=[f"{b.name} {v!r}" for b, v, _ in EDGES])
def test_each_bound_at_both_edges(session, bound, value, expected):
    outcome, sent = session.call(bound.call.replace("{v}", str(value)), bound.method, bound.reply)
    if isinstance(expected, tuple):
        kind, text = expected
        assert outcome.get("error") == kind, outcome
        if text is not None:
            assert outcome["text"] == text
        assert sent == []
        return
    assert "value" in outcome, outcome
    assert len(sent) == 1
    header, raw = sent[0].request()
    assert header.method == bound.method
    if bound.inner is not None:
        outer, index = bound.inner
        raw = [v for n, v in wire_fields(raw) if n == outer][index]
    got = field_of(raw, bound.number)
    if isinstance(got, int) and got >= 2**63:
        got -= 2**64
    assert got == expected
