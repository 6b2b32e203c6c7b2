"""Market and reference data functions against the test terminal: the request each one sends
(checked byte for byte against python3-protobuf), the records made of the reply, the checks
that fail before anything is sent, malformed and large replies, and the records' own rules.

One script runs for the whole module: it evaluates one call per line it is given and prints
the outcome as JSON, while the terminal answers with the case's scripted reply. Every other
request is answered with a failure, so a call that should send nothing cannot hang."""
import datetime
import json
import queue
import threading
from dataclasses import dataclass, field
from typing import Any

import pytest

from terminal import frames, protos, sample_answers
from terminal.frames import wire_fields  # noqa: F401 - the request tests of other areas take it from here
from terminal.peer import Terminal, error_reply, ok_reply
from terminal.scenario import ROOT, RunningScenario, run_scenario

pb = protos.market_pb2
SERVICE_REQUEST = frames.FrameKind.SERVICE_REQUEST
UNEXPECTED = "unexpected request"

SCRIPT = """
    import json, sys
    import tavrix_native as tn

    def render(value):
        if isinstance(value, list):
            return [render(v) for v in value]
        if value is None or isinstance(value, (bool, int, float, str, dict)):
            return value
        return {"__class__": type(value).__name__, **value.to_dict()}

    while True:
        line = sys.stdin.readline()
        if not line:
            break
        try:
            out = {"value": render(eval(json.loads(line), {"tn": tn}))}
        except BaseException as error:
            out = {"error": type(error).__name__, "text": str(error)}
        print(json.dumps(out, ensure_ascii=False), flush=True)
"""


class MarketSession:
    """The terminal and the evaluating script, shared by the tests of this file."""

    def __init__(self, script=SCRIPT):
        self.terminal = Terminal().start()
        self.running = RunningScenario(script, self.terminal)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.running.process.stdout:
            self.lines.put(line)
        self.lines.put(None)

    def call(self, expr, method=None, reply=None, timeout=60):
        """(outcome, service request frames sent meanwhile) of one call."""
        before = len(self.terminal.frames_of_kind(SERVICE_REQUEST))
        replies = {SERVICE_REQUEST: error_reply(99, UNEXPECTED)}
        if method is not None:
            replies[method] = reply
        self.terminal.replies = replies
        self.running.process.stdin.write(json.dumps(expr) + "\n")
        self.running.process.stdin.flush()
        line = self.lines.get(timeout=timeout)
        if line is None:
            raise AssertionError(f"the script ended:\n{self.running.stderr_after_end()}")
        self.terminal.check()
        return json.loads(line), self.terminal.frames_of_kind(SERVICE_REQUEST)[before:]

    def close(self):
        process = self.running.process
        process.stdin.close()
        try:
            returncode = process.wait(timeout=20)
        finally:
            self.running.kill()
            self.terminal.close()
        assert returncode == 0, process.stderr.read()


@pytest.fixture(scope="module")
def session():
    s = MarketSession()
    yield s
    s.close()


def mc(market, code=""):
    """A MarketCodeMessage as the module writes it: the market is always set."""
    return pb.MarketCodeMessage(market=market, code=code)


def same(actual, expected):
    """Equal values with equal types and key order (1.0 is not 1, "r#type" keeps its place)."""
    assert actual == expected
    assert json.dumps(actual, ensure_ascii=False) == json.dumps(expected, ensure_ascii=False)


def request_of(frame, method):
    header, raw = frame.request()
    assert (header.service, header.version, header.method) == ("DataFetcher", "0.0.1", method)
    assert frame.kind == SERVICE_REQUEST
    return raw


# --- Expected records ---------------------------------------------------------------------

ZERO_TICK = dict(datetime=0, prev_close=0.0, num_trades=0, volume=0.0, total_turnover=0.0, trading_phase_code="",
                 last=0.0, open=0.0, high=0.0, low=0.0, close=0.0, open_interest=0.0, prev_settlement=0.0,
                 limit_up=0.0, limit_down=0.0, ask=[], bid=[], ask_vol=[], bid_vol=[], settlement=0.0)
MARGIN = ["long_ratio_by_money", "long_ratio_by_volume", "short_ratio_by_money", "short_ratio_by_volume"]
COMMISSION = ["open_ratio_by_money", "open_ratio_by_volume", "close_ratio_by_money", "close_ratio_by_volume",
              "close_today_ratio_by_money", "close_today_ratio_by_volume"]

DEFAULTS = {
    "PyMinOrDayData": dict(datetime=0, open=0.0, high=0.0, low=0.0, close=0.0, volume=0.0, total_turnover=0.0,
                           open_interest=0.0),
    "PyTickData": ZERO_TICK,
    "PyIndexCodeInfo": dict(market="", code="", name="", block_name="", weight=0.0, date=0),
    "PyStockInfo": {"market": "", "code": "", "abbrev_name": "", "name": "", "r#type": "", "listed_date": "",
                    "de_listed_date": "", "round_lot": 0.0},
    "PyFutureInfo": {"market": "", "code": "", "underlying_target": None, "name": "", "r#type": "",
                     "listed_date": "", "de_listed_date": "", "settlement": "", "product": "", "margin_rate": 0.0,
                     "round_lot": 0.0, "multiplier": 0.0, "commission": 0.0, "commission_unit": "",
                     "min_move": 0.0},
    "PyCodeInfo": dict(market="", code="", trading_code=None, name="", short_en="", listed_date="",
                       de_listed_date="", trading_hours=[], contract_multiple=0.0, min_tick=0.0),
    "PyTradingTime": dict(datetime=0, num=0),
    "PyMainContractInfo": dict(order_book_id="", date=0),
    "PyMarketCode": dict(market="", code=""),
    "PyFactorData": dict(dates=[], values=[]),
    "PyTargetInfo": dict(market="", code="", name="", target_type=0, multiple=0.0, min_move=0.0,
                         trading_fee_open=0.0, trading_fee_close=0.0, trading_fee_close_today=0.0,
                         trading_fee_unit="", long_margin=0.0, short_margin=0.0, option_type="", call_or_put="",
                         listed_date=0, last_trading_date=0, de_listed_date=0, exercise_date=0, delivery_date=0,
                         cm_unit=0.0, exercise_price=0.0, margin_unit=0.0),
    "PyHistoryInstrumentData": dict(datetime=0, settlement=0.0, open_interest=0.0, prev_close=0.0,
                                    prev_settlement=0.0, is_suspended=False, is_st=False, is_delisted=False,
                                    up_limit_price=0.0, down_limit_price=0.0),
    "PyMarginAndCommissionRate": dict(market="", code="", margin_rate=dict.fromkeys(MARGIN, 0.0),
                                      commission_rate=dict.fromkeys(COMMISSION, 0.0)),
}


