"""Simulated-account functions against the test terminal: the request each one sends
(checked byte for byte against python3-protobuf), the records made of the reply, replies
holding enum values the module does not know, malformed and empty replies, the checks that
fail before anything is sent, and the records' own rules."""
import json
import math
import struct
from dataclasses import dataclass
from typing import Any

import pytest

from terminal import frames, protos
from terminal.peer import error_reply, ok_reply
from test_market_data import (MarketSession, check_setter, each_reports_not_connected, err, refused_before_sending, same,
                              val)

pb = protos.accounts_pb2
SERVICE = "PersonSimAccountService"
U64_MAX = 2**64 - 1

ACCOUNT = dict(id=0, name="", account_type=0, parent_id=0, created_time="", use_risk_expr=False, risk_expr=0.0,
               cash_in=0.0, trade_way=0, status=0, user_id=0)
EQUITY_FIGURES = ["valid_cash", "order_frozen", "total_margin_frozen", "future_margin_frozen",
                  "options_margin_frozen", "static_value", "dynamic_equity", "total_profit", "total_holding_value",
                  "stock_holding_value", "future_holding_value", "options_holding_value", "stock_float_profit",
                  "future_float_profit", "options_float_profit", "future_close_profit", "today_commission_fee"]
EQUITY = dict(id=0, name="", account_type=0, user_id=0, **dict.fromkeys(EQUITY_FIGURES, 0.0))
POSITION_FIGURES_1 = ["yd_position", "position", "long_frozen", "short_frozen", "long_close_order_frozen",
                      "short_close_order_frozen", "long_frozen_amount", "short_frozen_amount", "open_volume",
                      "close_volume", "open_amount", "close_amount", "position_cost", "pre_margin", "use_margin",
                      "frozen_margin", "frozen_cash", "frozen_commission", "cash_in", "commission", "close_profit",
                      "position_profit", "pre_settlement_price", "settlement_price"]
POSITION_FIGURES_2 = ["open_cost", "exchange_margin", "comb_position", "comb_long_frozen", "comb_short_frozen",
                      "close_profit_by_date", "close_profit_by_trade", "today_position", "close_order_frozen",
                      "margin_rate_by_money", "margin_rate_by_volume", "strike_frozen", "strike_frozen_amount",
                      "abandon_frozen", "yd_strike_frozen"]
POSITION = dict(account_id=0, market="", code="", position_dir=0, hedge_flag=0, position_date=0,
                **dict.fromkeys(POSITION_FIGURES_1, 0.0), trading_day=0, settlement_id=0,
                **dict.fromkeys(POSITION_FIGURES_2, 0.0), precision=0, trade_id=0)
ORDER = dict(account_id=0, atm_order_id=0, client_order_id=0, market="", code="", name="", order_act=0, order_ctg=0,
             offset_flag=0, order_time_in_force=0, create_time="", filled_time="", price=0.0, volume=0,
             filled_price=0.0, volume_traded=0, frozen_cash=0.0, frozen_volume=0, order_status=0, order_tag="",
             exchange_notice="")
CHANGE = dict(account_id=0, sys_id=0, client_id=0)
DEFAULTS = {"PyAccount": ACCOUNT, "PyAccountEquityInfo": EQUITY, "PyPosition": POSITION, "PyOrder": ORDER,
            "PyOrderChangeInfo": CHANGE}
# A reply order's absent times read as the time 0 (no mesh host: offset 0).
EPOCH = "1970-01-01 00:00:00"


def rec(cls, **changes):
    values = dict(DEFAULTS[cls])
    for key, value in changes.items():
        assert key in values, key
        values[key] = value
    return {"__class__": cls, **values}


def order_rec(**changes):
    return rec("PyOrder", **{"create_time": EPOCH, "filled_time": EPOCH, **changes})


@pytest.fixture(scope="module")
def session():
    s = MarketSession()
    yield s
    s.close()


def request_of(frame, method):
    header, raw = frame.request()
    assert (header.service, header.version, header.method) == (SERVICE, "0.0.1", method)
    return raw


