"""A strategy task and its performance report: daily bars of one stock, a three-day
moving-average rule turned into trades, a strategy task created for them, the trades
handed over for an order analysis, and the report the terminal computes.

The module computes no analysis itself: analysis_order hands the orders and trades over,
and get_performance waits (polling the task's status every 0.3 s) until the terminal's
report is ready.

Run it where the TVX terminal is up (or against the test terminal: bash scripts/run-main.sh strategy_task).
"""
import sys

import tavrix_native as tn

STRATEGY_NAME = "均线示例"
ORDER_BOOK_ID = "SSE.600000"
BEGIN, END = "2024-01-02", "2024-01-12"
INIT_CASH = 1_000_000.0
LOT = 100_000
WINDOW = 3
# The task's period code (0-7) and the trade direction codes are the terminal's; the
# sample terminal reads an order_act of 0 as a buy and 1 as a sell.
TASK_FREQUENCY, TASK_FREQUENCY_NUM = 3, 1
BUY, SELL = 0, 1


def as_date_number(text: str) -> int:
    return int(text.replace("-", ""))


def bar_time(bar: tn.PyMinOrDayData) -> str:
    """A day bar's datetime (yyyymmddhhmmss) as "yyyy-MM-dd hh:mm:ss"."""
    d = str(bar.datetime)
    return f"{d[0:4]}-{d[4:6]}-{d[6:8]} {d[8:10]}:{d[10:12]}:{d[12:14]}"


def trade(market: str, code: str, act: int, bar: tn.PyMinOrDayData) -> tn.PyOrder:
    """A filled order at the bar's close: one record serves as order and as trade."""
    order = tn.PyOrder()
    order.market, order.code, order.order_act = market, code, act
    order.create_time = order.filled_time = bar_time(bar)
    order.price = order.filled_price = bar.close
    order.volume = order.volume_traded = LOT
    return order


def moving_average_trades(bars: list[tn.PyMinOrDayData]) -> list[tn.PyOrder]:
    """Buys when the close rises above its moving average, sells when it falls below; a
    holding left at the end is sold at the last close."""
    market, code = ORDER_BOOK_ID.split(".")
    trades: list[tn.PyOrder] = []
    holding = False
    for i in range(WINDOW, len(bars)):
        average = sum(b.close for b in bars[i - WINDOW:i]) / WINDOW
        if not holding and bars[i].close > average:
            trades.append(trade(market, code, BUY, bars[i]))
            holding = True
        elif holding and bars[i].close < average:
            trades.append(trade(market, code, SELL, bars[i]))
            holding = False
    if holding:
        trades.append(trade(market, code, SELL, bars[-1]))
    return trades


def main() -> int:
    try:
        strategy_id = tn.get_strategy_id(STRATEGY_NAME)
        bars = tn.get_kdata([ORDER_BOOK_ID], "day", 1, BEGIN, END, 0, False, False)[0]
        trades = moving_average_trades(bars)
        print(f"strategy {strategy_id} {STRATEGY_NAME}: {len(bars)} bars of {ORDER_BOOK_ID}, {len(trades)} trades")

        name = f"{STRATEGY_NAME} {BEGIN}..{END}"
        task_id = tn.create_strategy_task(strategy_id, name, TASK_FREQUENCY, TASK_FREQUENCY_NUM,
                                          as_date_number(BEGIN), as_date_number(END))
        tn.set_task_id(task_id)
        tn.output_log(task_id, f"{len(trades)} trades from {len(bars)} day bars")

        account = tn.PyAccountInfo()
        account.name, account.init_cash, account.valid_cash = "回测账户", INIT_CASH, INIT_CASH
        account.begin_date, account.end_date, account.benchmark = BEGIN, END, "SSE.000300"
        target = tn.PyTargetUpdownInfo()
        target.market, target.code = ORDER_BOOK_ID.split(".")
        target.updown, target.last_price = bars[-1].close / bars[0].open - 1, bars[-1].close
        # Each trade here is an order filled at once, so the orders and the trades are the
        # same list; no cash flows are handed over.
        tn.analysis_order(task_id, account, trades, trades, [target], [])
        print(f"task {task_id} created and its {len(trades)} trades handed over; waiting for the report")

        report = tn.get_performance(task_id)
        finished = tn.get_tab_strategy_id()
    except ValueError as failure:
        print(f"the terminal refused: {failure}")
        return 1
    # get_performance gives an order report or a factor report, by what the task analysed;
    # a strategy task's is an order report.
    if not isinstance(report, tn.PyOrderPerformanceReport):
        print(f"task {task_id} gave a {type(report).__name__}, not an order report")
        return 1

    # Every read of a nested record gives a copy: read each section once.
    basic = report.trend.basic_info
    summary = report.strategy_ana.summary
    totals = report.trade_ana.total_trade_analysis
    info = report.strategy_details.strategy_info
    print(f"report {report.id} {report.name} (analysed {report.analysist_time}):")
    print(f"  {basic.begin_date}..{basic.end_date}  return {basic.acc_profit_percent:+.2%}  "
          f"annualised {basic.annu_return_rate:+.2%}  sharpe {info.sharpe_ratio:.2f}  "
          f"max drawdown {basic.max_draw_back_percent:.2%}")
    print(f"  trades {totals.total_trade_num}: won {totals.profit_trade_num}, lost {totals.loss_trade_num}")
    for t in report.trade.trade_list.stock_trade_list:
        print(f"  {t.market}.{t.code}  {t.volume} bought at {t.buy_price:g}, sold at {t.sell_price:g}")
    print(f"finished analyses: {', '.join(f'{a.id} {a.name}' for a in finished)}")
    print(f"task {task_id}: net profit {summary.net_profit:+,.2f} on {summary.init_cash:,.0f}, "
          f"strategy score {report.score.strategy_score:g}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