def rec(cls, **changes):
    """The rendered record of class `cls`: its defaults in declaration order, with changes
    (`r_type` stands for the key "r#type")."""
    values = json.loads(json.dumps(DEFAULTS[cls]))
    for key, value in changes.items():
        key = "r#type" if key == "r_type" else key
        assert key in values, key
        values[key] = value
    return {"__class__": cls, **values}


def err(kind, text):
    return {"error": kind, "text": text}


def val(value):
    return {"value": value}


# --- Replies --------------------------------------------------------------------------------

FULL_BAR = pb.MinOrDayDataMessage(datetime=20240102150000, open=10.5, high=11.25, low=10.0, close=11.0,
                                  settlement=99.5, volume=12345.0, total_turnover=135000.5, open_interest=7.0)
FULL_TICK = pb.TickDataMessage(datetime=-5, prev_close=1.5, num_trades=4294967295, volume=2.0, total_turnover=3.0,
                               trading_phase_code="T1", last=7.0, open=8.0, high=9.0, low=10.0, close=11.0,
                               open_interest=12.0, prev_settlement=13.0, limit_up=14.0, limit_down=15.0,
                               ask=[1.0, 2.5], bid=[3.0], bid_vol=[4.0, 5.0, 6.0], settlement=20.0, number_21=21.0)
FULL_TICK_REC = rec("PyTickData", datetime=-5, prev_close=1.5, num_trades=4294967295, volume=2.0,
                    total_turnover=3.0, trading_phase_code="T1", last=7.0, open=8.0, high=9.0, low=10.0, close=11.0,
                    open_interest=12.0, prev_settlement=13.0, limit_up=14.0, limit_down=15.0, ask=[1.0, 2.5],
                    bid=[3.0], bid_vol=[4.0, 5.0, 6.0], settlement=20.0)
TARGET = pb.TargetInfoMessage(
    market=6, code="IF2401", name="股指2401", target_type=4, multiple=300.0, min_move=0.2, trading_fee_open=0.23,
    trading_fee_close=0.24, trading_fee_close_today=2.3, trading_fee_unit="元", long_margin=0.12, short_margin=0.13,
    option_type="E", call_or_put="C", listed_date=20230519, last_trading_date=20240119, de_listed_date=20240120,
    exercise_date=20240121, delivery_date=20240122, cm_unit=1.5, exercise_price=3800.0, margin_unit=2.0)
TARGET_REC = rec(
    "PyTargetInfo", market="cffex", code="IF2401", name="股指2401", target_type=4, multiple=300.0, min_move=0.2,
    trading_fee_open=0.23, trading_fee_close=0.24, trading_fee_close_today=2.3, trading_fee_unit="元",
    long_margin=0.12, short_margin=0.13, option_type="E", call_or_put="C", listed_date=20230519,
    last_trading_date=20240119, de_listed_date=20240120, exercise_date=20240121, delivery_date=20240122, cm_unit=1.5,
    exercise_price=3800.0, margin_unit=2.0)


def one_month_on(day):
    """The same day a calendar month later, cut to the length of that month."""
    year, month = (day.year + 1, 1) if day.month == 12 else (day.year, day.month + 1)
    for d in range(day.day, 27, -1):
        try:
            return datetime.date(year, month, d)
        except ValueError:
            continue
    return datetime.date(year, month, day.day)


def yyyymmdd(day):
    return day.year * 10000 + day.month * 100 + day.day


def packed(number, values):
    payload = b"".join(frames.encode_varint(v) for v in values)
    return frames.encode_varint(number << 3 | 2) + frames.encode_varint(len(payload)) + payload


def raw_reply(message_bytes):
    return frames.reply_body(frames.status(0, ""), message_bytes)


@dataclass
class Case:
    name: str
    expr: str
    method: str
    request: Any          # the expected request message
    reply: Any            # a reply message, or the raw reply body (bytes)
    expected: dict
    marks: list = field(default_factory=list)

    def body(self):
        return self.reply if isinstance(self.reply, bytes) else ok_reply(self.reply)


