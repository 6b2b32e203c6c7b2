"""Financial statements against the test terminal: the request bs_pit, cf_pit and ins_pit
send (checked against python3-protobuf and field by field), every wire field landing on its
attribute, single-precision items, fields skipped and malformed replies failing whole, and
the checks that send nothing. The statements .proto is the independent list of the fields."""
import json
import math
import struct

import pytest

from terminal import frames, protos
from terminal.peer import ok_reply
from test_market_data import MarketSession, err, refused_before_sending, same, val, wire_fields

st = protos.load("statements")
SERVICE_REQUEST = frames.FrameKind.SERVICE_REQUEST

# function, method, class name, record message, reply message
KINDS = [
    ("bs_pit", "GetBsData", "PyFMTBS", st.FmtBsRecord, st.FmtBsReply),
    ("cf_pit", "GetCfData", "PyFMTCF", st.FmtCfRecord, st.FmtCfReply),
    ("ins_pit", "GetInsData", "PyFMTINS", st.FmtInsRecord, st.FmtInsReply),
]
BY_FUNCTION = {k[0]: k for k in KINDS}


@pytest.fixture(scope="module")
def session():
    s = MarketSession()
    yield s
    s.close()


def names_of(message):
    return [f.name for f in message.DESCRIPTOR.fields]


def rec(function, **changes):
    """The rendered record of a function's class: the defaults in field order, with changes."""
    _, _, cls, message, _ = BY_FUNCTION[function]
    values = {name: ("" if i < 3 else 0 if i == 3 else 0.0) for i, name in enumerate(names_of(message))}
    for key, value in changes.items():
        assert key in values, key
        values[key] = value
    return {"__class__": cls, **values}


def tag(number, wire_type):
    return frames.encode_varint(number << 3 | wire_type)


def item(number, bits):
    """Field `number` as fixed32 holding the given bits."""
    return tag(number, 5) + struct.pack("<I", bits)


def f32(value):
    return struct.unpack("<I", struct.pack("<f", value))[0]


def text(number, data):
    return tag(number, 2) + frames.encode_varint(len(data)) + data


def reply_of(*records):
    """Reply bytes: each record (raw bytes) as one field 1."""
    return b"".join(text(1, r) for r in records)


def statement_request(frame, method):
    header, raw = frame.request()
    assert (header.service, header.version, header.method) == ("FmtDataFetcher", "0.0.1", method)
    return raw


# --- Requests ---------------------------------------------------------------------------------


def test_request_fields_in_order(session):
    outcome, sent = session.call('len(tn.bs_pit(["SSE.600000", ""], "2023q1", "2023Q4", "2024-01-05"))',
                                 "GetBsData", ok_reply(st.FmtBsReply()))
    assert outcome == val(0)
    raw = statement_request(sent[0], "GetBsData")
    assert wire_fields(raw) == [(1, b"SSE.600000"), (1, b""), (2, 202301), (3, 202304), (4, 20240105)]
    assert raw == st.FmtDataRequest(order_book_ids=["SSE.600000", ""], start_quarter=202301, end_quarter=202304,
                                    publish_date=20240105).SerializeToString()

    outcome, sent = session.call('tn.ins_pit(["x"], "+2023q+1", "-1q1", "")', "GetInsData",
                                 ok_reply(st.FmtInsReply()))
    assert outcome == val([])
    raw = statement_request(sent[0], "GetInsData")
    # -99 sign-extended: a ten-byte varint; no field 4.
    assert raw == b"\x0a\x01x\x10" + frames.encode_varint(202301) + b"\x18" + frames.encode_varint(-99)
    assert len(frames.encode_varint(-99)) == 10
    assert st.FmtDataRequest.FromString(raw) == st.FmtDataRequest(order_book_ids=["x"], start_quarter=202301,
                                                                  end_quarter=-99)