def query(account_id, order_status=None):
    q = pb.AccountQueryRequest(page=pb.PageRequestMessage(page_num=1, page_size=100000), account_id=account_id,
                               extra_kind_4=1)
    if order_status is not None:
        q.order_status = order_status
    return q


def raw_reply(message_bytes):
    return frames.reply_body(frames.status(0, ""), message_bytes)


def tag(number, wire_type):
    return frames.encode_varint(number << 3 | wire_type)


def f64(number, value):
    return tag(number, 1) + struct.pack("<d", value)


def entry(number, payload):
    return tag(number, 2) + frames.encode_varint(len(payload)) + payload


def varint_field(number, value):
    return tag(number, 0) + frames.encode_varint(value & U64_MAX)


FULL_ACCOUNT = pb.AccountMessage(id=U64_MAX, name="模拟一号", account_type=5, parent_id=12345, created_time="昨天 9点",
                                 use_risk_expr=True, risk_expr=0.5, cash_in=1e6, trade_way=0, status=2, user_id=2**63)
FULL_ACCOUNT_REC = rec("PyAccount", id=-1, name="模拟一号", account_type=5, parent_id=12345, created_time="昨天 9点",
                       use_risk_expr=True, risk_expr=0.5, cash_in=1e6, status=2, user_id=-2**63)
FULL_EQUITY = pb.AccountEquityMessage(id=7, name="e", account_type=3, user_id=9,
                                      **{name: i + 0.5 for i, name in enumerate(EQUITY_FIGURES)})
FULL_EQUITY_REC = rec("PyAccountEquityInfo", id=7, name="e", account_type=3, user_id=9,
                      **{name: i + 0.5 for i, name in enumerate(EQUITY_FIGURES)})
POSITION_VALUES = {name: i + 7.25 for i, name in enumerate(POSITION_FIGURES_1)}
POSITION_VALUES.update({name: -i - 1.5 for i, name in enumerate(POSITION_FIGURES_2)})
FULL_POSITION = pb.PositionMessage(account_id=3, market=8, code="jm2405", position_dir=3, hedge_flag=4,
                                   position_date=20240105, trading_day=20240108, settlement_id=U64_MAX - 1,
                                   precision=2, trade_id=99, **POSITION_VALUES)
FULL_POSITION_REC = rec("PyPosition", account_id=3, market="gfex", code="jm2405", position_dir=3, hedge_flag=4,
                        position_date=20240105, trading_day=20240108, settlement_id=-2, precision=2, trade_id=99,
                        **POSITION_VALUES)
# Every wire field set; 1700000000123 ms is 2023-11-14 22:13:20 UTC.
FULL_ORDER = pb.AccountOrderMessage(
    account_id=5, market=3, code="rb2405", atm_order_id=U64_MAX, client_order_id=2**63, extra_id_6=6, extra_id_8=8,
    extra_text_9="a name", extra_kind_10=5, order_act=2, order_ctg=16, offset_flag=8, extra_kind_14=4,
    order_time_in_force=6, create_time=1700000000123, filled_time=1700000001999, price=3500.5, volume=10.9,
    frozen_cash=1.25, frozen_volume=-10.9, filled_price=3501.0, volume_traded=float("nan"), extra_int_25=-3,
    order_status=4, extra_kind_27=12, order_tag="tag", exchange_notice="通知", extra_flag_30=True)
FULL_ORDER_REC = order_rec(
    account_id=5, atm_order_id=-1, client_order_id=-2**63, market="shfe", code="rb2405", order_act=2, order_ctg=16,
    offset_flag=8, order_time_in_force=6, create_time="2023-11-14 22:13:20", filled_time="2023-11-14 22:13:21",
    price=3500.5, volume=10, filled_price=3501.0, volume_traded=0, frozen_cash=1.25, frozen_volume=-10,
    order_status=4, order_tag="tag", exchange_notice="通知")