# One row per call: what is sent, what the terminal answers, what the script gets.
CASES = [
    Case("kdata two ids",
         'tn.get_kdata(["SZSE.000001", "shfe.rb2405"], "Day", 1, "2024-01-01", "2024-01-31", 0, True, False)',
         "GetKdata",
         pb.KdataQueryRequest(order_book_ids=[mc(1, "000001"), mc(3, "rb2405")], frequency=3,
                              begin_date="2024-01-01", end_date="2024-01-31", filled_up=True, fq=0, fre_num=1),
         pb.GetKdataReply(entries=[pb.KdataEntryMessage(market=1, code="000001", bars=[FULL_BAR, FULL_BAR]),
                                   pb.KdataEntryMessage(market=3, code="rb2405")]),
         # Bar field 6 has no attribute; the entries' market and code are not carried.
         val([[rec("PyMinOrDayData", datetime=20240102150000, open=10.5, high=11.25, low=10.0, close=11.0,
                   volume=12345.0, total_turnover=135000.5, open_interest=7.0)] * 2, []])),
    Case("kdata unknown frequency and empty reply",
         'tn.get_kdata(order_book_ids=("XX.1",), frequency="fortnight", fre_num=5, begin_date="", end_date="x",'
         ' fq=2, filled_up=False, filled_up_zero=True)',
         "GetKdata",
         pb.KdataQueryRequest(order_book_ids=[mc(0, "1")], end_date="x", fq=2, fre_num=5, filled_up_zero=True),
         pb.GetKdataReply(), val([])),
    Case("tick by date",
         'tn.get_tick("SZSE.000001", "2024-01-05", 0, 1)', "GetTickData",
         pb.GetTickDataRequest(order_book_id=mc(1, "000001"), fq=1, date=20240105),
         pb.GetTickDataReply(ticks=[FULL_TICK, pb.TickDataMessage()]),
         val([FULL_TICK_REC, rec("PyTickData")])),
    Case("tick by datetime, fq out of range left unset",
         'tn.get_tick("sse.600000", "", 93000000, 7)', "GetTickData",
         pb.GetTickDataRequest(order_book_id=mc(2, "600000"), datetime=93000000),
         pb.GetTickDataReply(), val([])),
    Case("tick fq 0 is written",
         'tn.get_tick("SZSE.000001", "", 1, 0)', "GetTickData",
         pb.GetTickDataRequest(order_book_id=mc(1, "000001"), fq=0, datetime=1),
         pb.GetTickDataReply(), val([])),
    Case("current tick",
         'tn.get_cur_rt_tick_data("CFFEX.IF2401")', "GetCurRtTickData", mc(6, "IF2401"),
         FULL_TICK, val(FULL_TICK_REC)),
    Case("current tick, empty code and empty reply",
         'tn.get_cur_rt_tick_data("szse.")', "GetCurRtTickData", mc(1),
         pb.TickDataMessage(), val(rec("PyTickData"))),
    Case("code list",
         'tn.get_code_list("000300", "2024-01-02")', "GetCodeList",
         pb.GetCodeListRequest(block="000300", date=20240102),
         pb.GetCodeListReply(index_codes=[
             pb.IndexCodeInfoMessage(market=2, code="600000", name="样本发展", block_name="沪深300", weight=0.5,
                                     date=20240102),
             pb.IndexCodeInfoMessage(code="x")]),
         val([rec("PyIndexCodeInfo", market="sse", code="600000", name="样本发展", block_name="沪深300", weight=0.5,
                  date=20240102),
              rec("PyIndexCodeInfo", code="x")])),
    Case("stock info",
         'tn.get_stock_info(["SZSE.000001", "XX.1", "szse.000001.X", "SZSE.000001"])', "GetStockInfo",
         pb.OrderBookIdsRequest(order_book_ids=[mc(1, "000001"), mc(0, "1"), mc(1, "000001"), mc(1, "000001")]),
         pb.GetStockInfoReply(stock_infos=[
             pb.StockInfoMessage(market=1, code="000001", abbrev_name="SLYH", name="示例银行", type="CS",
                                 round_lot=100.0, listed_date=19910403, de_listed_date=20240105),
             pb.StockInfoMessage()]),
         val([rec("PyStockInfo", market="szse", code="000001", abbrev_name="SLYH", name="示例银行", r_type="CS",
                  listed_date="1991-04-03", de_listed_date="2024-01-05", round_lot=100.0),
              rec("PyStockInfo", listed_date="0000-00-00", de_listed_date="0000-00-00")])),
    Case("stock info, empty list and a Status without reply",
         'tn.get_stock_info([])', "GetStockInfo", pb.OrderBookIdsRequest(),
         frames.reply_body(frames.status(0, "")), val([])),
    Case("future info",
         'tn.get_future_info(("SHFE.rb2405",))', "GetFutureInfo",
         pb.OrderBookIdsRequest(order_book_ids=[mc(3, "rb2405")]),
         pb.GetFutureInfoReply(future_infos=[
             pb.FutureInfoMessage(market=3, code="rb2405", underlying_target="RB", name="螺纹钢2405", type="Future",
                                  margin_rate=0.07, round_lot=1.0, listed_date=20230516, multiplier=10.0,
                                  settlement="实物交割", product="Commodity", min_move=1.0, commission=0.0001,
                                  commission_unit="按金额"),
             pb.FutureInfoMessage(market=11, underlying_target="", de_listed_date=0)]),
         val([rec("PyFutureInfo", market="shfe", code="rb2405", underlying_target="RB", name="螺纹钢2405",
                  r_type="Future", listed_date="2023-05-16", settlement="实物交割", product="Commodity",
                  margin_rate=0.07, round_lot=1.0, multiplier=10.0, commission=0.0001, commission_unit="按金额",
                  min_move=1.0),
              # Present but empty stays a text; a date that is present is converted, 0 too.
              rec("PyFutureInfo", market="amex", underlying_target="", de_listed_date="0000-00-00")])),
    Case("target info", 'tn.get_target_info([])', "GetTargetInfo", pb.OrderBookIdsRequest(),
         pb.GetTargetInfoReply(target_infos=[TARGET]), val([TARGET_REC])),
    Case("margin and commission",
         'tn.get_margin_and_commission(["shfe.rb2405"])', "GetMarginAndCommission",
         pb.OrderBookIdsRequest(order_book_ids=[mc(3, "rb2405")]),
         pb.GetMarginAndCommissionReply(rates=[
             pb.MarginAndCommissionRateMessage(
                 market_code=mc(3, "rb2405"),
                 # The blocks' own markets are not looked at, even unset ones.
                 margin_rate=pb.MarginRateMessage(market=200, text_2="x", long_ratio_by_money=0.1,
                                                  long_ratio_by_volume=0.2, short_ratio_by_money=0.3,
                                                  short_ratio_by_volume=0.4, int_11=3),
                 commission_rate=pb.CommissionRateMessage(market=-1, open_ratio_by_money=1.0,
                                                          open_ratio_by_volume=2.0, close_ratio_by_money=3.0,
                                                          close_ratio_by_volume=4.0, close_today_ratio_by_money=5.0,
                                                          close_today_ratio_by_volume=6.0)),
             pb.MarginAndCommissionRateMessage()]),
         val([rec("PyMarginAndCommissionRate", market="shfe", code="rb2405",
                  margin_rate=dict(zip(MARGIN, [0.1, 0.2, 0.3, 0.4])),
                  commission_rate=dict(zip(COMMISSION, [1.0, 2.0, 3.0, 4.0, 5.0, 6.0]))),
              rec("PyMarginAndCommissionRate")])),
    Case("future contracts",
         'tn.get_future_contracts("2024-01-02", "shfe", "rb")', "GetFutureContracts",
         pb.GetFutureContractsRequest(date=20240102, market=3, varieties="rb"),
         pb.GetFutureContractsReply(contracts=[
             pb.CodeInfoMessage(market=3, code="rb2405", trading_code="", name="螺纹", short_en="RB",
                                listed_date=20230516, trading_hours=[2100, 2300, 900, 1015], contract_multiple=10.0,
                                min_tick=1.0),
             pb.CodeInfoMessage(trading_code="rb")]),
         val([rec("PyCodeInfo", market="shfe", code="rb2405", trading_code="", name="螺纹", short_en="RB",
                  listed_date="2023-05-16", de_listed_date="0000-00-00", trading_hours=[2100, 2300, 900, 1015],
                  contract_multiple=10.0, min_tick=1.0),
              rec("PyCodeInfo", trading_code="rb", listed_date="0000-00-00", de_listed_date="0000-00-00")])),
    Case("future contracts, unknown market sent as 0; the class is callable",
         '[str(type(r)()) for r in tn.get_future_contracts("2024-01-02", "nowhere", "")]', "GetFutureContracts",
         pb.GetFutureContractsRequest(date=20240102, market=0),
         pb.GetFutureContractsReply(contracts=[pb.CodeInfoMessage()]),
         val(['market ="", code ="", trading_code =None, name ="", short_en ="", listed_date ="", '
              'de_listed_date ="", trading_hours =[], contract_multiple =0.0, min_tick =0.0'])),
    Case("trading days",
         'tn.get_trading_days("sse", "2024-01-01", "2024-01-10")', "GetTradingDays",
         pb.GetTradingDaysRequest(market=2, begin_date=20240101, end_date=20240110),
         pb.GetTradingDaysReply(trading_days=[20240102, 20240103]), val([20240102, 20240103])),
    Case("trading days, packed runs read like unpacked ones",
         'tn.get_trading_days("SZSE", "2024-01-01", "2024-01-31")', "GetTradingDays",
         pb.GetTradingDaysRequest(market=1, begin_date=20240101, end_date=20240131),
         raw_reply(packed(1, [20240104, 20240105]) + b"\x08" + frames.encode_varint(20240108)
                   + packed(1, []) + packed(1, [20240109])),
         val([20240104, 20240105, 20240108, 20240109])),
    Case("trading time, min with open end",
         'tn.get_trading_time(["SZSE.000001"], "min", 1, "2024-01-02", "")', "GetTradingTime",
         pb.GetTradingTimeRequest(order_book_ids=[mc(1, "000001")], begin_date=20240102, frequency=2, fre_num=1),
         pb.GetTradingTimeReply(trading_times=[pb.TradingTimeMessage(datetime=2**40, num=-3),
                                               pb.TradingTimeMessage()]),
         val([rec("PyTradingTime", datetime=2**40, num=-3), rec("PyTradingTime")])),
    Case("trading time, day with open end ends a month from today",
         'tn.get_trading_time([], "DAY", 5, "", "")', "GetTradingTime",
         # No mesh host has given an offset: today is the UTC date.
         pb.GetTradingTimeRequest(end_date=yyyymmdd(one_month_on(datetime.datetime.now(datetime.timezone.utc).date())),
                                  frequency=3, fre_num=5),
         pb.GetTradingTimeReply(), val([])),
    Case("trading time, a period the message does not list",
         'tn.get_trading_time([], "second", 4294967295, "", "2024-02-01")', "GetTradingTime",
         pb.GetTradingTimeRequest(end_date=20240201, frequency=1, fre_num=4294967295),
         pb.GetTradingTimeReply(), val([])),
    Case("main contract",
         'tn.get_main_contract("SHFE.RB", "2024-01-01", "2024-02-01")', "GetMainContract",
         pb.GetMainContractRequest(order_book_id=mc(3, "RB"), begin_date=20240101, end_date=20240201),
         pb.GetMainContractReply(contracts=[
             pb.MainContractMessage(market=3, text_2="a", code="rb2405", text_4="b", date=20240102, number_6=1.5,
                                    text_7="c"),
             pb.MainContractMessage(code="rb2410", date=20240301)]),
         val([rec("PyMainContractInfo", order_book_id="shfe.rb2405", date=20240102),
              rec("PyMainContractInfo", order_book_id=".rb2410", date=20240301)])),
    Case("real code of a main contract",
         'tn.get_future_real_code_by_main_contract("SHFE.rb888")', "GetFutureRealCodeByMainContract",
         mc(3, "rb888"), mc(3, "rb2405"), val(rec("PyMarketCode", market="shfe", code="rb2405"))),
    Case("real code without market",
         'tn.get_future_real_code_by_main_contract("shfe.rb888")', "GetFutureRealCodeByMainContract",
         mc(3, "rb888"), pb.MarketCodeMessage(code="rb2405"), val(rec("PyMarketCode", code="rb2405"))),
    Case("real code with an unset market",
         'tn.get_future_real_code_by_main_contract("shfe.rb888")', "GetFutureRealCodeByMainContract",
         mc(3, "rb888"), mc(12, "rb2405"), err("InternalFault", "reply entry without a valid market (12)")),
    Case("factor",
         'tn.get_factor("pe", ["SZSE.000001", "SSE.600000"], "2024-01-01", "2024-01-31")', "GetFactor",
         pb.FactorQueryRequest(factor_name="pe", order_book_ids=[mc(1, "000001"), mc(2, "600000")],
                               begin_date=20240101, end_date=20240131),
         pb.FactorQueryReply(dates=[1, 2, 3], values=[pb.FactorValuesMessage(values=[1.0, 2.5]),
                                                      pb.FactorValuesMessage()]),
         val(rec("PyFactorData", dates=[1, 2, 3], values=[[1.0, 2.5], []]))),
    Case("local factor",
         'tn.get_local_factor("pe", ["SZSE.000001", "SSE.600000"], "2024-01-01", "2024-01-31")', "GetLocalFactor",
         pb.FactorQueryRequest(factor_name="pe", order_book_ids=[mc(1, "000001"), mc(2, "600000")],
                               begin_date=20240101, end_date=20240131, local=True),
         raw_reply(b"\x12\x00" + packed(1, [7])), val(rec("PyFactorData", dates=[7], values=[[]]))),
    Case("history instrument",
         'tn.get_history_instrument(["SZSE.000001", "SSE.600000"], "day", 0, "a", "b")', "GetHistoryInstrument",
         pb.KdataQueryRequest(order_book_ids=[mc(1, "000001"), mc(2, "600000")], frequency=3, begin_date="a",
                              end_date="b", fq=1),
         pb.GetHistoryInstrumentReply(entries=[
             pb.HistoryInstrumentEntryMessage(market=1, code="000001", data=[pb.HistoryInstrumentDataMessage(
                 datetime=1, settlement=2.0, open_interest=3.0, prev_close=4.0, prev_settlement=5.0,
                 is_suspended=True, is_delisted=True, up_limit_price=10.0, down_limit_price=11.0)]),
             pb.HistoryInstrumentEntryMessage(code="zzz")]),
         val([[rec("PyHistoryInstrumentData", datetime=1, settlement=2.0, open_interest=3.0, prev_close=4.0,
                   prev_settlement=5.0, is_suspended=True, is_delisted=True, up_limit_price=10.0,
                   down_limit_price=11.0)], []])),
    Case("real-trade subscription",
         'tn.real_trade_subscribe(7, ["SHFE.rb2405"], "min")', "RealTradeSubscribe",
         pb.RealTradeSubscribeRequest(order_book_ids=[mc(3, "rb2405")], data_type=2, task_id=7),
         frames.reply_body(frames.status(0, "")), val(None)),
    Case("real-trade subscription refused",
         'tn.real_trade_subscribe(-1, [], "bogus")', "RealTradeSubscribe",
         pb.RealTradeSubscribeRequest(task_id=-1), error_reply(3, "订阅失败"), err("ValueError", "订阅失败")),
    # Failed and malformed replies.
    Case("failed Status: its text alone",
         'tn.get_kdata(["SZSE.000001"], "day", 1, "", "", 1, False, False)', "GetKdata",
         pb.KdataQueryRequest(order_book_ids=[mc(1, "000001")], frequency=3, fq=1, fre_num=1),
         error_reply(7, "无数据"), err("ValueError", "无数据")),
    Case("reply with a wire-type-7 tag",
         'tn.get_trading_days("sse", "2024-01-01", "2024-01-10")', "GetTradingDays",
         pb.GetTradingDaysRequest(market=2, begin_date=20240101, end_date=20240110),
         raw_reply(b"\x08\x01\x0f\x00\x00\x00\x00"), err("ValueError", "消息格式出错")),
    Case("reply element that runs past the data",
         'tn.get_stock_info(["SZSE.000001"])', "GetStockInfo",
         pb.OrderBookIdsRequest(order_book_ids=[mc(1, "000001")]),
         raw_reply(b"\x0a\x05\x08\x01"), err("ValueError", "length runs past the end of the message")),
    Case("reply entry with an unset market fails the whole list",
         'tn.get_stock_info(["SZSE.000001"])', "GetStockInfo",
         pb.OrderBookIdsRequest(order_book_ids=[mc(1, "000001")]),
         pb.GetStockInfoReply(stock_infos=[pb.StockInfoMessage(market=1), pb.StockInfoMessage(market=200)]),
         err("InternalFault", "reply entry without a valid market (12)")),
    Case("reply entry with a negative market",
         'tn.get_code_list("b", "2024-01-02")', "GetCodeList", pb.GetCodeListRequest(block="b", date=20240102),
         pb.GetCodeListReply(index_codes=[pb.IndexCodeInfoMessage(market=-1)]),
         err("InternalFault", "reply entry without a valid market (12)")),
]