# (arguments, request) for all three functions: the same request, only the method differs.
REQUESTS = [
    ('[], "", "", ""', st.FmtDataRequest()),
    ('("a",), "2023q01", "2023Q5", ""', st.FmtDataRequest(order_book_ids=["a"], start_quarter=202301,
                                                           end_quarter=202305)),
    ('["SSE.600000", "szse.000001"], "2023q0", "2023q-1", "2000-02-29"',
     st.FmtDataRequest(order_book_ids=["SSE.600000", "szse.000001"], start_quarter=202300, end_quarter=202299,
                       publish_date=20000229)),
    ('["x" * 200], "0q0", "-2147483648q-2147483648", ""',
     # Worked out in 64 bits, wrapped to 32.
     st.FmtDataRequest(order_book_ids=["x" * 200], end_quarter=(-2147483648 * 101 + 2**31) % 2**32 - 2**31)),
    ('["", ""], "2147483647q7", "", ""',
     st.FmtDataRequest(order_book_ids=["", ""], start_quarter=(2147483647 * 100 + 7 + 2**31) % 2**32 - 2**31)),
]


@pytest.mark.parametrize("arguments,request_message", REQUESTS, ids=[r[0] for r in REQUESTS])
def test_requests(session, arguments, request_message):
    bodies = {}
    for function, method, _, _, reply in KINDS:
        outcome, sent = session.call(f"tn.{function}({arguments})", method, ok_reply(reply()))
        assert outcome == val([])
        assert len(sent) == 1
        raw = statement_request(sent[0], method)
        assert raw == request_message.SerializeToString()
        assert type(request_message).FromString(raw) == request_message
        bodies[method] = sent[0].body
    # The header: 0x08, its size (34, or 35 for GetInsData), then service, version, method.
    for method, body in bodies.items():
        header = (b"\x12\x0eFmtDataFetcher\x1a\x050.0.1\x22" + bytes([len(method)]) + method.encode())
        assert body == b"\x08" + bytes([len(header)]) + header + request_message.SerializeToString()


# Checks that fail before anything is sent: (call, exception, text), the checks in order.
NOT_SENT = [
    ('tn.bs_pit([], "2023", "", "")', "ValueError", "start_quarter 格式出错！"),
    ('tn.bs_pit([], "q1", "", "")', "ValueError", "start_quarter 格式出错！"),
    ('tn.cf_pit([], "2023q1q", "", "")', "ValueError", "start_quarter 格式出错！"),
    ('tn.cf_pit([], "2023 q1", "", "")', "ValueError", "start_quarter 格式出错！"),
    ('tn.ins_pit([], "2023q", "", "")', "ValueError", "start_quarter 格式出错！"),
    ('tn.ins_pit([], "2023q+", "", "")', "ValueError", "start_quarter 格式出错！"),
    ('tn.bs_pit([], "2147483648q1", "", "")', "ValueError", "start_quarter 格式出错！"),
    ('tn.bs_pit([], "2023q1.0", "x", "bad")', "ValueError", "start_quarter 格式出错！"),
    ('tn.bs_pit([], "２０２３q1", "", "")', "ValueError", "start_quarter 格式出错！"),
    ('tn.bs_pit([], "2023q1", "2023x1", "bad")', "ValueError", "end_quarter 格式出错！"),
    ('tn.cf_pit([], "", "--1q1", "")', "ValueError", "end_quarter 格式出错！"),
    ('tn.ins_pit([], "", "", "2024/01/05")', "InternalFault", "2024/01/05 格式错误!"),
    ('tn.bs_pit([], "2023q1", "2023q4", "2024-02-30")', "InternalFault", "2024-02-30 格式错误!"),
    ('tn.bs_pit("SSE.600000", "", "", "")', "TypeError", "argument 'order_book_ids': Can't extract `str` to `Vec`"),
    ('tn.cf_pit([1], "", "", "")', "TypeError", None),
    ('tn.ins_pit([], 202301, "", "")', "TypeError", None),
]


@pytest.mark.parametrize("expr,kind,text", NOT_SENT, ids=[n[0] for n in NOT_SENT])
def test_checks_send_nothing(session, expr, kind, text):
    outcome = refused_before_sending(session, expr, kind, text)
    if kind == "TypeError":
        assert outcome["text"].startswith("argument '")


# --- Records ----------------------------------------------------------------------------------