@dataclass
class Case:
    name: str
    expr: str
    method: str
    request: Any
    reply: Any
    expected: dict

    def body(self):
        return self.reply if isinstance(self.reply, bytes) else ok_reply(self.reply)


UNKNOWN = "InternalFault"

CASES = [
    Case("accounts", "tn.get_all_account()", "GetAccountInfoByUser", None,
         pb.GetAccountInfoByUserReply(accounts=[FULL_ACCOUNT, pb.AccountMessage(parent_id=0),
                                                pb.AccountMessage(name="x")]),
         val([FULL_ACCOUNT_REC, rec("PyAccount"), rec("PyAccount", name="x")])),
    Case("accounts, fields 5 to 8 are unknown fields",
         "tn.get_all_account()", "GetAccountInfoByUser", None,
         raw_reply(entry(1, varint_field(5, 1) + f64(6, 2.0) + b"\x3a\x00\x40\x01")),
         val([rec("PyAccount")])),
    Case("accounts, empty reply", "tn.get_all_account()", "GetAccountInfoByUser", None,
         pb.GetAccountInfoByUserReply(), val([])),
    Case("accounts, a Status without reply", "tn.get_all_account()", "GetAccountInfoByUser", None,
         frames.reply_body(frames.status(0, "")), val([])),
    Case("account with trade way 1 fails the whole list", "tn.get_all_account()", "GetAccountInfoByUser", None,
         pb.GetAccountInfoByUserReply(accounts=[FULL_ACCOUNT, pb.AccountMessage(trade_way=1)]),
         err(UNKNOWN, "AccountMessage.trade_way holds an unknown value (known: 0 to 0)")),
    Case("account type 6", "tn.get_all_account()", "GetAccountInfoByUser", None,
         pb.GetAccountInfoByUserReply(accounts=[pb.AccountMessage(account_type=6)]),
         err(UNKNOWN, "AccountMessage.account_type holds an unknown value (known: 0 to 5)")),
    # A 32-bit field read from a wider varint fails to decode; it is never cut to 0.
    Case("account type 2^32 fails to decode", "tn.get_all_account()", "GetAccountInfoByUser", None,
         raw_reply(entry(1, varint_field(3, 2**32))), err("ValueError", None)),
    Case("account status -1", "tn.get_all_account()", "GetAccountInfoByUser", None,
         pb.GetAccountInfoByUserReply(accounts=[pb.AccountMessage(status=-1)]),
         err(UNKNOWN, "AccountMessage.status holds an unknown value (known: 0 to 2)")),
    Case("equity", "tn.get_account_equity(7)", "GetAccountEquity", pb.GetAccountEquityRequest(account_id=7),
         FULL_EQUITY, val(FULL_EQUITY_REC)),
    Case("equity of account 0 sends an empty request", "tn.get_account_equity(0)", "GetAccountEquity",
         pb.GetAccountEquityRequest(), pb.AccountEquityMessage(), val(rec("PyAccountEquityInfo"))),
    Case("equity of account -1", "tn.get_account_equity(-1)", "GetAccountEquity",
         pb.GetAccountEquityRequest(account_id=U64_MAX), frames.reply_body(frames.status(0, "")),
         val(rec("PyAccountEquityInfo"))),
    Case("equity with account type 200", "tn.get_account_equity(1)", "GetAccountEquity",
         pb.GetAccountEquityRequest(account_id=1), pb.AccountEquityMessage(account_type=200),
         err(UNKNOWN, "AccountEquityMessage.account_type holds an unknown value (known: 0 to 5)")),
    Case("positions", "tn.get_account_position(7)", "GetAccountPosition", query(7, 0),
         pb.GetAccountPositionReply(page=pb.PageReplyMessage(page_num=1, page_size=2, page_extra=3),
                                    positions=[FULL_POSITION, pb.PositionMessage(market=0, code="x")]),
         val([FULL_POSITION_REC, rec("PyPosition", code="x")])),
    Case("positions, empty reply", "tn.get_account_position(-5)", "GetAccountPosition", query(2**64 - 5, 0),
         pb.GetAccountPositionReply(), val([])),
    Case("position with market 10 is no nyse", "tn.get_account_position(7)", "GetAccountPosition", query(7, 0),
         pb.GetAccountPositionReply(positions=[pb.PositionMessage(market=1), pb.PositionMessage(market=10)]),
         err(UNKNOWN, "PositionMessage.market holds an unknown value (known: 0 to 8)")),
    Case("position with market 9", "tn.get_account_position(7)", "GetAccountPosition", query(7, 0),
         pb.GetAccountPositionReply(positions=[pb.PositionMessage(market=9)]),
         err(UNKNOWN, "PositionMessage.market holds an unknown value (known: 0 to 8)")),
    Case("position with direction 4", "tn.get_account_position(7)", "GetAccountPosition", query(7, 0),
         pb.GetAccountPositionReply(positions=[pb.PositionMessage(position_dir=4)]),
         err(UNKNOWN, "PositionMessage.position_dir holds an unknown value (known: 0 to 3)")),
    Case("position with hedge flag 5", "tn.get_account_position(7)", "GetAccountPosition", query(7, 0),
         pb.GetAccountPositionReply(positions=[pb.PositionMessage(hedge_flag=5)]),
         err(UNKNOWN, "PositionMessage.hedge_flag holds an unknown value (known: 0 to 4)")),
    Case("an unset market replaced by a later occurrence", "tn.get_account_position(7)", "GetAccountPosition",
         query(7, 0), raw_reply(b"\x12\x04\x10\x0a\x10\x02"), val([rec("PyPosition", market="sse")])),
    Case("orders by status", "tn.get_account_order(7, 1)", "GetAccountOrder", query(7, 1),
         pb.GetAccountOrderReply(orders=[FULL_ORDER, pb.AccountOrderMessage()]),
         val([FULL_ORDER_REC, order_rec()])),
    Case("orders with status 0", "tn.get_account_order(7, 0)", "GetAccountOrder", query(7, 0),
         pb.GetAccountOrderReply(), val([])),
    Case("orders with status 5: none asked for", "tn.get_account_order(7, 5)", "GetAccountOrder", query(7),
         pb.GetAccountOrderReply(), val([])),
    Case("orders with status -1: none asked for", "tn.get_account_order(7, -1)", "GetAccountOrder", query(7),
         pb.GetAccountOrderReply(), val([])),
    Case("order whose fields 7 and 18 are unknown", "tn.get_account_order(0, 2)", "GetAccountOrder",
         pb.AccountQueryRequest(page=pb.PageRequestMessage(page_num=1, page_size=100000), order_status=2,
                                extra_kind_4=1),
         raw_reply(entry(2, b"\x38\x05" + tag(18, 0) + b"\x07" + f64(21, 2.0))),
         val([order_rec(frozen_cash=2.0)])),
    Case("order with order category 17", "tn.get_account_order(7, 1)", "GetAccountOrder", query(7, 1),
         pb.GetAccountOrderReply(orders=[pb.AccountOrderMessage(order_ctg=17)]),
         err(UNKNOWN, "AccountOrderMessage.order_ctg holds an unknown value (known: 0 to 16)")),
    Case("order with time in force 7", "tn.get_account_order(7, 1)", "GetAccountOrder", query(7, 1),
         pb.GetAccountOrderReply(orders=[pb.AccountOrderMessage(order_time_in_force=7)]),
         err(UNKNOWN, "AccountOrderMessage.order_time_in_force holds an unknown value (known: 0 to 6)")),
    Case("order with market 11", "tn.get_order_by_id(1, 2)", "GetSingleOrder",
         pb.GetSingleOrderRequest(account_id=1, order_id=2),
         pb.GetSingleOrderReply(order=pb.AccountOrderMessage(market=11)),
         err(UNKNOWN, "AccountOrderMessage.market holds an unknown value (known: 0 to 8)")),
    Case("orders whose unread enums are out of range stay", "tn.get_account_order(7, 1)", "GetAccountOrder",
         query(7, 1),
         pb.GetAccountOrderReply(orders=[pb.AccountOrderMessage(extra_kind_10=6, extra_kind_14=-1, extra_kind_27=13)]),
         val([order_rec()])),
    Case("single order", "tn.get_order_by_id(5, 300)", "GetSingleOrder",
         pb.GetSingleOrderRequest(account_id=5, order_id=300), pb.GetSingleOrderReply(order=FULL_ORDER),
         val(FULL_ORDER_REC)),
    # Times are floored to their second, before 1970 too: -1 ms is the last second of 1969.
    Case("single order a millisecond before 1970", "tn.get_order_by_id(5, 301)", "GetSingleOrder",
         pb.GetSingleOrderRequest(account_id=5, order_id=301),
         pb.GetSingleOrderReply(order=pb.AccountOrderMessage(create_time=U64_MAX, filled_time=U64_MAX - 1000)),
         val(order_rec(create_time="1969-12-31 23:59:59", filled_time="1969-12-31 23:59:58"))),
    Case("single order absent", "tn.get_order_by_id(0, 5)", "GetSingleOrder",
         pb.GetSingleOrderRequest(order_id=5), pb.GetSingleOrderReply(), val(None)),
    Case("single order: a second occurrence replaces the first",
         "tn.get_order_by_id(5, 0)", "GetSingleOrder", pb.GetSingleOrderRequest(account_id=5),
         raw_reply(b"\x0a\x04\x08\x01\x1a\x00" + b"\x0a\x02" + b"\x20\x09"),
         val(order_rec(atm_order_id=9))),
    Case("insert order", 'tn.insert_order(7, "shfe.rb2405", 3500.0, 2, 0, 0, 0)', "InsertOrder",
         pb.AccountOrderMessage(account_id=7, market=3, code="rb2405", extra_kind_10=1, order_act=0, order_ctg=0,
                                offset_flag=0, extra_kind_14=0, order_time_in_force=4, price=3500.0, volume=2.0,
                                order_status=2, extra_kind_27=0),
         pb.InsertOrderReply(new_order_id=U64_MAX), val(-1)),
    Case("insert order: unset codes, a market beyond GFEX, fractional volume",
         'tn.insert_order(-1, "NYSE.IBM", float("nan"), 0.5, 3, -1, 9)', "InsertOrder",
         pb.AccountOrderMessage(account_id=U64_MAX, code="IBM", extra_kind_10=1, extra_kind_14=0,
                                order_time_in_force=4, price=float("nan"), volume=0.5, order_status=2,
                                extra_kind_27=0),
         pb.InsertOrderReply(new_order_id=42), val(42)),
    Case("insert order refused", 'tn.insert_order(1, "SZSE.000001", 1.0, 1.0, 2, 16, 8)', "InsertOrder",
         pb.AccountOrderMessage(account_id=1, market=1, code="000001", extra_kind_10=1, order_act=2, order_ctg=16,
                                offset_flag=8, extra_kind_14=0, order_time_in_force=4, price=1.0, volume=1.0,
                                order_status=2, extra_kind_27=0),
         error_reply(3, "资金不足"), err("ValueError", "资金不足")),
    Case("cancel order", "tn.cancel_order(1, 300)", "CancelOrder", pb.CancelOrderRequest(account_id=1, order_id=300),
         # Whatever follows a success Status is not read.
         frames.reply_body(frames.status(0, "")) + b"\xff\xff", val(None)),
    Case("cancel order refused", "tn.cancel_order(0, 0)", "CancelOrder", pb.CancelOrderRequest(),
         error_reply(1, "无此委托"), err("ValueError", "无此委托")),
    # Malformed replies: never a shorter list.
    Case("reply cut inside the second position", "tn.get_account_position(7)", "GetAccountPosition", query(7, 0),
         raw_reply(b"\x12\x02\x08\x01" + b"\x12\x09\x08\x02\x1a\x04ab"),
         err("ValueError", "length runs past the end of the message")),
    Case("order with a wire-type-7 tag", "tn.get_account_order(7, 1)", "GetAccountOrder", query(7, 1),
         raw_reply(b"\x12\x02\x08\x01\x12\x01\x0f"), err("ValueError", "消息格式出错")),
    Case("equity with a cut double", "tn.get_account_equity(7)", "GetAccountEquity",
         pb.GetAccountEquityRequest(account_id=7), raw_reply(b"\x29\x00\x00"), err("ValueError", None)),
]