@pytest.mark.parametrize("case", CASES, ids=lambda c: c.name)
def test_request_and_records(session, case):
    outcome, sent = session.call(case.expr, case.method, case.body())
    assert len(sent) == 1, [f.method for f in sent]
    raw = request_of(sent[0], case.method)
    # The independent decoder reads the same message back, and the bytes are exactly its
    # encoding: field order, and which fields are written, included.
    decoded = type(case.request).FromString(raw)
    assert decoded == case.request
    assert raw == case.request.SerializeToString()
    same(outcome, case.expected)


def test_kdata_request_fields_in_order(session):
    outcome, sent = session.call(
        'len(tn.get_kdata(["SZSE.000001", "shfe.rb2405"], "Day", 1, "2024-01-01", "2024-01-31", 0, True, False))',
        "GetKdata", ok_reply(pb.GetKdataReply(entries=[pb.KdataEntryMessage(), pb.KdataEntryMessage()])))
    assert outcome == val(2)
    raw = request_of(sent[0], "GetKdata")
    assert wire_fields(raw) == [
        (1, b"\x08\x01\x12\x06000001"), (1, b"\x08\x03\x12\x06rb2405"),
        (2, 3), (3, b"2024-01-01"), (4, b"2024-01-31"), (5, 1), (6, 0), (7, 1)]
    # The header part: 0x08, its size, then service, version and method.
    assert sent[0].body.startswith(b"\x08\x1e\x12\x0bDataFetcher\x1a\x050.0.1\x22\x08GetKdata")