@pytest.mark.parametrize("kind", KINDS, ids=[k[0] for k in KINDS])
def test_every_field_lands_on_its_attribute(session, kind):
    function, method, cls, message, reply = kind
    names = names_of(message)
    values = {name: float(n) + 0.5 for n, name in enumerate(names, 1) if n > 4}
    full = message(market="sSe", code="600000", quarter="2023q1", info_date=-5, **values)
    outcome, _ = session.call(f"tn.{function}([], '', '', '')", method,
                              ok_reply(reply(records=[full, message(code="second")])))
    same(outcome, val([rec(function, market="sSe", code="600000", quarter="2023q1", info_date=-5, **values),
                       rec(function, code="second")]))
    # The class's keys are the .proto's fields, in order.
    assert list(outcome["value"][0])[1:] == names


# (function, field number, attribute) at the start, the middle and the end of each table, and
# names that look alike: a lone item with the value 2.5 sets that attribute alone.
LANDINGS = [
    ("bs_pit", 5, "financial_asset_held_for_trading"), ("bs_pit", 29, "non_current_liability_due_one_year"),
    ("bs_pit", 60, "interbank_deposits"), ("bs_pit", 118, "deposits_of_interbank"), ("bs_pit", 122, "deposits"),
    ("bs_pit", 131, "deposits_from_interbank"), ("bs_pit", 159, "total_equity_and_liabilities"),
    ("cf_pit", 5, "cash_received_from_sales_of_goods"), ("cf_pit", 40, "cash_paid_for_other_operation_activities"),
    ("cf_pit", 73, "intangible_asset_amortization"),
    ("ins_pit", 5, "revenue"), ("ins_pit", 30, "rnd"), ("ins_pit", 92, "fully_diluted_earnings_per_share"),
]


@pytest.mark.parametrize("function,number,name", LANDINGS, ids=[f"{f}-{n}" for f, n, _ in LANDINGS])
def test_field_lands_on_its_attribute(session, function, number, name):
    _, method, _, message, _ = BY_FUNCTION[function]
    assert names_of(message)[number - 1] == name
    outcome, _ = session.call(f"tn.{function}([], '', '', '')", method,
                              ok_reply(reply_of(item(number, f32(2.5)))))
    same(outcome, val([rec(function, **{name: 2.5})]))


def test_single_precision_items(session):
    expr = ("[[r.non_current_liability_due_one_year, str(r), [repr(v) for v in r.to_dict().values()][4:9],"
            " __import__('math').copysign(1.0, r.client_deposits)] for r in tn.bs_pit([], '', '', '')]")
    record = (item(29, 0x3DCCCCCD) + item(5, 0x7F800000) + item(6, 0xFF800000) + item(7, 0x80000000)
              + item(8, 0x7FC00001) + item(9, 0x00000001))
    outcome, _ = session.call(expr, "GetBsData", ok_reply(reply_of(record)))
    assert "value" in outcome, outcome
    [(value, shown, reprs, sign)] = outcome["value"]
    assert value == 0.10000000149011612
    assert ", non_current_liability_due_one_year =0.1, " in shown
    assert shown.startswith('market ="", code ="", quarter ="", info_date =0, financial_asset_held_for_trading =inf, '
                            "cash_equivalent =-inf, client_deposits =-0.0, bill_receivable =NaN, "
                            "dividend_receivable =1e-45, ")
    assert shown.endswith(", total_equity_and_liabilities =0.0")
    assert reprs == ["inf", "-inf", "-0.0", "nan", repr(struct.unpack("<f", struct.pack("<I", 1))[0])]
    assert sign == -1.0


def test_the_bits_of_a_nan_pass_through(session):
    expr = "[__import__('struct').pack('<f', r.rnd).hex() for r in tn.ins_pit([], '', '', '')]"
    outcome, _ = session.call(expr, "GetInsData", ok_reply(reply_of(item(30, 0x7FC12345))))
    assert outcome == val([struct.pack("<I", 0x7FC12345).hex()])