@pytest.mark.parametrize("case", CASES, ids=lambda c: c.name)
def test_request_and_records(session, case):
    outcome, sent = session.call(case.expr, case.method, case.body())
    assert len(sent) == 1, [f.method for f in sent]
    raw = request_of(sent[0], case.method)
    if case.request is None:
        assert raw == b""
    else:
        assert type(case.request).FromString(raw) == case.request or math.isnan(case.request.price)
        assert raw == case.request.SerializeToString()
    if case.expected.get("text", "") is None:
        assert outcome["error"] == case.expected["error"] and outcome["text"], outcome
    else:
        same(outcome, case.expected)


def field_numbers(raw):
    return [number for number, _ in frames.wire_fields(raw)]


def test_insert_order_sends_fifty_bytes_in_field_order(session):
    outcome, sent = session.call('tn.insert_order(5, "SZSE.000001", 10.5, 100, 0, 1, 0)', "InsertOrder",
                                 ok_reply(pb.InsertOrderReply(new_order_id=2**63)))
    assert outcome == val(-2**63)
    raw = request_of(sent[0], "InsertOrder")
    assert len(raw) == 50
    assert field_numbers(raw) == [1, 2, 3, 10, 11, 12, 13, 14, 15, 19, 20, 26, 27]
    assert pb.AccountOrderMessage.FromString(raw) == pb.AccountOrderMessage(
        account_id=5, market=1, code="000001", extra_kind_10=1, order_act=0, order_ctg=1, offset_flag=0,
        extra_kind_14=0, order_time_in_force=4, price=10.5, volume=100.0, order_status=2, extra_kind_27=0)
    # The header: 45 bytes naming the service, the version and the method.
    assert sent[0].body[:2] == b"\x08\x2d" and len(sent[0].body) == 47 + 50


