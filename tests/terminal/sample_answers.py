"""The sample terminal: scripted answers of the test terminal for the scripts in examples/.

A small made-up market and one simulated account, enough for every call of the module to
give a result: two stocks, an index of them and one futures contract (the main contract
of its variety), a calendar of the weekdays and a fixed price walk per instrument, from
which come its day, week, month and minute bars, ticks, trading times, price bands and
factor values; reference data, margins and fees of each; quarterly statements of the two
stocks; one account with two positions, whose orders are kept while the terminal runs;
a local factor whose values a script may save; strategy, factor and real-trade tasks,
whose order or factor analysis is ready after two status polls, its report computed from
the trades or factor values handed over and the price walk; and pushed data for the five
topics once they are subscribed. Every answer reads its request, so a script may
ask for any of these instruments over any date range; an instrument the terminal does
not know gets an empty entry in its place in a list call (no bars in a k-line reply) or,
asked for alone, a failure.
Every request and subscription frame is answered (a method without an answer here with
a failure Status), and a task's status never stays "running", so no call ever waits for
an answer that never comes. Each module process that connects is served on its own
pipes for as long as it stays; all of them see the same account, tasks and factors.

The value forms are this sample's: datetimes of bars, ticks and trading times, and the
times of a report's trades, are yyyymmddhhmmss (a day bar at 15:00, a minute bar at the
end of its minute), pushed minute bars yyyymmddhhmm. The codes whose meaning is the real
terminal's are given fixed values here, chosen by this sample alone: in an order
analysis a trade's `order_act` 0 is a buy and 1 a sell (any other skips it), a new order
has the status the module sends (2), a cancelled one the status 4; a target's type is 1
for a stock, 2 for a future and 3 for an index. The subscription tag is not read.

terminal/sample_server.py serves it as a program: to one script it runs, or to every
module process that connects on a folder until it is stopped.
"""
import collections
import datetime
import fractions
import itertools
import math
import statistics
import threading

from terminal import frames, protos
from terminal.peer import PerProcessTerminal, error_reply, ok_reply

pb = protos.market_pb2
accounts = protos.accounts_pb2
tasks = protos.task_pb2
reports = protos.load("reports")
statements = protos.load("statements")
envelope = protos.envelope_pb2

SZSE, SSE, SHFE = 1, 2, 3

STOCKS = {
    (SZSE, "000001"): dict(abbrev_name="SLYH", name="示例银行", type="CS", round_lot=100.0,
                           listed_date=19910403, de_listed_date=0),
    (SSE, "600000"): dict(abbrev_name="YBFZ", name="样本发展", type="CS", round_lot=100.0,
                          listed_date=19991110, de_listed_date=0),
}

FUTURES = {
    (SHFE, "rb2405"): dict(underlying_target="RB", name="螺纹钢2405", type="Future",
                           listed_date=20230516, de_listed_date=20240515, settlement="实物交割",
                           product="Commodity", margin_rate=0.07, round_lot=1.0, multiplier=10.0,
                           commission=0.0001, commission_unit="按金额", min_move=1.0),
}

# Each instrument's price walk is anchored at its close of 2024-01-01 and runs both ways
# from there, so the same day has the same prices in every answer, whatever range is asked.
# Prices exist for the days of PRICE_YEARS only.
WALK_ANCHOR = datetime.date(2024, 1, 1)
PRICE_YEARS = (datetime.date(2000, 1, 1), datetime.date(2030, 12, 31))
BASE_PRICE = {(SZSE, "000001"): 9.40, (SSE, "600000"): 6.60, (SHFE, "rb2405"): 4010.0, (SSE, "000300"): 3420.0}
# The step of each walk (the index moves by whole points).
PRICE_TICK = {(SZSE, "000001"): 0.01, (SSE, "600000"): 0.01, (SHFE, "rb2405"): 1.0, (SSE, "000300"): 1.0}
# The price band of a day around the close before it.
PRICE_LIMIT = {SZSE: 0.10, SSE: 0.10, SHFE: 0.05}

# The trading sessions of a day, (start, end) as hhmm; a minute bar is named by its end.
STOCK_SESSIONS = ((930, 1130), (1300, 1500))
FUTURES_SESSIONS = ((900, 1015), (1030, 1130), (1330, 1500))

# An index and its members with their weights.
INDEXES = {"000300": dict(name="样例300", members=(((SZSE, "000001"), 0.42), ((SSE, "600000"), 0.58)))}
# The main contract of a futures variety: the variety's codes and the contract they stand for.
MAIN_CONTRACTS = {(SHFE, code): "rb2405" for code in ("rb", "rb888", "rb0000")}
# The terminal's factors: each stock's yearly earnings and book value per share, which
# its price divides into "pe" and "pb".
FACTOR_BASES = {"pe": {(SZSE, "000001"): 2.30, (SSE, "600000"): 1.60},
                "pb": {(SZSE, "000001"): 22.5, (SSE, "600000"): 21.0}}
# The industry of each stock, by which a factor report groups the values handed over.
INDUSTRIES = {(SZSE, "000001"): "银行", (SSE, "600000"): "银行"}
# The user's local factors by name: their ids and their values where none were saved
# (the day's change from open to close).
LOCAL_FACTORS = {"日内涨幅": 7001}
# The sample's today: the day of the current tick and of the first pushes.
TODAY = datetime.date(2024, 1, 12)
# A reply of minute bars or trading times holds at most this many (a month of seconds is
# far more).
MAX_ENTRIES = 100_000
# The sample's codes of a target's type.
TARGET_TYPE_STOCK, TARGET_TYPE_FUTURE, TARGET_TYPE_INDEX = 1, 2, 3

UNSERVED_TEXT = "样例终端不提供此服务"
NO_INSTRUMENT_TEXT = "样例终端：没有此合约"