# Replies that decode, with what they give: fields skipped, repeated, zero-numbered.
DECODED = [
    ("field 27 as a varint, 160 as fixed32, 29 as fixed64: skipped", "bs_pit",
     tag(27, 0) + b"\x05" + item(160, f32(1.0)) + tag(29, 1) + bytes(8) + item(28, f32(3.0)),
     [rec("bs_pit", financial_asset_available_for_sale=3.0)]),
    ("field 74 in a cash-flow record is skipped", "cf_pit", item(74, f32(1.0)) + item(73, f32(2.0)),
     [rec("cf_pit", intangible_asset_amortization=2.0)]),
    ("field 93 in an income record is skipped, field 30 as a varint too", "ins_pit",
     item(93, f32(1.0)) + tag(30, 0) + b"\x01", [rec("ins_pit")]),
    ("a text field as fixed32 is skipped; market keeps its case", "ins_pit",
     item(1, 1) + text(1, b"SSE") + text(2, "六".encode()), [rec("ins_pit", market="SSE", code="六")]),
    ("the same item twice keeps the second; market twice keeps the second text", "bs_pit",
     item(50, f32(1.0)) + text(1, b"a") + item(50, f32(-2.0)) + text(1, b"") + tag(4, 0) + b"\x07",
     [rec("bs_pit", goodwill=-2.0, info_date=7)]),
    ("a record that starts with 00 00 reads as if they were absent", "cf_pit", b"\x00\x00" + item(5, f32(1.5)),
     [rec("cf_pit", cash_received_from_sales_of_goods=1.5)]),
    ("field 0 of every wire type but 3 and 4, in a record", "bs_pit",
     b"\x00\x01\x01" + bytes(8) + b"\x02\x01x" + b"\x05" + bytes(4) + tag(4, 0) + frames.encode_varint(-1),
     [rec("bs_pit", info_date=-1)]),
    ("a record of size 0", "ins_pit", b"", [rec("ins_pit")]),
]


@pytest.mark.parametrize("name,function,record,expected", DECODED, ids=[d[0] for d in DECODED])
def test_replies_that_decode(session, name, function, record, expected):
    _, method, _, _, _ = BY_FUNCTION[function]
    outcome, _ = session.call(f"tn.{function}([], '', '', '')", method, ok_reply(reply_of(record)))
    same(outcome, val(expected))


def test_reply_level_fields_and_empty_replies(session):
    # Field 0 and unknown numbers at the reply level are skipped; records keep their order.
    body = b"\x00\x00" + reply_of(text(2, b"a")) + item(2, 0) + text(1, b"") + reply_of(text(2, b"b"))
    outcome, _ = session.call("tn.cf_pit([], '', '', '')", "GetCfData", ok_reply(body))
    same(outcome, val([rec("cf_pit", code="a"), rec("cf_pit"), rec("cf_pit", code="b")]))
    for function, method, _, _, _ in KINDS:
        # A Status and nothing after it; a reply of size 0.
        for reply in [frames.reply_body(frames.status(0, "")), ok_reply(b"")]:
            outcome, _ = session.call(f"tn.{function}([], '', '', '')", method, reply)
            assert outcome == val([])


# Malformed replies fail whole: never a shorter list. (function, reply bytes, text)
MALFORMED = [
    ("cf_pit", reply_of(item(5, f32(1.0)), text(2, b"x") + b"\x0f"), "消息格式出错"),
    ("bs_pit", reply_of(b"") + b"\x0e", "消息格式出错"),
    ("ins_pit", reply_of(b"\x06"), "消息格式出错"),
    ("bs_pit", reply_of(b"", tag(4, 0) + frames.encode_varint(2**31)), "int32 value out of range"),
    ("cf_pit", reply_of(tag(5, 5) + b"\x01\x02"), "truncated message"),
    ("ins_pit", reply_of(b"") + b"\x0a\x05\x0a", "length runs past the end of the message"),
    ("bs_pit", reply_of(text(3, b"\xc3\x28")), "string is not valid UTF-8"),
    ("cf_pit", reply_of(tag(7, 3) + tag(8, 4)), "field cannot be skipped"),
]


@pytest.mark.parametrize("function,body,text", MALFORMED, ids=[f"{m[0]}-{m[2]}-{i}" for i, m in enumerate(MALFORMED)])
def test_malformed_replies_fail_whole(session, function, body, text):
    _, method, _, _, _ = BY_FUNCTION[function]
    outcome, _ = session.call(f"tn.{function}([], '', '', '')", method, ok_reply(body))
    assert outcome == err("ValueError", text)