# The order's market table: the texts of codes 1 to 8 are sent as their code, NASDAQ, NYSE,
# AMEX and INDX (9 to 12) leave field 2 out, and a text no table knows is sent as 0.
ORDER_MARKETS = [(text, code if code < 9 else None) for code, text in enumerate(
    ["", "SZSE", "SSE", "SHFE", "DCE", "CZCE", "CFFEX", "INE", "GFEX", "NASDAQ", "NYSE", "AMEX", "INDX"])
    if code] + [("BOGUS", 0), ("", 0), ("INDX ", 0), ("XSHG", 0)]
ORDER_MARKET_CASES = [(text, expected) for market, expected in ORDER_MARKETS
                      for text in dict.fromkeys([market, market.lower(), market.capitalize()])]


@pytest.mark.parametrize("text,market", ORDER_MARKET_CASES, ids=[repr(t) for t, _ in ORDER_MARKET_CASES])
def test_insert_order_market_comes_from_the_order_table(session, text, market):
    outcome, sent = session.call(f'tn.insert_order(5, "{text}.000300", 1.5, 3, 0, 0, 0)', "InsertOrder",
                                 ok_reply(pb.InsertOrderReply(new_order_id=8)))
    assert outcome == val(8)
    raw = request_of(sent[0], "InsertOrder")
    expected = pb.AccountOrderMessage(
        account_id=5, code="000300", extra_kind_10=1, order_act=0, order_ctg=0, offset_flag=0, extra_kind_14=0,
        order_time_in_force=4, price=1.5, volume=3.0, order_status=2, extra_kind_27=0)
    if market is not None:
        expected.market = market
    assert raw == expected.SerializeToString()
    assert pb.AccountOrderMessage.FromString(raw).HasField("market") == (market is not None)


