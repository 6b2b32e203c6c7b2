"""Scripted answers of the test terminal for the market-data sample (examples/market_data.py).

A small made-up market: two stocks and one futures contract, a calendar of the weekdays,
and daily bars from a fixed price walk. Every answer reads its request, so a script may
ask for any of these instruments over any date range; an instrument the terminal does
not know gets no entry (no bars in a k-line reply). A method without an answer here is
answered with a failure Status, so no call ever waits for an answer that never comes.

Run as a program, it serves these answers and runs a script against them:

    PYTHONPATH=tests TAVRIX_BUILD_DIR=build /usr/bin/python3 -m terminal.sample_answers SCRIPT
"""
import datetime
import os
import pathlib
import subprocess
import sys

from terminal import frames, protos
from terminal.peer import Terminal, error_reply, ok_reply

pb = protos.market_pb2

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

# The first close of each instrument's price walk.
BASE_PRICE = {(SZSE, "000001"): 9.40, (SSE, "600000"): 6.60, (SHFE, "rb2405"): 4010.0}

UNSERVED_TEXT = "样例终端不提供此服务"


def _date(value):
    """A yyyymmdd integer or a "yyyy-MM-dd" text as a date; None when it is neither."""
    try:
        if isinstance(value, int):
            return datetime.date(value // 10000, value // 100 % 100, value % 100)
        return datetime.date.fromisoformat(value)
    except ValueError:
        return None


def _weekdays(begin, end):
    day = begin
    while begin and end and day <= end:
        if day.weekday() < 5:
            yield day
        day += datetime.timedelta(days=1)


def _yyyymmdd(day):
    return day.year * 10000 + day.month * 100 + day.day


def _key(market_code):
    return (market_code.market, market_code.code)


def _daily_bars(key, begin, end):
    """Day bars at 15:00 of each weekday (datetime yyyymmddhhmmss); the same dates always
    give the same prices."""
    base = BASE_PRICE[key]
    tick = 1.0 if base > 100 else 0.01
    seed = sum(map(ord, key[1]))
    bars = []
    for day in _weekdays(begin, end):
        step = ((day.toordinal() * 7919 + seed) % 11) - 5    # -5 .. 5 ticks from the day before
        open_ = round(base + round(step * 0.4) * tick, 2)
        close = round(base + step * tick, 2)
        bars.append(pb.MinOrDayDataMessage(
            datetime=_yyyymmdd(day) * 1000000 + 150000, open=open_,
            high=round(max(open_, close) + 2 * tick, 2), low=round(min(open_, close) - 2 * tick, 2),
            close=close, settlement=close, volume=float(1000 + day.day * 37),
            total_turnover=round(close * (1000 + day.day * 37), 2),
            open_interest=50000.0 if key[0] == SHFE else 0.0))
        base = close
    return bars


def _request(received, message_class):
    return message_class.FromString(received.request()[1])


def answer_trading_days(received):
    request = _request(received, pb.GetTradingDaysRequest)
    days = _weekdays(_date(request.begin_date), _date(request.end_date))
    return ok_reply(pb.GetTradingDaysReply(trading_days=[_yyyymmdd(d) for d in days]))


def answer_kdata(received):
    request = _request(received, pb.KdataQueryRequest)
    begin, end = _date(request.begin_date), _date(request.end_date)
    reply = pb.GetKdataReply()
    for market_code in request.order_book_ids:
        entry = reply.entries.add(market=market_code.market, code=market_code.code)
        if _key(market_code) in BASE_PRICE and request.frequency == pb.FREQUENCY_DAY:
            entry.bars.extend(_daily_bars(_key(market_code), begin, end))
    return ok_reply(reply)


def answer_stock_info(received):
    request = _request(received, pb.OrderBookIdsRequest)
    reply = pb.GetStockInfoReply()
    for market_code in request.order_book_ids:
        if _key(market_code) in STOCKS:
            reply.stock_infos.add(market=market_code.market, code=market_code.code,
                                  **STOCKS[_key(market_code)])
    return ok_reply(reply)


def answer_future_info(received):
    request = _request(received, pb.OrderBookIdsRequest)
    reply = pb.GetFutureInfoReply()
    for market_code in request.order_book_ids:
        if _key(market_code) in FUTURES:
            reply.future_infos.add(market=market_code.market, code=market_code.code,
                                   **FUTURES[_key(market_code)])
    return ok_reply(reply)


REPLIES = {
    "GetTradingDays": answer_trading_days,
    "GetKdata": answer_kdata,
    "GetStockInfo": answer_stock_info,
    "GetFutureInfo": answer_future_info,
    # Any other service request.
    frames.FrameKind.SERVICE_REQUEST: error_reply(1, UNSERVED_TEXT),
}


def serve_and_run(script, build_dir):
    """Serves REPLIES, runs `script` against them in Debian's interpreter and returns its
    exit status; the script's output goes to ours."""
    with Terminal(REPLIES) as terminal:
        env = dict(os.environ, TAVRIX_PIPE_DIR=terminal.pipe_dir, PYTHONPATH=str(build_dir),
                   PYTHONIOENCODING="utf-8")
        status = subprocess.run(["/usr/bin/python3", str(script)], env=env, timeout=120).returncode
        if terminal.connections:
            terminal.wait_read_end()
        terminal.check()
        methods = [f.method for f in terminal.frames_of_kind(frames.FrameKind.SERVICE_REQUEST)]
    print(f"-- the test terminal answered {len(methods)} requests: {', '.join(methods)}")
    return status


def main(argv):
    if len(argv) != 2:
        print(f"usage: {argv[0]} SCRIPT", file=sys.stderr)
        return 2
    root = pathlib.Path(__file__).resolve().parent.parent.parent
    build_dir = pathlib.Path(os.environ.get("TAVRIX_BUILD_DIR", root / "build"))
    return serve_and_run(argv[1], build_dir)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