def test_factor_and_local_factor_differ_only_in_method_and_flag(session):
    expr = 'tn.{}("pe", ["SZSE.000001"], "2024-01-01", "2024-01-31")'
    sent_by = {}
    for function, method in [("get_factor", "GetFactor"), ("get_local_factor", "GetLocalFactor")]:
        outcome, sent = session.call(expr.format(function), method, ok_reply(pb.FactorQueryReply()))
        assert outcome == val(rec("PyFactorData"))
        sent_by[method] = sent[0]
    remote, local = sent_by["GetFactor"], sent_by["GetLocalFactor"]
    # 5 bytes of method name, and field 6 (key 0x30, value 1) at the end.
    assert len(local.body) == len(remote.body) + 7
    assert request_of(local, "GetLocalFactor") == request_of(remote, "GetFactor") + b"\x30\x01"


# Checks that fail before anything is sent: (call, exception, text).
NOT_SENT = [
    ('tn.get_kdata(["SZSE.000001"], "day", 0, "", "", 9, False, False)', "ValueError", "fre_num 必须大于 0"),
    ('tn.get_kdata(["SZSE.000001"], "day", -4, "", "", 0, False, False)', "ValueError", "fre_num 必须大于 0"),
    ('tn.get_kdata(["SZSE.000001"], "day", 1, "", "", -1, False, False)', "ValueError", "fq 值错误！"),
    ('tn.get_kdata(["SZSE.000001"], "day", 1, "", "", 3, False, False)', "ValueError", "fq 值错误！"),
    ('tn.get_kdata(["SZSE.000001", "SZSE"], "day", 1, "", "", 0, False, False)', "InternalFault", None),
    ('tn.get_kdata("SZSE.000001", "day", 1, "", "", 0, False, False)', "TypeError",
     "argument 'order_book_ids': Can't extract `str` to `Vec`"),
    ('tn.get_kdata(["SZSE.000001"], "day", 1, "", "", 0, 1, False)', "TypeError", None),
    ('tn.get_kdata(["SZSE.000001"], "day", 2**31, "", "", 0, False, False)', "OverflowError", None),
    ('tn.get_tick("SZSE.000001", "", 0, 1)', "ValueError", "请传入正确的日期"),
    ('tn.get_tick("SZSE.000001", "", -5, 9)', "ValueError", "请传入正确的日期"),
    ('tn.get_tick("SZSE.000001", "2024/01/05", 0, 1)', "InternalFault", "2024/01/05 格式错误!"),
    ('tn.get_tick("SZSE", "2024-01-05", 0, 1)', "InternalFault", None),
    ('tn.get_cur_rt_tick_data("000001")', "InternalFault", None),
    ('tn.get_code_list("000300", "")', "InternalFault", " 格式错误!"),
    ('tn.get_future_contracts("2024-01-02", "sse", "rb")', "ValueError", "不支持市场：sse"),
    ('tn.get_future_contracts("2024-01-02", "Szse", "rb")', "ValueError", "不支持市场：Szse"),
    ('tn.get_future_contracts("20240102", "sse", "rb")', "InternalFault", "20240102 格式错误!"),
    ('tn.get_trading_days("XX", "bad", "bad")', "ValueError", "市场类型错误！"),
    ('tn.get_trading_days("SSE", "2024-01-01", "2024-02-30")', "InternalFault", "2024-02-30 格式错误!"),
    ('tn.get_trading_time(["SZSE.000001"], "xx", 0, "", "")', "ValueError", "参数 fre_num 无效, 应大于 0"),
    ('tn.get_trading_time(["SZSE.000001"], "xx", 1, "", "")', "ValueError",
     "参数 frequency 无效, 有效值 (day, week, month, min)"),
    ('tn.get_trading_time(["SZSE"], "xx", 0, "", "")', "InternalFault", None),
    ('tn.get_trading_time([], "day", 1, "2024-1-2", "")', "InternalFault", "2024-1-2 格式错误!"),
    ('tn.get_trading_time([], "day", -1, "", "")', "OverflowError", None),
    ('tn.get_history_instrument([], "day", -1, "", "")', "OverflowError", None),
    ('tn.get_main_contract("SHFE.rb", "2024-01-01", "x")', "InternalFault", "x 格式错误!"),
    ('tn.get_future_real_code_by_main_contract("rb888")', "InternalFault", None),
    ('tn.get_factor("pe", ["SZSE"], "bad", "2024-01-01")', "InternalFault", "bad 格式错误!"),
    ('tn.get_local_factor("pe", ["SZSE"], "2024-01-01", "2024-01-01")', "InternalFault", None),
    ('tn.real_trade_subscribe(1, ["x"], "min")', "InternalFault", None),
    ('tn.get_stock_info(["SZSE.000001", 1])', "TypeError", None),
]