@pytest.mark.parametrize("function", ["get_account_position(7)", "get_account_order(7, 0)"])
def test_queries_send_page_one_of_100000(session, function):
    method = "GetAccountPosition" if "position" in function else "GetAccountOrder"
    reply = pb.GetAccountPositionReply() if "position" in function else pb.GetAccountOrderReply()
    _, sent = session.call("tn." + function, method, ok_reply(reply))
    assert request_of(sent[0], method) == bytes.fromhex("0a06080110a08d06100718002001")


def test_all_accounts_frame_is_the_header_alone(session):
    _, sent = session.call("tn.get_all_account()", "GetAccountInfoByUser", ok_reply(pb.GetAccountInfoByUserReply()))
    assert len(sent[0].body) == 56 and sent[0].body[:2] == b"\x08\x36"


def test_order_volumes_and_attribute_order(session):
    """Each wire double lands on its own attribute, whatever the attribute order."""
    order = pb.AccountOrderMessage(frozen_cash=21.5, frozen_volume=-10.9, filled_price=23.5,
                                   volume_traded=float("nan"), volume=1e300, price=19.5)
    outcome, _ = session.call("tn.get_order_by_id(1, 1)", "GetSingleOrder",
                              ok_reply(pb.GetSingleOrderReply(order=order)))
    same(outcome, val(order_rec(price=19.5, volume=2**63 - 1, filled_price=23.5, volume_traded=0, frozen_cash=21.5,
                                frozen_volume=-10)))
    outcome, _ = session.call("tn.get_order_by_id(1, 1)", "GetSingleOrder",
                              ok_reply(pb.GetSingleOrderReply(order=pb.AccountOrderMessage(
                                  volume=-1e19, volume_traded=2.9, frozen_volume=-0.0))))
    same(outcome, val(order_rec(volume=-2**63, volume_traded=2, frozen_volume=0)))


