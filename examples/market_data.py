"""Market data from the terminal: the trading calendar, stock and futures information,
and daily k-line bars for a few instruments, printed as a short report.

Run it where the TVX terminal is up (or against the test terminal: bash scripts/run-main.sh).
"""
import sys

import tavrix_native as tn

STOCKS = ["SZSE.000001", "SSE.600000"]
FUTURES = ["SHFE.rb2405"]
BEGIN, END = "2024-01-02", "2024-01-12"


def main() -> int:
    try:
        days = tn.get_trading_days("SSE", BEGIN, END)
        stocks = tn.get_stock_info(STOCKS)
        futures = tn.get_future_info(FUTURES)
        # Daily bars, unadjusted (fq 0), without filling gaps; one list per order book id.
        bars_by_id = tn.get_kdata(STOCKS + FUTURES, "day", 1, BEGIN, END, 0, False, False)
    except ValueError as failure:
        print(f"the terminal did not answer: {failure}")
        return 1
    except BaseException as failure:
        # A date that is not "yyyy-MM-dd" raises the module's InternalFault, a BaseException
        # that is not one of the module's attributes: tell it by its name.
        if type(failure).__name__ != "InternalFault":
            raise
        print(f"a malformed argument: {failure}")
        return 2

    print(f"{len(days)} trading days from {BEGIN} to {END}: {days}")
    print()
    print("stocks:")
    for s in stocks:
        print(f"  {s.market}.{s.code}  {s.name}  listed {s.listed_date}  round lot {s.round_lot:g}")
    print("futures:")
    for f in futures:
        print(f"  {f.market}.{f.code}  {f.name}  underlying {f.underlying_target}  "
              f"multiplier {f.multiplier:g}  margin {f.margin_rate:.0%}  last day {f.de_listed_date}")
    print()
    for order_book_id, bars in zip(STOCKS + FUTURES, bars_by_id):
        if not bars:
            print(f"{order_book_id}: no bars")
            continue
        change = bars[-1].close / bars[0].open - 1
        print(f"{order_book_id}: {len(bars)} bars, {bars[0].open:g} -> {bars[-1].close:g} ({change:+.2%})")
        for bar in bars:
            print(f"  {bar.datetime}  open {bar.open:>8.2f}  high {bar.high:>8.2f}  low {bar.low:>8.2f}"
                  f"  close {bar.close:>8.2f}  volume {bar.volume:>6.0f}")
    print(f"{sum(map(len, bars_by_id))} day bars of {len(bars_by_id)} instruments")
    return 0


if __name__ == "__main__":
    sys.exit(main())