def refused_before_sending(session, expr, kind, text=None):
    """Runs expr and checks that it raised kind having sent nothing; text, when given, is the
    error's whole text, or its beginning when it ends in "*". Returns the outcome."""
    outcome, sent = session.call(expr)
    assert sent == []
    assert outcome["error"] == kind, outcome
    if text is not None and text.endswith("*"):
        assert outcome["text"].startswith(text[:-1]), outcome
    elif text is not None:
        assert outcome["text"] == text
    return outcome


@pytest.mark.parametrize("expr,kind,text", NOT_SENT, ids=[n[0] for n in NOT_SENT])
def test_checks_send_nothing(session, expr, kind, text):
    outcome = refused_before_sending(session, expr, kind, text)
    if kind == "OverflowError":
        assert "argument" not in outcome["text"]
    if kind == "TypeError":
        assert outcome["text"].startswith("argument '")


MARKET_TEXTS = [
    # Every market in some case mix, then texts beside them; 0: refused before anything is sent.
    ("szse", 1), ("SSE", 2), ("Shfe", 3), ("dCe", 4), ("CZCE", 5), ("cffex", 6), ("INE", 7), ("gfeX", 8),
    ("nasdaq", 9), ("NYSE", 10), ("Amex", 11),
    ("\u017fse", 2), ("\u00dfE", 2), ("c\ufb00ex", 6), ("\u0131ne", 7),  # upper-cased by the full mapping
    ("INDX", 0), ("", 0), ("S", 0), ("SS", 0), ("SSEE", 0), ("SSE\0", 0), ("\0SSE", 0), ("SSE ", 0), ("sse.", 0),
    ("SZSF", 0), ("SZ E", 0), ("nasda", 0), ("nasdaqq", 0), ("NASDAQ\0\0", 0), ("s\u00e9e", 0),
    ("S{E", 0), ("S`E", 0), ("s@e", 0), ("\u00d3SE", 0),
]


@pytest.mark.parametrize("market,code", MARKET_TEXTS, ids=[repr(m) for m, _ in MARKET_TEXTS])
def test_market_texts(session, market, code):
    outcome, sent = session.call(f"tn.get_trading_days({market!r}, '2024-01-01', '2024-01-02')", "GetTradingDays",
                                 ok_reply(pb.GetTradingDaysReply(trading_days=[20240102])))
    if code == 0:
        assert outcome == err("ValueError", "市场类型错误！")
        assert sent == []
        return
    assert outcome == val([20240102])
    assert pb.GetTradingDaysRequest.FromString(request_of(sent[0], "GetTradingDays")) == pb.GetTradingDaysRequest(
        market=code, begin_date=20240101, end_date=20240102)