NOT_SENT = [
    ('tn.insert_order(5, "SZSE000001", 10.5, 100, 0, 1, 0)', "InternalFault"),
    ('tn.insert_order(5, 1, 10.5, 100, 0, 1, 0)', "TypeError"),
    ('tn.insert_order(5, "SZSE.000001", "10.5", 100, 0, 1, 0)', "TypeError"),
    ('tn.insert_order(5, "SZSE.000001", 10.5, 100, 2**31, 1, 0)', "OverflowError"),
    ('tn.get_account_order(7, 2**31)', "OverflowError"),
    ('tn.get_account_equity(2**63)', "OverflowError"),
    ('tn.cancel_order(1, 1.5)', "TypeError"),
    ('tn.get_order_by_id(1)', "TypeError"),
    ('tn.get_all_account(1)', "TypeError"),
]


@pytest.mark.parametrize("expr,kind", NOT_SENT, ids=[n[0] for n in NOT_SENT])
def test_checks_send_nothing(session, expr, kind):
    refused_before_sending(session, expr, kind)


def test_every_function_without_terminal_reports_not_connected():
    calls = ["get_all_account()", "get_account_equity(1)", "get_account_position(1)",
             'insert_order(1, "SZSE.000001", 1.0, 1.0, 0, 0, 0)', "cancel_order(1, 2)", "get_order_by_id(1, 2)",
             "get_account_order(1, 0)"]
    each_reports_not_connected(calls)


# --- The records themselves ------------------------------------------------------------------

@pytest.fixture(scope="module")
def tn():
    import tavrix_native
    return tavrix_native