def _date(value):
    """A yyyymmdd integer or a "yyyy-MM-dd" text as a date; None when it is neither."""
    try:
        if isinstance(value, int):
            return datetime.date(value // 10000, value // 100 % 100, value % 100)
        return datetime.date.fromisoformat(value)
    except ValueError:
        return None


def _weekdays(begin, end):
    if begin and end:
        for ordinal in range(begin.toordinal(), end.toordinal() + 1):
            day = datetime.date.fromordinal(ordinal)
            if day.weekday() < 5:
                yield day


def _yyyymmdd(day):
    return day.year * 10000 + day.month * 100 + day.day


def _key(market_code):
    return (market_code.market, market_code.code)


def _step(key, day):
    """The day's move of `key` in ticks, -5 .. 5."""
    return ((day.toordinal() * 7919 + sum(map(ord, key[1]))) % 11) - 5


def _closes(key, begin, end):
    """(day, the close before it, its close) for each weekday from begin to end within
    PRICE_YEARS."""
    if begin is None or end is None:
        return
    begin, end = max(begin, PRICE_YEARS[0]), min(end, PRICE_YEARS[1])
    tick = PRICE_TICK[key]
    one_day = datetime.timedelta(days=1)
    # The walk's offset in ticks at the close before `begin`.
    offset, day = 0, WALK_ANCHOR
    while day < begin - one_day:
        day += one_day
        offset += _step(key, day) if day.weekday() < 5 else 0
    while day > begin - one_day:
        offset -= _step(key, day) if day.weekday() < 5 else 0
        day -= one_day

    def price(ticks):
        return max(round(BASE_PRICE[key] + ticks * tick, 2), 10 * tick)

    for day in _weekdays(begin, end):
        step = _step(key, day)
        yield day, price(offset), price(offset + step)
        offset += step


def _day_bar(key, day, before, close):
    """The day bar at 15:00 (datetime yyyymmddhhmmss) after the close `before`."""
    tick = PRICE_TICK[key]
    open_ = max(round(before + round(_step(key, day) * 0.4) * tick, 2), 10 * tick)
    volume = float(1000 + day.day * 37)
    return pb.MinOrDayDataMessage(
        datetime=_yyyymmdd(day) * 1000000 + 150000, open=open_, high=round(max(open_, close) + 2 * tick, 2),
        low=round(min(open_, close) - 2 * tick, 2), close=close, settlement=close, volume=volume,
        total_turnover=round(close * volume, 2), open_interest=50000.0 if key[0] == SHFE else 0.0)


def _daily_bars(key, begin, end):
    """The day bars of each weekday from begin to end."""
    return [_day_bar(key, *closes) for closes in _closes(key, begin, end)]


def _session_minutes(key):
    """The ends (hhmm) of the day's trading minutes."""
    minutes = []
    for start, end in FUTURES_SESSIONS if key[0] == SHFE else STOCK_SESSIONS:
        at = start
        while at < end:
            at = at + 41 if at % 100 == 59 else at + 1
            minutes.append(at)
    return minutes


def _one_minute_bars(key, day_bar):
    """The day's minute bars (datetime yyyymmddhhmmss): from the day's open to its close,
    touching its high a third of the way and its low two thirds of the way; their
    volumes add up to the day's."""
    tick = PRICE_TICK[key]
    minutes = _session_minutes(key)
    count = len(minutes)
    day = day_bar.datetime // 1000000
    bars, before = [], day_bar.open
    for i, minute in enumerate(minutes, 1):
        # A straight line with a one-tick zigzag, kept inside the day's range.
        close = day_bar.close if i == count else round(
            day_bar.open + (day_bar.close - day_bar.open) * i / count + (i % 2 * 2 - 1) * tick, 2)
        close = min(max(close, day_bar.low), day_bar.high)
        high = day_bar.high if i == count // 3 else round(max(before, close), 2)
        low = day_bar.low if i == 2 * count // 3 else round(min(before, close), 2)
        volume = float(int(day_bar.volume) // count + (i <= int(day_bar.volume) % count))
        bars.append(pb.MinOrDayDataMessage(
            datetime=day * 1000000 + minute * 100, open=before, high=high, low=low, close=close, settlement=close,
            volume=volume, total_turnover=round(close * volume, 2), open_interest=day_bar.open_interest))
        before = close
    return bars


def _merged(bars):
    """One bar of several in a row, named by the last."""
    volume = sum(b.volume for b in bars)
    return pb.MinOrDayDataMessage(
        datetime=bars[-1].datetime, open=bars[0].open, high=max(b.high for b in bars), low=min(b.low for b in bars),
        close=bars[-1].close, settlement=bars[-1].settlement, volume=volume,
        total_turnover=round(sum(b.total_turnover for b in bars), 2), open_interest=bars[-1].open_interest)


def _chunks(items, size):
    """Lists of `size` items in a row (the last may be shorter), as they are taken."""
    items = iter(items)
    while chunk := list(itertools.islice(items, size)):
        yield chunk


# The calendar periods a day belongs to, for the bars and trading times of weeks, months and years.
PERIOD_OF_DAY = {"day": lambda d: d, "week": lambda d: d.isocalendar()[:2], "month": lambda d: (d.year, d.month),
                 "year": lambda d: d.year}


def _periods(days, period):
    """The days (in order) grouped by calendar period, as they are taken."""
    return (list(group) for _, group in itertools.groupby(days, PERIOD_OF_DAY[period]))


KDATA_PERIODS = {pb.FREQUENCY_DAY: "day", pb.FREQUENCY_WEEK: "week", pb.FREQUENCY_MONTH: "month"}


def _kdata_bars(key, request):
    """The bars of one instrument: `fre_num` minute bars (at most MAX_ENTRIES), days, weeks or
    months merged into one."""
    bars = _daily_bars(key, _date(request.begin_date), _date(request.end_date))
    size = max(request.fre_num, 1)
    if request.frequency == pb.FREQUENCY_MIN:
        minute_bars = (_merged(chunk) for bar in bars for chunk in _chunks(_one_minute_bars(key, bar), size))
        return list(itertools.islice(minute_bars, MAX_ENTRIES))
    if request.frequency not in KDATA_PERIODS:
        return []
    by_day = {bar.datetime // 1000000: bar for bar in bars}
    periods = _periods([_date(day) for day in by_day], KDATA_PERIODS[request.frequency])
    return [_merged([by_day[_yyyymmdd(d)] for period in chunk for d in period]) for chunk in _chunks(periods, size)]


def _request(received, message_class):
    return message_class.FromString(received.request()[1])


def answer_trading_days(received):
    request = _request(received, pb.GetTradingDaysRequest)
    days = _weekdays(_date(request.begin_date), _date(request.end_date))
    return ok_reply(pb.GetTradingDaysReply(trading_days=[_yyyymmdd(d) for d in days]))


def answer_kdata(received):
    request = _request(received, pb.KdataQueryRequest)
    reply = pb.GetKdataReply()
    for market_code in request.order_book_ids:
        entry = reply.entries.add(market=market_code.market, code=market_code.code)
        if _key(market_code) in BASE_PRICE:
            entry.bars.extend(_kdata_bars(_key(market_code), request))
    return ok_reply(reply)


def answer_history_instrument(received):
    """One entry of each instrument per weekday, whatever the frequency: its settlement
    and price band."""
    request = _request(received, pb.KdataQueryRequest)
    reply = pb.GetHistoryInstrumentReply()
    for market_code in request.order_book_ids:
        key = _key(market_code)
        entry = reply.entries.add(market=market_code.market, code=market_code.code)
        if key not in BASE_PRICE:
            continue
        for day, before, close in _closes(key, _date(request.begin_date), _date(request.end_date)):
            bar = _day_bar(key, day, before, close)
            limit, tick = PRICE_LIMIT.get(key[0], 0.10), PRICE_TICK[key]
            entry.data.add(datetime=bar.datetime, settlement=close, open_interest=bar.open_interest, prev_close=before,
                           prev_settlement=before, up_limit_price=round(round(before * (1 + limit) / tick) * tick, 2),
                           down_limit_price=round(round(before * (1 - limit) / tick) * tick, 2))
    return ok_reply(reply)


def _ticks(key, day, until=None):
    """A tick at the end of each trading minute of `day` (datetime yyyymmddhhmmss), up to
    the datetime `until` when given: the minute bars' prices, the day's running figures
    and five levels a tick apart on each side."""
    closes = list(_closes(key, day, day))
    if not closes:
        return []
    _, before, close = closes[0]
    day_bar = _day_bar(key, day, before, close)
    tick = PRICE_TICK[key]
    limit = PRICE_LIMIT.get(key[0], 0.10)
    ticks, volume, turnover, high, low = [], 0.0, 0.0, day_bar.open, day_bar.open
    for n, bar in enumerate(_one_minute_bars(key, day_bar), 1):
        if until is not None and bar.datetime > until:
            break
        volume, turnover = volume + bar.volume, turnover + bar.total_turnover
        high, low = max(high, bar.high), min(low, bar.low)
        ticks.append(pb.TickDataMessage(
            datetime=bar.datetime, prev_close=before, num_trades=n * 3, volume=volume, total_turnover=round(turnover, 2),
            trading_phase_code="T", last=bar.close, open=day_bar.open, high=high, low=low, close=bar.close,
            open_interest=bar.open_interest, prev_settlement=before,
            limit_up=round(round(before * (1 + limit) / tick) * tick, 2),
            limit_down=round(round(before * (1 - limit) / tick) * tick, 2),
            ask=[round(bar.close + k * tick, 2) for k in range(1, 6)],
            bid=[round(bar.close - k * tick, 2) for k in range(1, 6)],
            ask_vol=[100.0 * k for k in range(1, 6)], bid_vol=[100.0 * (6 - k) for k in range(1, 6)]))
    return ticks


def answer_tick(received):
    """The ticks of the day `date`, or of the day of `datetime` (yyyymmddhhmmss) up to it."""
    request = _request(received, pb.GetTickDataRequest)
    key = _key(request.order_book_id)
    until = request.datetime if request.HasField("datetime") else None
    day = _date(request.date) if request.date else _date(int(until or 0) // 1000000)
    if key not in BASE_PRICE or day is None:
        return ok_reply(pb.GetTickDataReply())
    return ok_reply(pb.GetTickDataReply(ticks=_ticks(key, day, None if request.date else until)))


def answer_current_tick(received):
    """The last tick of the sample's today."""
    key = _key(pb.MarketCodeMessage.FromString(received.request()[1]))
    if key not in BASE_PRICE:
        return error_reply(1, NO_INSTRUMENT_TEXT)
    return ok_reply(_ticks(key, TODAY)[-1])


def answer_code_list(received):
    """The members of an index (by its code, or its market and code) on a day."""
    request = _request(received, pb.GetCodeListRequest)
    block = request.block.rpartition(".")[2]
    index = INDEXES.get(block) or next((i for i in INDEXES.values() if i["name"] == request.block), None)
    reply = pb.GetCodeListReply()
    for key, weight in index["members"] if index else ():
        if STOCKS[key]["listed_date"] <= request.date:
            reply.index_codes.add(market=key[0], code=key[1], name=STOCKS[key]["name"], block_name=index["name"],
                                  weight=weight, date=request.date)
    return ok_reply(reply)


# The seconds of a minute at which each trading unit ends.
UNIT_SECONDS = {"min": (60,), "second": tuple(range(1, 61)), "tick": tuple(range(3, 61, 3))}


def _trading_units(key, day, unit):
    """The ends (yyyymmddhhmmss) of the day's trading units: minutes, seconds or
    three-second ticks."""
    stamps = []
    for minute in _session_minutes(key):
        start = minute - 41 if minute % 100 == 0 else minute - 1
        for second in UNIT_SECONDS[unit]:
            hhmmss = minute * 100 if second == 60 else start * 100 + second
            stamps.append(_yyyymmdd(day) * 1000000 + hhmmss)
    return stamps


TRADING_TIME_PERIODS = {pb.PERIOD_SECOND: "second", pb.PERIOD_TICK: "tick", pb.PERIOD_MIN: "min",
                        pb.PERIOD_DAY: "day", pb.PERIOD_WEEK: "week", pb.PERIOD_MONTH: "month", pb.PERIOD_YEAR: "year"}


def answer_trading_time(received):
    """The bar ends of a period: `num` is the count of the period's units in the bar
    (seconds, three-second ticks, minutes or trading days). A missing begin is the end's
    day, a missing end the begin's; the sessions are the first instrument's; the reply
    ends after MAX_ENTRIES."""
    request = _request(received, pb.GetTradingTimeRequest)
    period = TRADING_TIME_PERIODS.get(request.frequency)
    begin = _date(request.begin_date or request.end_date)
    end = _date(request.end_date or request.begin_date)
    keys = [_key(m) for m in request.order_book_ids if _key(m) in BASE_PRICE] or [(SZSE, "000001")]
    size = max(request.fre_num, 1)
    reply = pb.GetTradingTimeReply()
    if period is None or begin is None or end is None:
        return ok_reply(reply)
    days = _weekdays(begin, end)
    if period in PERIOD_OF_DAY:
        ends = ((_yyyymmdd(chunk[-1][-1]) * 1000000 + 150000, sum(map(len, chunk)))
                for chunk in _chunks(_periods(days, period), size))
    else:
        ends = ((chunk[-1], len(chunk))
                for day in days for chunk in _chunks(_trading_units(keys[0], day, period), size))
    for datetime_, num in itertools.islice(ends, MAX_ENTRIES):
        reply.trading_times.add(datetime=datetime_, num=num)
    return ok_reply(reply)


def _main_contract(market_code):
    code = MAIN_CONTRACTS.get((market_code.market, market_code.code.lower()))
    return code if code and (SHFE, code) in FUTURES else None


def answer_main_contract(received):
    """The main contract of each weekday in the range while it is listed."""
    request = _request(received, pb.GetMainContractRequest)
    code = _main_contract(request.order_book_id)
    reply = pb.GetMainContractReply()
    if code:
        info = FUTURES[(SHFE, code)]
        for day in _weekdays(_date(request.begin_date), _date(request.end_date)):
            if info["listed_date"] <= _yyyymmdd(day) <= info["de_listed_date"]:
                reply.contracts.add(market=SHFE, code=code, date=_yyyymmdd(day))
    return ok_reply(reply)


def answer_real_code(received):
    market_code = pb.MarketCodeMessage.FromString(received.request()[1])
    code = _main_contract(market_code)
    if code is None:
        return error_reply(1, f"样例终端：{market_code.code} 不是主力合约")
    return ok_reply(pb.MarketCodeMessage(market=SHFE, code=code))


def answer_future_contracts(received):
    """The futures listed on the day on the market, of the variety when one is named."""
    request = _request(received, pb.GetFutureContractsRequest)
    reply = pb.GetFutureContractsReply()
    for (market, code), info in FUTURES.items():
        if (market == request.market and request.varieties.lower() in ("", info["underlying_target"].lower())
                and info["listed_date"] <= request.date <= info["de_listed_date"]):
            hours = [hhmm for session in FUTURES_SESSIONS for hhmm in session]
            reply.contracts.add(market=market, code=code, trading_code=code, name=info["name"],
                                short_en=info["underlying_target"], listed_date=info["listed_date"],
                                de_listed_date=info["de_listed_date"], trading_hours=hours,
                                contract_multiple=info["multiplier"], min_tick=info["min_move"])
    return ok_reply(reply)


def _per_instrument(reply_class, field, entry_of, *, nested_code=False):
    """The answer to a list of order book ids: an entry with the fields `entry_of(key)`
    gives for each id the sample knows (None for the others), and the id's market and
    code (as one `market_code` field when `nested_code`)."""
    def answer(received):
        reply = reply_class()
        for market_code in _request(received, pb.OrderBookIdsRequest).order_book_ids:
            fields = entry_of(_key(market_code))
            if fields is None:
                continue
            code = dict(market_code=market_code) if nested_code else dict(market=market_code.market,
                                                                           code=market_code.code)
            getattr(reply, field).add(**code, **fields)
        return ok_reply(reply)
    return answer


# Stock fees by amount: commission both ways, stamp duty on the sale.
STOCK_FEE_OPEN, STOCK_FEE_CLOSE = 0.0003, 0.0013


def _target_info(key):
    if key in STOCKS:
        info = STOCKS[key]
        return dict(name=info["name"], target_type=TARGET_TYPE_STOCK, multiple=1.0, min_move=PRICE_TICK[key],
                    trading_fee_open=STOCK_FEE_OPEN, trading_fee_close=STOCK_FEE_CLOSE,
                    trading_fee_close_today=STOCK_FEE_CLOSE, trading_fee_unit="按金额", long_margin=1.0,
                    listed_date=info["listed_date"], de_listed_date=info["de_listed_date"])
    if key in FUTURES:
        info = FUTURES[key]
        return dict(name=info["name"], target_type=TARGET_TYPE_FUTURE, multiple=info["multiplier"],
                    min_move=info["min_move"], trading_fee_open=info["commission"],
                    trading_fee_close=info["commission"], trading_fee_close_today=info["commission"],
                    trading_fee_unit=info["commission_unit"], long_margin=info["margin_rate"],
                    short_margin=info["margin_rate"], listed_date=info["listed_date"],
                    last_trading_date=info["de_listed_date"], de_listed_date=info["de_listed_date"],
                    delivery_date=info["de_listed_date"] + 5)
    if key == (SSE, "000300"):
        return dict(name=INDEXES["000300"]["name"], target_type=TARGET_TYPE_INDEX, multiple=1.0,
                    min_move=PRICE_TICK[key])
    return None


def _rates(key):
    """Rates by amount: a stock is bought with its whole price and cannot be sold short."""
    if key in FUTURES:
        rate, fee = FUTURES[key]["margin_rate"], FUTURES[key]["commission"]
        return dict(margin_rate=pb.MarginRateMessage(long_ratio_by_money=rate, short_ratio_by_money=rate),
                    commission_rate=pb.CommissionRateMessage(open_ratio_by_money=fee, close_ratio_by_money=fee,
                                                             close_today_ratio_by_money=fee))
    if key in STOCKS:
        return dict(margin_rate=pb.MarginRateMessage(long_ratio_by_money=1.0),
                    commission_rate=pb.CommissionRateMessage(open_ratio_by_money=STOCK_FEE_OPEN,
                                                             close_ratio_by_money=STOCK_FEE_CLOSE,
                                                             close_today_ratio_by_money=STOCK_FEE_CLOSE))
    return None


answer_stock_info = _per_instrument(pb.GetStockInfoReply, "stock_infos", STOCKS.get)
answer_future_info = _per_instrument(pb.GetFutureInfoReply, "future_infos", FUTURES.get)
answer_target_info = _per_instrument(pb.GetTargetInfoReply, "target_infos", _target_info)
answer_margin_and_commission = _per_instrument(pb.GetMarginAndCommissionReply, "rates", _rates,
                                               nested_code=True)


def _factor_values(request, value_of):
    """A factor reply: the weekdays of the range and, per instrument, `value_of(key,
    day, bar)` for each (none for an instrument without prices or values)."""
    begin, end = _date(request.begin_date), _date(request.end_date)
    reply = pb.FactorQueryReply(dates=[_yyyymmdd(d) for d in _weekdays(begin, end)])
    for market_code in request.order_book_ids:
        key = _key(market_code)
        values = []
        if key in BASE_PRICE:
            values = [value_of(key, day, _day_bar(key, day, before, close))
                      for day, before, close in _closes(key, begin, end)]
        reply.values.add(values=[] if None in values else values)
    return ok_reply(reply)


def _terminal_factor(name, key, close):
    """The terminal's factor `name` of `key` at a close; None for an instrument it has no
    base of."""
    base = FACTOR_BASES[name].get(key)
    return round(close / base, 4) if base else None


def answer_factor(received):
    request = _request(received, pb.FactorQueryRequest)
    name = request.factor_name
    if name not in FACTOR_BASES:
        return error_reply(1, f"样例终端：没有名为“{name}”的因子")
    return _factor_values(request, lambda key, day, bar: _terminal_factor(name, key, bar.close))


# --- Financial statements ------------------------------------------------------------

# Quarterly figures in yuan of the two stocks, for 2023q1; each later quarter grows by 1 %.
# The items are single precision on the wire, as the terminal sends them.
STATEMENT_BASE = {
    (SZSE, "000001"): dict(bs=dict(total_assets=5.52e12, total_liabilities=5.08e12, total_equity=4.4e11,
                                   cash_equivalent=3.1e11),
                           cf=dict(end_period_cash_equivalent=3.0e11, cash_equivalent_increase=1.2e10),
                           ins=dict(revenue=4.5e10, net_profit=1.46e10, total_expense=2.6e10)),
    (SSE, "600000"): dict(bs=dict(total_assets=9.0e12, total_liabilities=8.28e12, total_equity=7.2e11,
                                  cash_equivalent=4.6e11),
                          cf=dict(end_period_cash_equivalent=4.4e11, cash_equivalent_increase=-8.0e9),
                          ins=dict(revenue=4.3e10, net_profit=1.2e10, total_expense=2.9e10)),
}
FIRST_QUARTER, LAST_QUARTER = 202201, 202304
MARKET_CODES = {"SZSE": SZSE, "SSE": SSE, "SHFE": SHFE}


def _quarters(start, end):
    """The quarter numbers (year * 100 + quarter) the terminal has, from start to end
    (0: no bound)."""
    year, quarter = divmod(FIRST_QUARTER, 100)
    while year * 100 + quarter <= LAST_QUARTER:
        number = year * 100 + quarter
        if (not start or number >= start) and (not end or number <= end):
            yield number
        year, quarter = (year + 1, 1) if quarter == 4 else (year, quarter + 1)


def _published(quarter):
    """The day a quarter's statements came out: a month after its end, the annual report
    four months after."""
    year, q = divmod(quarter, 100)
    return (year + 1) * 10000 + 430 if q == 4 else year * 10000 + (q * 3 + 1) * 100 + 28


def _order_book_key(order_book_id):
    """The (market, code) of an order book id text such as "SSE.600000", the market in any
    case; market 0 when it is not one of the sample's."""
    market, _, code = order_book_id.partition(".")
    return (MARKET_CODES.get(market.upper(), 0), code)


def answer_statements(kind, reply_class, record_class):
    def answer(received):
        request = _request(received, statements.FmtDataRequest)
        reply = reply_class()
        for order_book_id in request.order_book_ids:
            key = _order_book_key(order_book_id)
            if key not in STATEMENT_BASE:
                continue
            for quarter in _quarters(request.start_quarter, request.end_quarter):
                info_date = _published(quarter)
                if request.publish_date and info_date > request.publish_date:
                    continue
                growth = 1 + 0.01 * ((quarter // 100 - 2023) * 4 + quarter % 100 - 1)
                items = {name: value * growth for name, value in STATEMENT_BASE[key][kind].items()}
                reply.records.append(record_class(
                    market=order_book_id.partition(".")[0].upper(), code=key[1],
                    quarter=f"{quarter // 100}q{quarter % 100}", info_date=info_date, **items))
        return ok_reply(reply)
    return answer


# --- The simulated account ------------------------------------------------------------

ACCOUNT_ID = 880001
ACCOUNT = dict(id=ACCOUNT_ID, name="示例模拟账户", account_type=1, created_time="2024-01-02 09:00:00",
               cash_in=1_000_000.0, trade_way=0, status=1, user_id=1)
# The account's market codes (1 SZSE to 8 GFEX); 9 and above are not sent by the module.
POSITIONS = [
    dict(market=SZSE, code="000001", position_dir=1, hedge_flag=1, position_date=20240105, position=1000.0,
         yd_position=1000.0, open_volume=1000.0, position_cost=9350.0, open_cost=9350.0,
         settlement_price=9.42, position_profit=70.0, trading_day=20240112, precision=2),
    dict(market=SHFE, code="rb2405", position_dir=1, hedge_flag=1, position_date=20240108, position=2.0,
         yd_position=2.0, open_volume=2.0, position_cost=80_200.0, open_cost=80_200.0, use_margin=5614.0,
         settlement_price=4021.0, position_profit=220.0, trading_day=20240112, precision=0),
]
FIRST_ORDER_ID = 10001
# The minutes (named by their ends) in which every instrument of the sample trades; new
# orders are made in them, on TODAY.
ORDER_MINUTES = sorted(set(_session_minutes((SZSE, ""))) & set(_session_minutes((SHFE, ""))))
ORDER_CANCELLED = 4
NO_ACCOUNT_TEXT = "样例终端：没有此账户"
NO_ORDER_TEXT = "样例终端：没有此委托"
NO_MARKET_TEXT = "样例终端：不支持此市场"
CANCELLED_TEXT = "样例终端：委托已撤销"

# --- Tasks ----------------------------------------------------------------------------

STRATEGIES = {"均线示例": 301}
FIRST_TASK_ID = 5001
# The task lists the terminal's analyses already hold: order analyses, factor analyses.
EARLIER_ANALYSES = {1: [("均线示例 2023", 4807)], 2: [("日内涨幅 2023", 4902)]}
TASK_KIND_NAMES = {1: "strategy", 2: "factor", 4: "real-trade"}
STRATEGY_TASK, FACTOR_TASK, REAL_TRADE_TASK = 1, 2, 4
NO_ANALYSIS_TEXT = "样例终端：此任务尚未收到分析数据"
ORDER_ACT_BUY, ORDER_ACT_SELL = 0, 1
# QueryTaskStatus: the statuses a task with its analysis data reports at each poll (the
# last one repeats), and the report types of an order and a factor report.
ANALYSIS_POLLS = (1, 2, 4)
REPORT_ORDER, REPORT_FACTOR = 1, 2

# --- Pushed data ----------------------------------------------------------------------

MINUTE_BARS = 5


def _minute_bars(key, day):
    """The first MINUTE_BARS minute bars of `key` on `day`, as pushed (datetime yyyymmddhhmm)."""
    (_, before, close), = _closes(key, day, day)
    bars = []
    for bar in _one_minute_bars(key, _day_bar(key, day, before, close))[:MINUTE_BARS]:
        bars.append(pb.RtBarDataMessage(
            datetime=bar.datetime // 100, market=key[0], code=key[1], open=bar.open, high=bar.high, low=bar.low,
            close=bar.close, settlement=bar.settlement, volume=bar.volume, total_turnover=bar.total_turnover))
    return bars


def _order_time(count):
    """The create_time (Unix milliseconds) of the sample's new order `count` (from 0): a
    second after the order before it, within ORDER_MINUTES of TODAY as UTC (the time a
    script is shown), from 09:30:00 on; once every second of those minutes has had its
    order, the next one starts again at the first."""
    second = count % (60 * len(ORDER_MINUTES))
    end = ORDER_MINUTES[second // 60]
    start = datetime.datetime.combine(TODAY, datetime.time(end // 100, end % 100), datetime.timezone.utc)
    return (int(start.timestamp()) - 60 + second % 60) * 1000


class _Sum:
    """A sum of doubles kept as terms are added and taken away, so that reading it costs the
    same however many terms it has. It is kept exactly: taking a term away leaves precisely
    the sum before it was added (no rounding left over once every order is cancelled), and
    its value is the exact sum rounded once. Infinite and NaN terms are counted apart and
    give what adding them as doubles gives."""

    def __init__(self):
        self._finite = fractions.Fraction(0)
        self._odd = collections.Counter()   # infinite or NaN terms by kind -> how many

    def add(self, term, sign=1):
        if math.isfinite(term):
            self._finite += sign * fractions.Fraction(term)
        else:
            self._odd["nan" if math.isnan(term) else term] += sign

    def value(self):
        odd = [float(kind) for kind, count in self._odd.items() if count]
        if odd:
            return sum(odd)
        try:
            return float(self._finite)
        except OverflowError:
            return math.inf if self._finite > 0 else -math.inf


class SampleTerminal(PerProcessTerminal):
    """The test terminal serving the sample answers to every module process that connects;
    the account's orders, the tasks and the saved factor values live as long as it does and
    are the same for every process, the subscribed topics are each process's own."""

    def __init__(self, *, pipe_dir=None):
        self.orders = {}             # order id -> AccountOrderMessage
        self._frozen = _Sum()        # price times volume of the orders not cancelled
        self.tasks = {}              # task id -> dict(name, kind, source, begin, end, report, analysis, polls)
        self.subscribed = {}         # ModuleProcess -> its subscribed topics
        self.saved_values = {}       # (factor id, market, code, yyyymmdd) -> value
        # The answers of all processes, one at a time: they share the state above.
        self._state_lock = threading.RLock()
        super().__init__({
            "GetTradingDays": answer_trading_days,
            "GetKdata": answer_kdata,
            "GetTickData": answer_tick,
            "GetCurRtTickData": answer_current_tick,
            "GetHistoryInstrument": answer_history_instrument,
            "GetTradingTime": answer_trading_time,
            "GetMainContract": answer_main_contract,
            "GetFutureRealCodeByMainContract": answer_real_code,
            "GetFutureContracts": answer_future_contracts,
            "GetCodeList": answer_code_list,
            "GetStockInfo": answer_stock_info,
            "GetFutureInfo": answer_future_info,
            "GetTargetInfo": answer_target_info,
            "GetMarginAndCommission": answer_margin_and_commission,
            "GetFactor": answer_factor,
            "GetLocalFactor": self.answer_local_factor,
            "RealTradeSubscribe": self.answer_real_trade_subscribe,
            "GetBsData": answer_statements("bs", statements.FmtBsReply, statements.FmtBsRecord),
            "GetCfData": answer_statements("cf", statements.FmtCfReply, statements.FmtCfRecord),
            "GetInsData": answer_statements("ins", statements.FmtInsReply, statements.FmtInsRecord),
            "GetAccountInfoByUser": self.answer_accounts,
            "GetAccountEquity": self.answer_equity,
            "GetAccountPosition": self.answer_positions,
            "GetAccountOrder": self.answer_orders,
            "GetSingleOrder": self.answer_single_order,
            "InsertOrder": self.answer_insert_order,
            "CancelOrder": self.answer_cancel_order,
            "GetLocalByName": self.answer_local_by_name,
            "SaveLocalValue": self.answer_save_local_value,
            "CreateTask": self.answer_create_task,
            "OutputLog": ok_reply(),
            "AnalyzeOrder": self.answer_analysis(REPORT_ORDER, tasks.AnalyzeOrderRequest),
            "AnalyseFactorWithValue": self.answer_analysis(REPORT_FACTOR, tasks.AnalyseFactorWithValueRequest),
            "QueryTaskStatus": self.answer_task_status,
            "GetOrderPerformanceReport": self.answer_report(REPORT_ORDER, order_report),
            "GetFactorPerformanceReport": self.answer_report(REPORT_FACTOR, factor_report),
            "GetOrderAnalysingPerformanceNamesWithStatus": self.answer_finished_analyses(REPORT_ORDER),
            "GetFactorAnalysingPerformanceNamesWithStatus": self.answer_finished_analyses(REPORT_FACTOR),
            frames.FrameKind.SUBSCRIBE_FIRST: ok_reply(),
            frames.FrameKind.SUBSCRIBE_SECOND: self.answer_subscribe,
            frames.FrameKind.UNSUBSCRIBE: self.answer_unsubscribe,
            # Any other service request.
            frames.FrameKind.SERVICE_REQUEST: error_reply(1, UNSERVED_TEXT),
        }, pipe_dir=pipe_dir)

    def _answer(self, received):
        """Answers one frame; an answer that fails is still sent, as a failure, so the call
        never waits, and the fault is kept for check()."""
        with self._state_lock:
            try:
                super()._answer(received)
            except Exception as error:  # noqa: BLE001 - reported through check()
                with self._cond:
                    self.errors.append(error)
                self.send_answer(received.message_id, error_reply(1, f"样例终端：无法回答（{error!r}）"),
                                 to=received.sender)

    # --- the account ----------------------------------------------------------------

    def answer_accounts(self, received):
        return ok_reply(accounts.GetAccountInfoByUserReply(accounts=[accounts.AccountMessage(**ACCOUNT)]))

    def _equity(self):
        frozen = self._frozen.value()
        holding = sum(p["settlement_price"] * p["position"] * (10 if p["market"] == SHFE else 1) for p in POSITIONS)
        cash = ACCOUNT["cash_in"] - sum(p["position_cost"] for p in POSITIONS if p["market"] != SHFE) - 5614.0
        return accounts.AccountEquityMessage(
            id=ACCOUNT_ID, name=ACCOUNT["name"], account_type=ACCOUNT["account_type"], user_id=1,
            valid_cash=cash - frozen, order_frozen=frozen, total_margin_frozen=5614.0, future_margin_frozen=5614.0,
            static_value=ACCOUNT["cash_in"], dynamic_equity=ACCOUNT["cash_in"] + 290.0, total_profit=290.0,
            total_holding_value=holding, stock_holding_value=POSITIONS[0]["settlement_price"] * 1000,
            future_holding_value=holding - POSITIONS[0]["settlement_price"] * 1000, stock_float_profit=70.0,
            future_float_profit=220.0)

    def answer_equity(self, received):
        request = _request(received, accounts.GetAccountEquityRequest)
        if request.account_id != ACCOUNT_ID:
            return error_reply(1, NO_ACCOUNT_TEXT)
        return ok_reply(self._equity())

    def answer_positions(self, received):
        request = _request(received, accounts.AccountQueryRequest)
        if request.account_id != ACCOUNT_ID:
            return error_reply(1, NO_ACCOUNT_TEXT)
        return ok_reply(accounts.GetAccountPositionReply(
            positions=[accounts.PositionMessage(account_id=ACCOUNT_ID, **p) for p in POSITIONS]))

    def answer_orders(self, received):
        request = _request(received, accounts.AccountQueryRequest)
        if request.account_id != ACCOUNT_ID:
            return error_reply(1, NO_ACCOUNT_TEXT)
        wanted = [o for o in self.orders.values()
                  if not request.HasField("order_status") or o.order_status == request.order_status]
        return ok_reply(accounts.GetAccountOrderReply(orders=wanted))

    def answer_single_order(self, received):
        request = _request(received, accounts.GetSingleOrderRequest)
        order = self.orders.get(request.order_id) if request.account_id == ACCOUNT_ID else None
        return ok_reply(accounts.GetSingleOrderReply(order=order) if order else accounts.GetSingleOrderReply())

    def answer_insert_order(self, received):
        order = _request(received, accounts.AccountOrderMessage)
        if order.account_id != ACCOUNT_ID:
            return error_reply(1, NO_ACCOUNT_TEXT)
        if not order.HasField("market"):
            return error_reply(1, NO_MARKET_TEXT)
        order_id = FIRST_ORDER_ID + len(self.orders)
        order.atm_order_id = order.client_order_id = order_id
        order.create_time = _order_time(len(self.orders))
        self.orders[order_id] = order
        if order.order_status != ORDER_CANCELLED:
            self._frozen.add(order.price * order.volume)
        self.send_answer(received.message_id, ok_reply(accounts.InsertOrderReply(new_order_id=order_id)),
                         to=received.sender)
        self._order_changed(order)
        return None

    def answer_cancel_order(self, received):
        request = _request(received, accounts.CancelOrderRequest)
        order = self.orders.get(request.order_id) if request.account_id == ACCOUNT_ID else None
        if order is None:
            return error_reply(1, NO_ORDER_TEXT)
        if order.order_status == ORDER_CANCELLED:
            return error_reply(1, CANCELLED_TEXT)
        order.order_status = ORDER_CANCELLED
        self._frozen.add(order.price * order.volume, -1)
        self.send_answer(received.message_id, ok_reply(), to=received.sender)
        self._order_changed(order)
        return None

    def _push(self, topic, message):
        """Pushes to every process that subscribed the topic."""
        for process in self.live_processes():
            if topic in self.subscribed.get(process, ()):
                self.push_topic(topic, message, to=process)

    def _order_changed(self, order):
        """Pushes an order's change, after its answer, where the topics are subscribed."""
        self._push("OneOrderStatusChange", accounts.OrderStatusChangeMessage(
            account_id=order.account_id, sys_id=order.atm_order_id, client_id=order.client_order_id))
        self._push("OneAccountEquityChange", self._equity())

    # --- strategies and factors -------------------------------------------------------

    def answer_local_by_name(self, received):
        header, raw = received.request()
        name = tasks.GetLocalByNameRequest.FromString(raw).name
        if header.service == "StrategyService":
            if name not in STRATEGIES:
                return error_reply(1, f"样例终端：没有名为“{name}”的策略")
            return ok_reply(tasks.StrategyLocalByNameReply(id=STRATEGIES[name]))
        if header.service == "PersonFactorService":
            if name not in LOCAL_FACTORS:
                return error_reply(1, f"样例终端：没有名为“{name}”的因子")
            return ok_reply(tasks.FactorLocalByNameReply(id=LOCAL_FACTORS[name]))
        return error_reply(1, UNSERVED_TEXT)

    def answer_save_local_value(self, received):
        request = _request(received, tasks.SaveLocalValueRequest)
        if request.factor_id not in LOCAL_FACTORS.values():
            return error_reply(1, f"样例终端：没有因子 {request.factor_id}")
        for value in request.values:
            self.saved_values[(request.factor_id, value.market, value.code, value.date)] = value.value
        return ok_reply()

    def answer_local_factor(self, received):
        """A local factor's values: those saved for it, else the day's change from open to close."""
        request = _request(received, pb.FactorQueryRequest)
        factor_id = LOCAL_FACTORS.get(request.factor_name)
        if factor_id is None:
            return error_reply(1, f"样例终端：没有名为“{request.factor_name}”的因子")
        return _factor_values(request, lambda key, day, bar: self.saved_values.get(
            (factor_id, key[0], key[1], _yyyymmdd(day)), round(bar.close / bar.open - 1, 6)))

    # --- tasks and reports ----------------------------------------------------------

    def answer_create_task(self, received):
        request = _request(received, tasks.CreateTaskRequest)
        task_id = FIRST_TASK_ID + len(self.tasks)
        self.tasks[task_id] = dict(name=request.name, kind=request.task_kind, source=request.strategy_id,
                                   begin=request.begin_date, end=request.end_date, report=None, analysis=None,
                                   polls=0)
        return ok_reply(tasks.TaskStatusEntryMessage(name=request.name, id=task_id,
                                                     status_text=TASK_KIND_NAMES.get(request.task_kind, "")))

    def answer_real_trade_subscribe(self, received):
        request = _request(received, pb.RealTradeSubscribeRequest)
        task = self.tasks.get(request.task_id)
        if task is None or task["kind"] != REAL_TRADE_TASK:
            return error_reply(1, f"样例终端：没有实盘任务 {request.task_id}")
        return ok_reply()

    def answer_analysis(self, report_type, request_class):
        """Takes a task's analysis data; its report is ready after ANALYSIS_POLLS."""
        def answer(received):
            request = _request(received, request_class)
            task = self.tasks.get(request.task_id)
            if task is None:
                return error_reply(1, f"样例终端：没有任务 {request.task_id}")
            task.update(report=report_type, analysis=request, polls=0)
            return ok_reply()
        return answer

    def answer_task_status(self, received):
        task = self.tasks.get(_request(received, tasks.QueryTaskStatusRequest).task_id)
        if task is None:
            return ok_reply(tasks.QueryTaskStatusReply(status=0))
        if task["analysis"] is None:
            return ok_reply(tasks.QueryTaskStatusReply(status=5, error_text=NO_ANALYSIS_TEXT))
        status = ANALYSIS_POLLS[min(task["polls"], len(ANALYSIS_POLLS) - 1)]
        task["polls"] += 1
        return ok_reply(tasks.QueryTaskStatusReply(status=status, report_type=task["report"]))

    def answer_report(self, report_type, make_report):
        def answer(received):
            task_id = _request(received, tasks.GetPerformanceReportRequest).task_id
            task = self.tasks.get(task_id)
            if task is None or task["report"] != report_type:
                return error_reply(1, NO_ANALYSIS_TEXT)
            return ok_reply(make_report(task_id, task))
        return answer

    def answer_finished_analyses(self, report_type):
        def answer(received):
            finished = EARLIER_ANALYSES[report_type] + [
                (t["name"], i) for i, t in self.tasks.items()
                if t["report"] == report_type and t["polls"] >= len(ANALYSIS_POLLS)]
            return ok_reply(tasks.PerformanceNamesWithStatusReply(
                entries=[tasks.TaskStatusEntryMessage(name=name, id=i) for name, i in finished]))
        return answer

    # --- subscriptions ----------------------------------------------------------------

    def answer_subscribe(self, received):
        """The second subscription frame: answered, then the topic's first pushes, to the
        process that subscribed."""
        topic = envelope.SubscribeTopicRequest.FromString(received.body).topic
        process = received.sender
        self.subscribed.setdefault(process, set()).add(topic)
        self.send_answer(received.message_id, ok_reply(), to=process)
        if topic == "RtMinData":
            for bar in _minute_bars((SSE, "600000"), TODAY):
                self.push_topic(topic, bar, to=process)
            self.push_topic("NoticeUpdateTimeLine", b"", to=process)
        elif topic == "RtDayData":
            last = _daily_bars((SSE, "600000"), TODAY, TODAY)[-1]
            self.push_topic(topic, pb.RtBarDataMessage(
                datetime=last.datetime, market=SSE, code="600000", open=last.open, high=last.high, low=last.low,
                close=last.close, settlement=last.settlement, volume=last.volume, total_turnover=last.total_turnover),
                to=process)
        elif topic == "OneAccountEquityChange":
            self.push_topic(topic, self._equity(), to=process)
        return None

    def answer_unsubscribe(self, received):
        self.subscribed.get(received.sender, set()).discard(
            envelope.SubscribeTopicRequest.FromString(received.body).topic)
        return ok_reply()


# --- The two reports --------------------------------------------------------------------

# A year of trading days, for annual figures.
YEAR_DAYS = 250
FUTURES_MARKETS = range(SHFE, 9)
LONG_TEXT = "多"
# The names of the curves: the strategy's (its long side's, short side's) and the benchmark's.
STRATEGY_CURVE, LONG_CURVE, SHORT_CURVE, BENCHMARK_CURVE = "策略", "多头", "空头", "基准"
# The terminal's factors a factor report sets the values handed over against.
STYLES = ("pe", "pb")


def _price_table(keys, first, last):
    """{key: {day: (the close before it, its close)}} of each of `keys` the sample prices,
    for the weekdays from first to last: one walk per key, however many days are looked up."""
    return {key: {day: (before, close) for day, before, close in _closes(key, first, last)}
            for key in keys if key in BASE_PRICE}


def _trade_time(trade):
    """A trade's fill time (else its creation time) as yyyymmddhhmmss, the sample's form of
    a time; None when neither text reads as one."""
    for text in (trade.filled_time, trade.create_time):
        try:
            return int(datetime.datetime.fromisoformat(text).strftime("%Y%m%d%H%M%S"))
        except ValueError:
            continue
    return None


def _task_days(task, trades):
    """The task's trading days within PRICE_YEARS: from its begin date (else its first
    trade's day) to its end date (else the sample's today)."""
    times = [t for t in map(_trade_time, trades) if t]
    begin = _date(task["begin"]) or (_date(min(times) // 1000000) if times else TODAY)
    end = _date(task["end"]) or TODAY
    return list(_weekdays(max(begin, PRICE_YEARS[0]), min(end, PRICE_YEARS[1])))


def _multiple(key):
    return FUTURES[key]["multiplier"] if key in FUTURES else 1.0


MARKET_NAMES = {code: name for name, code in MARKET_CODES.items()}
ClosedTrade = collections.namedtuple("ClosedTrade", "key name volume buy_price sell_price order_id begin_time "
                                                    "end_time open_day close_day profit")
# A replay of trades over days: the trades closed; per day the account's equity at the
# close, the volumes held ({key: volume}) and their prices then; the instruments' names;
# the number of days with a trade and the lots open at the end.
Replay = collections.namedtuple("Replay", "closed equity held marks names trade_days open_lots")


def _replay(trades, days, init_cash):
    """The trades handed in, replayed over `days` at the sample's closes. Each buy opens a lot
    of its code; each sell closes the earliest open lots of its code, as much of them as it
    sells (a sell beyond the open lots goes no further: the sample opens no short
    positions). A trade counts at the close of its day; one without a readable time on the
    first day, one dated outside the days not at all. Gives the closed trades (a lot's
    order id is its buy's `atm_order_id`, else the buy's place in the list from 1); an
    instrument without prices is valued at its last trade's price."""
    index_of = {_yyyymmdd(day): i for i, day in enumerate(days)}
    on_day = [[] for _ in days]
    for place, trade in enumerate(trades, 1):
        time = _trade_time(trade)
        i = index_of.get(time // 1000000) if time else 0
        if days and i is not None and trade.order_act in (ORDER_ACT_BUY, ORDER_ACT_SELL) \
                and (trade.volume_traded or trade.volume):
            on_day[i].append((place, trade, time or 0))
    keys = {(trade.market, trade.code) for _, trade, _ in itertools.chain.from_iterable(on_day)}
    prices = _price_table(keys, days[0], days[-1]) if days else {}
    cash, lots, marks, names = init_cash, {}, {}, {}
    closed, equity, held, held_marks = [], [], [], []
    for i, day in enumerate(days):
        for place, trade, time in on_day[i]:
            key, volume, price = (trade.market, trade.code), trade.volume_traded or trade.volume, trade.filled_price
            names.setdefault(key, (STOCKS.get(key) or FUTURES.get(key) or {}).get("name") or trade.name)
            marks[key] = price
            if trade.order_act == ORDER_ACT_BUY:
                lots.setdefault(key, []).append([volume, price, trade.atm_order_id or place, time, i])
                cash -= price * volume * _multiple(key)
            elif trade.order_act == ORDER_ACT_SELL:
                open_lots = lots.get(key, [])
                while volume and open_lots:
                    lot = open_lots[0]
                    part = min(volume, lot[0])
                    closed.append(ClosedTrade(key, names[key], part, lot[1], price, lot[2], lot[3], time, lot[4], i,
                                              round((price - lot[1]) * part * _multiple(key), 2)))
                    cash += price * part * _multiple(key)
                    volume, lot[0] = volume - part, lot[0] - part
                    if not lot[0]:
                        open_lots.pop(0)
        for key in lots:
            if day in prices.get(key, {}):
                marks[key] = prices[key][day][1]
        held.append({key: sum(lot[0] for lot in key_lots) for key, key_lots in lots.items() if key_lots})
        held_marks.append({key: marks[key] for key in held[-1]})
        equity.append(cash + sum(volume * marks[key] * _multiple(key) for key, volume in held[-1].items()))
    return Replay(closed, equity, held, held_marks, names, sum(map(bool, on_day)),
                  sum(map(len, lots.values())))


def _returns(values, base):
    """The change of each value from the one before it (`base` before the first)."""
    return [value / before - 1 if before else 0.0 for before, value in zip([base] + values, values)]


def _falls(values, base):
    """(the fall of each value below the highest before it, `base` included, as a negative
    fraction of it (0 at a new high), the same in amount)."""
    peaks = list(itertools.accumulate(values, max, initial=base))[1:]
    return ([value / peak - 1 for value, peak in zip(values, peaks)],
            [peak - value for value, peak in zip(values, peaks)])


def _longest_run(values, keep):
    """(length, sum) of the first longest run of values in a row for which `keep` holds."""
    best = (0, 0.0)
    for kept, run in itertools.groupby(values, keep):
        run = list(run)
        if kept and len(run) > best[0]:
            best = (len(run), sum(run))
    return best


def _ratio(numerator, denominator):
    return numerator / denominator if denominator else 0.0


def _annualised_ratio(returns):
    return _information_ratio(returns) * math.sqrt(YEAR_DAYS)


def _curve(name, values, days):
    """The points of a curve of daily values."""
    return [reports.PRTrendLineMessage(name=name, net_value=value, date=_yyyymmdd(day))
            for value, day in zip(values, days)]


def order_report(task_id, task):
    """The order analysis of the trades handed in, replayed over the task's trading days at
    the sample's closes (see _replay): the net value curves of the strategy and, when the
    account names a benchmark the sample prices, of the benchmark; the holdings at each
    close; the closed trades (times yyyymmddhhmmss) and their profits, by month too; the
    daily profit of the long side (the short side's is 0); the figures of the curve
    (drawdown, Sharpe and Sortino ratios annualised over 250 days, alpha and beta against
    the benchmark). The score is a fixed made-up value."""
    name, analysis = task["name"], task["analysis"]
    init_cash = analysis.py_account.init_cash or 1_000_000.0
    days = _task_days(task, analysis.py_trade_list)
    replay = _replay(analysis.py_trade_list, days, init_cash)
    closed, equity = replay.closed, replay.equity
    report = reports.OrderPerformanceReportReply(id=task_id, name=name, analysist_time="2024-01-12 15:30:00")

    net = [value / init_cash for value in equity]
    returns = _returns(equity, init_cash)
    falls, fall_amounts = _falls(equity, init_cash)
    report.trend.net_curve_list.add().datas.extend(_curve(STRATEGY_CURVE, net, days))
    report.strategy_ana.equity_loss_list.add().datas.extend(_curve(STRATEGY_CURVE, falls, days))
    benchmark = _order_book_key(analysis.py_account.benchmark)
    bench_prices = _price_table([benchmark], days[0], days[-1]).get(benchmark, {}) if days else {}
    bench = [bench_prices.get(day) for day in days]
    bench_returns, bench_percent = [], 0.0
    if bench and None not in bench:
        bench_net = [close / bench[0][0] for _, close in bench]
        bench_returns, bench_percent = [close / before - 1 for before, close in bench], bench_net[-1] - 1
        report.trend.net_curve_list.add().datas.extend(_curve(BENCHMARK_CURVE, bench_net, days))
        report.strategy_ana.equity_loss_list.add().datas.extend(
            _curve(BENCHMARK_CURVE, _falls(bench_net, 1.0)[0], days))

    for day, held, marks in zip(days, replay.held, replay.marks):
        for key, volume in held.items():
            holdings = report.trade.hold_list
            (holdings.future_holding_list if key[0] in FUTURES_MARKETS else holdings.stock_holding_list).add(
                market=key[0], code=key[1], name=replay.names[key], long_short_type=LONG_TEXT, volume=volume,
                price=marks[key], date=_yyyymmdd(day))
    for trade in closed:
        trade_list = report.trade.trade_list
        (trade_list.future_trade_list if trade.key[0] in FUTURES_MARKETS else trade_list.stock_trade_list).add(
            order_id=trade.order_id, market=MARKET_NAMES.get(trade.key[0], ""), code=trade.key[1], name=trade.name,
            long_short_type=LONG_TEXT, volume=trade.volume, begin_time=trade.begin_time, end_time=trade.end_time,
            buy_price=trade.buy_price, sell_price=trade.sell_price)

    def profits(trades):
        """(net profit, gross profit, gross loss, wins, losses) of closed trades."""
        gains = [t.profit for t in trades]
        wins = sum(g > 0 for g in gains)
        return sum(gains), sum(g for g in gains if g > 0), sum(g for g in gains if g < 0), wins, len(gains) - wins

    for month in _periods(days, "month"):
        first, last = days.index(month[0]), days.index(month[-1])
        profit, gross_profit, gross_loss, wins, losses = profits([t for t in closed if first <= t.close_day <= last])
        label = month[0].strftime("%Y-%m")
        report.period.month_analysis_list.add(
            month=label, net_profit=profit, net_profit_percent=profit / init_cash, gross_profit=gross_profit,
            gross_loss=gross_loss, trade_num=wins + losses, win_percent=_ratio(wins, wins + losses))
        report.period.month_profit_chart_list.add(name=label, net_value=profit, date=_yyyymmdd(month[-1]))

    profit, gross_profit, gross_loss, wins, losses = profits(closed)
    percent = net[-1] - 1 if net else 0.0
    annual = _ratio(percent * YEAR_DAYS, len(days))
    deepest = -min(falls, default=0.0)
    bottom = falls.index(-deepest) if deepest else None
    bottom_text = days[bottom].isoformat() if bottom is not None else ""
    alpha = beta = info_ratio = 0.0
    if len(set(bench_returns)) > 1:
        beta, intercept = statistics.linear_regression(bench_returns, returns)
        alpha, info_ratio = intercept * YEAR_DAYS, _annualised_ratio([r - b for r, b in zip(returns, bench_returns)])
    downside = math.sqrt(statistics.mean(min(r, 0.0) ** 2 for r in returns)) if returns else 0.0
    sharpe = _annualised_ratio(returns)
    changes = [value - before for before, value in zip([init_cash] + equity, equity)]
    (profit_days, profit_days_sum), (loss_days, loss_days_sum) = (
        _longest_run(changes, lambda c: c > 0), _longest_run(changes, lambda c: c < 0))

    report.strategy_details.strategy_info.MergeFrom(reports.PRStrategyInfoMessage(
        name=name, annu_return_rate=annual, bm_profit_percent=bench_percent,
        alpha=alpha, beta=beta, sharpe_ratio=sharpe, info_ratio=info_ratio, max_draw_back_percent=deepest,
        draw_back_time=bottom_text))
    report.trend.basic_info.MergeFrom(reports.PRBasicInfoMessage(
        acc_profit_percent=percent, annu_return_rate=annual, max_draw_back_percent=deepest, init_cash=init_cash,
        total_property=equity[-1] if equity else init_cash, begin_date=_yyyymmdd(days[0]) if days else 0,
        end_date=_yyyymmdd(days[-1]) if days else 0))
    report.trade_ana.continue_analysis.MergeFrom(reports.PRContinueMessage(
        max_profit_day=profit_days, max_loss_day=loss_days, max_profit_day_vol=profit_days_sum,
        max_loss_day_vol=loss_days_sum))
    avg_profit, avg_loss = _ratio(gross_profit, wins), _ratio(gross_loss, losses)
    report.trade_ana.total_trade_analysis.MergeFrom(reports.PRTotalTradeMessage(
        total_trade_num=wins + losses + replay.open_lots, no_close_trade_num=replay.open_lots, profit_trade_num=wins,
        loss_trade_num=losses, win_percent=_ratio(wins, wins + losses), avg_profit=avg_profit, avg_loss=avg_loss,
        profit_loss_ratio=_ratio(avg_profit, -avg_loss), adjusted_turnover_day=replay.trade_days))
    long_profit = [value - init_cash for value in equity]
    report.strategy_ana.long_equity_list.extend(_curve(LONG_CURVE, long_profit, days))
    report.strategy_ana.short_equity_list.extend(_curve(SHORT_CURVE, [0.0] * len(days), days))
    deepest_amount = max(fall_amounts, default=0.0)
    report.strategy_ana.summary.MergeFrom(reports.PRSummaryMessage(
        init_cash=init_cash, init_cash_return=profit / init_cash, net_profit=profit, gross_profit=gross_profit,
        gross_loss=gross_loss, profit_factor=_ratio(gross_profit, -gross_loss), long_net_profit=profit,
        avg_year_net_profit_percent=_ratio(profit / init_cash * YEAR_DAYS, len(days)), annu_return_rate=annual,
        max_draw_back=deepest_amount, max_draw_back_percent=deepest, trading_days=len(days),
        total_object_num=len(replay.names)))
    report.strategy_ana.ratio.MergeFrom(reports.PRRatioMessage(
        sharpe_ratio=sharpe, calmar_ratio=_ratio(annual, deepest),
        sortino_ratio=_ratio(statistics.mean(returns), downside) * math.sqrt(YEAR_DAYS) if returns else 0.0,
        net_profit_per_max_po_loss=_ratio(profit, deepest_amount)))
    report.strategy_ana.time.MergeFrom(reports.PRTimeMessage(
        trading_days=len(days), avg_hold_time=_ratio(sum(t.close_day - t.open_day for t in closed), len(closed)),
        max_draw_down_time=bottom_text, max_recover_time=_longest_run(falls, lambda f: f < 0)[0]))
    report.score.strategy_score = 72.5
    return report


def _rank_correlation(xs, ys):
    """Spearman's rank correlation (ties ranked in their order); 0 where either side is flat."""
    def ranks(values):
        order = sorted(range(len(values)), key=values.__getitem__)
        return [order.index(i) for i in range(len(values))]
    try:
        return statistics.correlation(ranks(xs), ranks(ys)) if len(set(xs)) > 1 and len(set(ys)) > 1 else 0.0
    except statistics.StatisticsError:
        return 0.0


def _information_ratio(returns):
    return statistics.mean(returns) / statistics.stdev(returns) if len(set(returns)) > 1 else 0.0


def _percentile(values, share):
    """The value at `share` (0 to 1) of the way through the sorted values, interpolated
    between the two around it."""
    values = sorted(values)
    at = share * (len(values) - 1)
    low = math.floor(at)
    high = min(low + 1, len(values) - 1)
    return values[low] + (values[high] - values[low]) * (at - low)


def factor_report(task_id, task):
    """The factor analysis of the values handed in: on each date the instruments are ranked
    by their value and split into `team_num` teams; the top team is the portfolio, set
    against the benchmark and against the bottom team, with the day returns of the price
    walk (0 for an instrument without prices). A team's turnover on a date is the share of
    its members new to it (all of them on the first date), and the holdings are adjusted on
    the trading days where a team changed. Per date, the values of each industry's stocks
    give its 20th, 50th and 80th percentiles and their rank correlation with the day's
    returns, whose mean over its standard deviation is the industry's ICIR; each of the
    terminal's factors in STYLES is a style the values are rank-correlated with, its
    significance the z score r·√(n−1) of n instruments."""
    analysis = task["analysis"]
    params, dates = analysis.py_params, list(analysis.date_list)
    values = {(v.market_code.market, v.market_code.code): list(v.values) for v in analysis.py_factor_value_list}
    report = reports.FactorPerformanceReportReply(factor_id=task["source"], time_line=dates)
    report.param.MergeFrom(reports.FactorTaskParamsMessage(
        benchmark=params.benchmark, team_num=params.team_num, begin_date=params.begin_date, end_date=params.end_date,
        holding_adjust_fre=params.holding_adjust_fre, factor_direct=params.factor_direct,
        attenuation_cycle=params.attenuation_cycle, portfolio_way=params.portfolio_way,
        industry_class=params.industry_class, signal_list=params.signal_list))
    benchmark = (params.benchmark.market, params.benchmark.code)
    days = [day for day in map(_date, dates) if day]
    prices = _price_table(set(values) | {benchmark}, min(days), max(days)) if days else {}

    def closes(key, date):
        """(the close before the date, its close) of `key`; None without prices."""
        return prices.get(key, {}).get(_date(date))

    def day_return(key, date):
        before_and_close = closes(key, date)
        return before_and_close[1] / before_and_close[0] - 1 if before_and_close else 0.0

    def style_value(style, key, date):
        before_and_close = closes(key, date)
        return _terminal_factor(style, key, before_and_close[1]) if before_and_close else None

    team_count = max(1, min(params.team_num, len(values)))
    team_yields = [report.team_yield.add() for _ in range(team_count)]
    turnovers = [report.turn_over_rate.add() for _ in range(team_count)]
    styles = [report.style_correlation.add(style=style) for style in STYLES]
    members, ics, industry_ics = [set() for _ in range(team_count)], [], {}
    for i, date in enumerate(dates):
        ranked = sorted((v[i], key) for key, v in values.items() if i < len(v))
        returns = [day_return(key, date) for _, key in ranked]
        # Team 0 holds the lowest values, the last team the highest.
        teams = [range(len(ranked) * t // team_count, len(ranked) * (t + 1) // team_count) for t in range(team_count)]
        means = [statistics.mean(returns[j] for j in team) if team else 0.0 for team in teams]
        for team, mean in zip(team_yields, means):
            team.yields.append(mean)
        before, members = members, [{ranked[j][1] for j in team} for team in teams]
        for turnover, now, then in zip(turnovers, members, before):
            turnover.rates.append(len(now - then) / len(now) if now else 0.0)
        bench = day_return(benchmark, date)
        report.bench_mark_yield.append(bench)
        report.combin_yield.append(means[-1])
        report.extra_yield.append(means[-1] - bench)
        report.factor_yield.append(means[-1] - means[0])
        ics.append(_rank_correlation([v for v, _ in ranked], returns))
        report.rank_ic.append(ics[-1])
        if _date(date) and _date(date).weekday() < 5:
            report.real_trading_day.append(date)
            if members != before:
                report.real_holding_adjust_day.append(date)
        value_list = report.values_by_date.add(day=date).value_list
        for team in teams:
            team_values = [ranked[j][0] for j in team]
            if team_values:
                value_list.add(range_list=[min(team_values), max(team_values)], value=statistics.mean(team_values))
        by_industry = {}
        for (value, key), day_gain in zip(ranked, returns):
            if key in INDUSTRIES:
                by_industry.setdefault(INDUSTRIES[key], []).append((value, day_gain))
        units = report.industry_dist_by_date.add(day=date).value_unit_list
        for industry, pairs in sorted(by_industry.items()):
            industry_values = [value for value, _ in pairs]
            units.add(industry=industry, value_20=_percentile(industry_values, 0.2),
                      value_50=_percentile(industry_values, 0.5), value_80=_percentile(industry_values, 0.8))
            industry_ics.setdefault(industry, []).append(
                _rank_correlation(industry_values, [day_gain for _, day_gain in pairs]))
        for style, name in zip(styles, STYLES):
            pairs = [(value, own) for value, key in ranked if (own := style_value(name, key, date)) is not None]
            correlation = _rank_correlation(*zip(*pairs)) if pairs else 0.0
            style.values_list.add(day=date, correlation=correlation,
                                  significant=correlation * math.sqrt(len(pairs) - 1) if pairs else 0.0)
    for industry, industry_ic in sorted(industry_ics.items()):
        report.icir_by_industry.add(industry=industry, value=_information_ratio(industry_ic))
    ic = statistics.mean(ics) if ics else 0.0
    extra, spread, top_turnover = list(report.extra_yield), list(report.factor_yield), list(turnovers[-1].rates)
    report.combin_perm.MergeFrom(reports.FactorCombinPerformanceMessage(
        accumulate_yield=math.prod(1 + r for r in report.combin_yield) - 1,
        active_annual_yield=statistics.mean(extra) * YEAR_DAYS if extra else 0.0,
        annual_turn_over_rate=statistics.mean(top_turnover) * YEAR_DAYS if top_turnover else 0.0,
        ir=_information_ratio(extra), ic=ic))
    report.factor_perm.MergeFrom(reports.FactorFactorPerformanceMessage(
        accumulate_yield=math.prod(1 + r for r in spread) - 1,
        active_annual_yield=statistics.mean(spread) * YEAR_DAYS if spread else 0.0, ir=_information_ratio(spread),
        ic=ic))
    report.ic_recession.add(period="1d", value=ic)
    return report