def test_large_kdata_reply(session):
    count = 100_000
    bars = [pb.MinOrDayDataMessage(datetime=i, open=i + 0.25, high=i + 1.5, low=i - 0.5, close=i * 0.5,
                                   settlement=-1.0, volume=float(i % 7), total_turnover=i * 2.0, open_interest=3.0)
            for i in range(count)]
    reply = pb.GetKdataReply(entries=[pb.KdataEntryMessage(market=1, code="000001", bars=bars),
                                      pb.KdataEntryMessage(market=2, code="600000", bars=bars[:3])])
    outcome, sent = session.call(
        '(lambda r: [[len(x) for x in r], r[0][0].to_dict(), r[0][54321].to_dict(), r[0][-1].to_dict(),'
        ' sum(b.close for b in r[0]), sum(b.datetime for b in r[0]), r[1][2].to_dict()])'
        '(tn.get_kdata(["SZSE.000001", "SSE.600000"], "day", 1, "", "", 0, False, False))',
        "GetKdata", ok_reply(reply))
    assert len(sent) == 1

    def bar(i):
        return dict(datetime=i, open=i + 0.25, high=i + 1.5, low=i - 0.5, close=i * 0.5, volume=float(i % 7),
                    total_turnover=i * 2.0, open_interest=3.0)

    same(outcome, val([[count, 3], bar(0), bar(54321), bar(count - 1), sum(i * 0.5 for i in range(count)),
                       count * (count - 1) // 2, bar(2)]))


def test_every_function_without_terminal_reports_not_connected():
    calls = [
        'get_kdata(["SZSE.000001"], "day", 1, "", "", 0, False, False)', 'get_tick("SZSE.000001", "", 1, 0)',
        'get_cur_rt_tick_data("SZSE.000001")', 'get_code_list("b", "2024-01-02")', 'get_stock_info([])',
        'get_future_info([])', 'get_target_info([])', 'get_margin_and_commission([])',
        'get_future_contracts("2024-01-02", "shfe", "")', 'get_trading_days("sse", "2024-01-01", "2024-01-02")',
        'get_trading_time([], "min", 1, "", "")', 'get_main_contract("SHFE.rb", "2024-01-01", "2024-01-02")',
        'get_future_real_code_by_main_contract("SHFE.rb")', 'get_factor("f", [], "2024-01-01", "2024-01-02")',
        'get_local_factor("f", [], "2024-01-01", "2024-01-02")', 'get_history_instrument([], "day", 1, "", "")',
        'real_trade_subscribe(1, [], "min")',
    ]
    each_reports_not_connected(calls)


def each_reports_not_connected(calls):
    """Runs each call (a text after "tn.") in a process without a terminal: each raises the
    not-connected ValueError."""
    result = run_scenario(f"""
        import tavrix_native as tn
        for call in {calls!r}:
            try:
                eval("tn." + call)
                print("returned")
            except ValueError as error:
                print(error)
    """)
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == ["调用接口失败，尚未连接到TVX！"] * len(calls)


# --- The registration group and the records themselves (in this process) -------------------

GROUP = [
    "PyStockInfo", "get_stock_info", "PyFutureInfo", "get_future_info", "PyMinOrDayData", "get_kdata", "PyTickData",
    "get_tick", "PyIndexCodeInfo", "get_code_list", "get_trading_days", "PyTradingTime", "get_trading_time",
    "PyMainContractInfo", "get_main_contract", "get_future_real_code_by_main_contract", "PyFactorData", "get_factor",
    "get_local_factor", "PyTargetInfo", "get_target_info", "PyHistoryInstrumentData", "get_history_instrument",
    "real_trade_subscribe", "get_cur_rt_tick_data", "PyMarginRateField", "PyCommissionRateField",
    "PyMarginAndCommissionRate", "get_margin_and_commission", "get_future_contracts",
]
SIGNATURES = {
    "get_kdata": "(order_book_ids, frequency, fre_num, begin_date, end_date, fq, filled_up, filled_up_zero)",
    "get_tick": "(order_book_id, date, datetime, fq)",
    "get_future_contracts": "(date, market_str, varieties)",
    "get_trading_time": "(order_book_ids, frequency, fre_num, begin_date, end_date)",
    "real_trade_subscribe": "(task_id, order_book_ids, data_type)",
}


@pytest.fixture(scope="module")
def tn():
    import tavrix_native
    return tavrix_native


def test_group_items_follow_the_module_start(tn):
    assert tn.__all__[2:2 + len(GROUP)] == GROUP
    assert not hasattr(tn, "PyCodeInfo") and not hasattr(tn, "PyRTMinOrDayData")
    import inspect
    for name, signature in SIGNATURES.items():
        function = getattr(tn, name)
        assert str(inspect.signature(function)) == signature
        assert function.__doc__ is None and function.__module__ == "tavrix_native"


NEW_RECORD_STR = {
    "PyMinOrDayData": "datetime =0, open =0.0, high =0.0, low =0.0, close =0.0, volume =0.0, total_turnover =0.0, "
                      "open_interest =0.0",
    "PyHistoryInstrumentData": "datetime =0, settlement =0.0, open_interest =0.0, prev_close =0.0, "
                               "prev_settlement =0.0, is_suspended =false, is_st =false, is_delisted =false, "
                               "up_limit_price =0.0, down_limit_price =0.0",
    "PyTickData": "datetime =0, prev_close =0.0, num_trades =0, volume =0.0, total_turnover =0.0, "
                  'trading_phase_code ="", last =0.0, open =0.0, high =0.0, low =0.0, close =0.0, '
                  "open_interest =0.0, prev_settlement =0.0, limit_up =0.0, limit_down =0.0, ask =[], bid =[], "
                  "ask_vol =[], bid_vol =[], settlement =0.0",
    "PyStockInfo": 'market ="", code ="", abbrev_name ="", name ="", type ="", listed_date ="", '
                   'de_listed_date ="", round_lot =0.0',
    "PyFutureInfo": 'market ="", code ="", underlying_target =None, name ="", type ="", listed_date ="", '
                    'de_listed_date ="", settlement ="", product ="", margin_rate =0.0, round_lot =0.0, '
                    'multiplier =0.0, commission =0.0, commission_unit ="", min_move =0.0',
    "PyIndexCodeInfo": 'market ="", code ="", name ="", block_name ="", weight =0.0, date =0',
    "PyTradingTime": "datetime =0, num =0",
    "PyMainContractInfo": 'order_book_id ="", date =0',
    "PyFactorData": "dates =[], values =[]",
    "PyTargetInfo": 'market ="", code ="", name ="", target_type =0, multiple =0.0, min_move =0.0, '
                    'trading_fee_open =0.0, trading_fee_close =0.0, trading_fee_close_today =0.0, '
                    'trading_fee_unit ="", long_margin =0.0, short_margin =0.0, option_type ="", call_or_put ="", '
                    "listed_date =0, last_trading_date =0, de_listed_date =0, exercise_date =0, delivery_date =0, "
                    "cm_unit =0.0, exercise_price =0.0, margin_unit =0.0",
}


@pytest.mark.parametrize("name", sorted(NEW_RECORD_STR))
def test_new_records(tn, name):
    record = getattr(tn, name)()
    assert str(record) == NEW_RECORD_STR[name]
    same(record.to_dict(), {k: v for k, v in rec(name).items() if k != "__class__"})
    assert [n for n in vars(type(record)) if not n.startswith("__") and n != "to_dict"] == [
        "type" if k == "r#type" else k for k in DEFAULTS[name]]


# Setter rows: (class, attribute, value, read back, or the exception type).
SETTERS = [
    ("PyTickData", "num_trades", 4294967295, 4294967295),
    ("PyTickData", "num_trades", 4294967296, OverflowError),
    ("PyTickData", "num_trades", -1, OverflowError),
    ("PyTickData", "datetime", -2**63, -2**63),
    ("PyTickData", "datetime", 2**63, OverflowError),
    ("PyTickData", "ask", (1, 2.5), [1.0, 2.5]),
    ("PyTickData", "bid", "12", TypeError),
    ("PyTickData", "trading_phase_code", None, TypeError),
    ("PyHistoryInstrumentData", "is_st", True, True),
    ("PyHistoryInstrumentData", "is_st", 1, TypeError),
    ("PyFutureInfo", "underlying_target", "ab", "ab"),
    ("PyFutureInfo", "underlying_target", None, None),
    ("PyTradingTime", "num", 2147483647, 2147483647),
    ("PyTradingTime", "num", 2147483648, OverflowError),
    ("PyTradingTime", "datetime", 2147483648, 2147483648),
    ("PyIndexCodeInfo", "date", 2147483648, OverflowError),
    ("PyTargetInfo", "margin_unit", 2, 2.0),
    ("PyTargetInfo", "margin_unit", "2", TypeError),
    ("PyTargetInfo", "delivery_date", 2147483648, OverflowError),
    ("PyStockInfo", "market", "SZSE", "SZSE"),
    ("PyFactorData", "values", [[1, 2], ()], [[1.0, 2.0], []]),
    ("PyFactorData", "values", ["12"], TypeError),
    ("PyFactorData", "dates", (1, 2), [1, 2]),
    ("PyFactorData", "dates", [2**31], OverflowError),
]


@pytest.mark.parametrize("name,attribute,value,expected", SETTERS,
                         ids=[f"{c}.{a}={v!r}" for c, a, v, _ in SETTERS])
def test_setters(tn, name, attribute, value, expected):
    check_setter(tn, name, attribute, value, expected)


def check_setter(tn, name, attribute, value, expected):
    """Sets one attribute of a new record: the value read back, or the error that leaves
    the record as it was; a list read back is a copy."""
    record = getattr(tn, name)()
    before = record.to_dict()
    if isinstance(expected, type):
        with pytest.raises(expected):
            setattr(record, attribute, value)
        assert record.to_dict() == before
    else:
        setattr(record, attribute, value)
        read = getattr(record, attribute)
        assert read == expected and type(read) is type(expected)
        if isinstance(read, list):
            read.append(0)
            assert getattr(record, attribute) == expected


def test_code_info_fields(session):
    """PyCodeInfo, reached the only way a script can: as the type of a result."""
    outcome, _ = session.call(
        '(lambda r: [setattr(r, "trading_hours", (930, 1130)), r.trading_hours.append(1), r.trading_hours,'
        ' setattr(r, "trading_code", "ab"), str(r), setattr(r, "trading_code", None), r.to_dict()["trading_code"],'
        ' type(r).__name__])(tn.get_future_contracts("2024-01-02", "dce", "")[0])',
        "GetFutureContracts", ok_reply(pb.GetFutureContractsReply(contracts=[pb.CodeInfoMessage(trading_code="x")])))
    assert outcome == val([None, None, [930, 1130], None,
                           'market ="", code ="", trading_code =Some("ab"), name ="", short_en ="", '
                           'listed_date ="0000-00-00", de_listed_date ="0000-00-00", trading_hours =[930, 1130], '
                           'contract_multiple =0.0, min_tick =0.0', None, None, "PyCodeInfo"])
    outcome, _ = session.call(
        '(lambda r: setattr(r, "trading_hours", "930"))(tn.get_future_contracts("2024-01-02", "dce", "")[0])',
        "GetFutureContracts", ok_reply(pb.GetFutureContractsReply(contracts=[pb.CodeInfoMessage()])))
    assert outcome == err("TypeError", "argument 'value': Can't extract `str` to `Vec`")


def test_str_of_filled_records(tn):
    tick = tn.PyTickData()
    tick.ask = (1, 2.5)
    tick.trading_phase_code = 'a"b'
    assert ", ask =[1.0, 2.5], bid =[]" in str(tick)
    assert 'trading_phase_code ="a\\"b"' in str(tick)
    future = tn.PyFutureInfo()
    future.underlying_target = "ab"
    assert 'underlying_target =Some("ab")' in str(future)
    assert future.to_dict()["underlying_target"] == "ab" and "type" not in future.to_dict()
    history = tn.PyHistoryInstrumentData()
    history.is_st = True
    assert ", is_st =true, " in str(history) and history.to_dict()["is_st"] is True
    factor = tn.PyFactorData()
    factor.dates = [1, 2]
    factor.values = [[1.0, 2.5], [0.5, 0]]
    assert str(factor) == "dates =[1, 2], values =[[1.0, 2.5], [0.5, 0.0]]"


def test_sample_script_against_the_sample_answers():
    script = (ROOT / "examples" / "market_data.py").read_text(encoding="utf-8")
    with sample_answers.SampleTerminal() as terminal:
        result = run_scenario(script, terminal)
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    assert lines[0].startswith("9 trading days from 2024-01-02 to 2024-01-12: [20240102, 20240103, ")
    assert "  szse.000001  示例银行  listed 1991-04-03  round lot 100" in lines
    assert any(line.startswith("  shfe.rb2405  螺纹钢2405  underlying RB  multiplier 10") for line in lines)
    assert [line.split(":")[0] for line in lines if " bars, " in line] == ["SZSE.000001", "SSE.600000", "SHFE.rb2405"]
    assert all(" 9 bars, " in line for line in lines if " bars, " in line)
    assert [f.method for f in result.frames if f.kind == SERVICE_REQUEST] == [
        "GetTradingDays", "GetStockInfo", "GetFutureInfo", "GetKdata"]