def test_order_change_class_is_no_module_attribute(tn, session):
    # PyOrder is added with the task group; the order-change record is only ever a result.
    assert hasattr(tn, "PyOrder") and not hasattr(tn, "PyOrderChangeInfo")
    outcome, _ = session.call("(lambda o: [type(o).__name__, str(type(o)())])(tn.get_order_by_id(1, 1))",
                              "GetSingleOrder", ok_reply(pb.GetSingleOrderReply(order=pb.AccountOrderMessage())))
    assert outcome == val(["PyOrder", 'account_id =0, atm_order_id =0, client_order_id =0, market ="", code ="", '
                                      'name ="", order_act =0, order_ctg =0, offset_flag =0, order_time_in_force =0, '
                                      'create_time ="", filled_time ="", price =0.0, volume =0, filled_price =0.0, '
                                      'volume_traded =0, frozen_cash =0.0, frozen_volume =0, order_status =0, '
                                      'order_tag ="", exchange_notice =""'])


def test_order_record_shows_the_fields_of_its_message(session):
    """PyOrder against the .proto, as test_record_tables does for the module's classes."""
    from test_record_tables import test_record_shows_the_fields_of_its_message as check
    outcome, _ = session.call("list(tn.get_order_by_id(1, 1).to_dict())", "GetSingleOrder",
                              ok_reply(pb.GetSingleOrderReply(order=pb.AccountOrderMessage())))

    class Shown:
        def to_dict(self):
            return dict.fromkeys(outcome["value"])

    check(lambda: Shown(), pb.AccountOrderMessage,
          {"extra_id_6", "extra_id_8", "extra_text_9", "extra_kind_10", "extra_kind_14", "extra_int_25",
           "extra_kind_27", "extra_flag_30"}, {"name"})


NEW_RECORD_STR = {
    "PyAccount": 'id =0, name ="", account_type =0, parent_id =0, created_time ="", use_risk_expr =false, '
                 'risk_expr =0.0, cash_in =0.0, trade_way =0, status =0, user_id =0',
    "PyAccountEquityInfo": 'id =0, name ="", account_type =0, user_id =0, '
                           + ", ".join(f"{n} =0.0" for n in EQUITY_FIGURES),
    "PyPosition": 'account_id =0, market ="", code ="", position_dir =0, hedge_flag =0, position_date =0, '
                  + ", ".join(f"{n} =0.0" for n in POSITION_FIGURES_1) + ", trading_day =0, settlement_id =0, "
                  + ", ".join(f"{n} =0.0" for n in POSITION_FIGURES_2) + ", precision =0, trade_id =0",
}


@pytest.mark.parametrize("name", sorted(NEW_RECORD_STR))
def test_new_records(tn, name):
    record = getattr(tn, name)()
    assert str(record) == NEW_RECORD_STR[name]
    same(record.to_dict(), DEFAULTS[name])
    assert [n for n in vars(type(record)) if not n.startswith("__") and n != "to_dict"] == list(DEFAULTS[name])


SETTERS = [
    ("PyAccount", "use_risk_expr", True, True),
    ("PyAccount", "use_risk_expr", 1, TypeError),
    ("PyAccount", "risk_expr", 2, 2.0),
    ("PyAccount", "id", -2**63, -2**63),
    ("PyAccount", "parent_id", 2**63, OverflowError),
    ("PyAccount", "trade_way", 7, 7),
    ("PyAccountEquityInfo", "valid_cash", 1e16, 1e16),
    ("PyPosition", "position", 5, 5.0),
    ("PyPosition", "hedge_flag", 2**31, OverflowError),
]


@pytest.mark.parametrize("name,attribute,value,expected", SETTERS,
                         ids=[f"{c}.{a}={v!r}" for c, a, v, _ in SETTERS])
def test_setters(tn, name, attribute, value, expected):
    check_setter(tn, name, attribute, value, expected)


def test_figures_print_in_their_debug_form(tn):
    equity = tn.PyAccountEquityInfo()
    equity.valid_cash = 1e16
    equity.order_frozen = 1e15
    assert ", valid_cash =1e16, order_frozen =1000000000000000.0, " in str(equity)
    account = tn.PyAccount()
    account.name = 'a"b\\'
    assert 'name ="a\\"b\\\\"' in str(account) and account.to_dict()["name"] == 'a"b\\'