def test_a_failed_status_raises_its_text(session):
    outcome, _ = session.call("tn.ins_pit([], '', '', '')", "GetInsData",
                              frames.reply_body(frames.status(5, "没有数据")))
    assert outcome == err("ValueError", "没有数据")


# --- The classes --------------------------------------------------------------------------------


@pytest.fixture(scope="module")
def tn():
    import tavrix_native
    return tavrix_native


def test_new_records(tn):
    for function, _, cls, message, _ in KINDS:
        r = getattr(tn, cls)()
        names = names_of(message)
        assert list(r.to_dict()) == names
        assert [n for n in vars(type(r)) if not n.startswith("__")] == ["to_dict"] + names
        assert r.to_dict() == {k: v for k, v in rec(function).items() if k != "__class__"}
        shown = str(r)
        expected = 'market ="", code ="", quarter ="", info_date =0' + "".join(f", {n} =0.0" for n in names[4:])
        assert shown == expected


def test_item_setters(tn):
    r = tn.PyFMTBS()
    cases = [(0.1, 0.10000000149011612, "0.1"), (1e39, math.inf, "inf"), (-1e39, -math.inf, "-inf"),
             (2**24 + 1, 16777216.0, "16777216.0"), (True, 1.0, "1.0"), (-1.0, -1.0, "-1.0"),
             (1e16, 1.0000000272564224e16, "1e16"), (1e15, 999999986991104.0, "1000000000000000.0"),
             (0.0001, 9.999999747378752e-05, "0.0001"), (0.00001, 9.999999747378752e-06, "1e-5"),
             (-0.0, -0.0, "-0.0")]
    for value, read, shown in cases:
        r.goodwill = value
        assert r.goodwill == read and math.copysign(1, r.goodwill) == math.copysign(1, read)
        assert r.to_dict()["goodwill"] == read
        assert f", goodwill ={shown}, " in str(r)
    r.goodwill = math.nan
    assert math.isnan(r.goodwill) and ", goodwill =NaN, " in str(r)
    # Look-alike names are separate fields.
    r.deferred_income = 1.0
    assert (r.deferred_income, r.deferred_revenue, r.deposits, r.interbank_deposits) == (1.0, 0.0, 0.0, 0.0)


def test_setters_refuse(tn):
    r = tn.PyFMTCF()
    r.refunds_of_taxes = 2.5
    for attribute, value, error, prefixed in [("refunds_of_taxes", "1", TypeError, True),
                                              ("refunds_of_taxes", 2**1024, OverflowError, False),
                                              ("info_date", 2**31, OverflowError, False),
                                              ("info_date", 1.5, TypeError, True),
                                              ("market", 5, TypeError, True)]:
        before = getattr(r, attribute)
        with pytest.raises(error) as info:
            setattr(r, attribute, value)
        assert str(info.value).startswith("argument 'value': ") == prefixed
        assert getattr(r, attribute) == before
    with pytest.raises(TypeError) as info:
        r.market = 5
    assert str(info.value) == "argument 'value': 'int' object cannot be cast as 'str'"
    r.info_date = -2**31
    r.info_date = True
    assert r.info_date == 1
    r.market = 'a\t"中\u3000'
    assert str(r).startswith('market ="a\\t\\"中\\u{3000}", ')
    first, second = r.market, r.market
    assert first == second and first is not second


def test_large_balance_sheet_reply(session):
    count = 10_000
    names = names_of(st.FmtBsRecord)[4:]
    records = [st.FmtBsRecord(market="SSE", code=f"{i:06d}", quarter="2023q4", info_date=20240105,
                              **{n: float(i + k) for k, n in enumerate(names)}) for i in range(count)]
    expr = ("[[len(rs), rs[-1].code, rs[-1].total_equity_and_liabilities, rs[0].goodwill]"
            " for rs in [tn.bs_pit(['SSE'], '2023q1', '2023q4', '')]][0]")
    outcome, _ = session.call(expr, "GetBsData", ok_reply(st.FmtBsReply(records=records)))
    assert outcome == val([count, f"{count - 1:06d}", float(count - 1 + 154), float(names.index("goodwill"))])
    json.dumps(outcome)
