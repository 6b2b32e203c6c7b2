"""The sample terminal: scripted answers of the test terminal for the scripts in examples/.

A small made-up market and one simulated account, enough for every example to run to its
end: two stocks and one futures contract, a calendar of the weekdays and daily bars from a
fixed price walk; quarterly statements of the two stocks; one account with two positions,
whose orders are kept while the terminal runs; strategy tasks whose order analysis is
ready after two status polls; and pushed data for the five topics once they are
subscribed. Every answer reads its request, so a script may ask for any of these
instruments over any date range; an instrument the terminal does not know gets no entry
(no bars in a k-line reply). Every request and subscription frame is answered (a method
without an answer here with a failure Status), and a task's status never stays "running",
so no call ever waits for an answer that never comes.

The codes whose meaning is the real terminal's are given fixed values here, chosen by this
sample alone: an order's `order_act` 0 is a buy and 1 a sell, a new order has the status
the module sends (2), a cancelled one the status 4. The subscription tag is not read.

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


def _statement_key(order_book_id):
    market, _, code = order_book_id.partition(".")
    return (MARKET_CODES.get(market.upper(), 0), code)


def answer_statements(kind, reply_class, record_class):
    def answer(received):
        request = _request(received, statements.FmtDataRequest)
        reply = reply_class()
        for order_book_id in request.order_book_ids:
            key = _statement_key(order_book_id)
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
# 2024-01-11 09:30:00 UTC in Unix milliseconds: the time of the first new order.
FIRST_ORDER_TIME = 1704965400000
ORDER_CANCELLED = 4
NO_ACCOUNT_TEXT = "样例终端：没有此账户"
NO_ORDER_TEXT = "样例终端：没有此委托"
NO_MARKET_TEXT = "样例终端：不支持此市场"
CANCELLED_TEXT = "样例终端：委托已撤销"

# --- Tasks ----------------------------------------------------------------------------

STRATEGIES = {"均线示例": 301}
FIRST_TASK_ID = 5001
# The task list the terminal's analyses already hold.
EARLIER_ANALYSES = [("均线示例 2023", 4807)]
TASK_KIND_NAMES = {1: "strategy", 2: "factor", 4: "real-trade"}
NO_ANALYSIS_TEXT = "样例终端：此任务尚未收到分析数据"
ORDER_ACT_BUY, ORDER_ACT_SELL = 0, 1
# QueryTaskStatus: the statuses a task with its analysis data reports at each poll (the
# last one repeats), and the report type of an order report.
ANALYSIS_POLLS = (1, 2, 4)
REPORT_ORDER = 1

# --- Pushed data ----------------------------------------------------------------------

MINUTE_BARS = 5


def _minute_bars(key, day):
    """MINUTE_BARS minute bars of `key` from 09:31 of `day` (datetime yyyymmddhhmm)."""
    price = BASE_PRICE[key]
    bars = []
    for minute in range(MINUTE_BARS):
        close = round(price + (-1) ** minute * 0.01 * (minute + 1), 2)
        bars.append(pb.RtBarDataMessage(
            datetime=_yyyymmdd(day) * 10000 + 931 + minute, market=key[0], code=key[1], open=price,
            high=round(max(price, close) + 0.01, 2), low=round(min(price, close) - 0.01, 2), close=close,
            settlement=close, volume=1200.0 + 100 * minute, total_turnover=round(close * (1200 + 100 * minute), 2)))
        price = close
    return bars


class SampleTerminal(Terminal):
    """The test terminal serving the sample answers; the account's orders, the tasks and
    the subscribed topics live as long as it does."""

    def __init__(self):
        self.orders = {}             # order id -> AccountOrderMessage
        self.tasks = {}              # task id -> dict(name, kind, analysis, polls)
        self.subscribed = set()
        super().__init__({
            "GetTradingDays": answer_trading_days,
            "GetKdata": answer_kdata,
            "GetStockInfo": answer_stock_info,
            "GetFutureInfo": answer_future_info,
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
            "CreateTask": self.answer_create_task,
            "OutputLog": ok_reply(),
            "AnalyzeOrder": self.answer_analyze_order,
            "QueryTaskStatus": self.answer_task_status,
            "GetOrderPerformanceReport": self.answer_order_report,
            "GetOrderAnalysingPerformanceNamesWithStatus": self.answer_finished_analyses,
            frames.FrameKind.SUBSCRIBE_FIRST: ok_reply(),
            frames.FrameKind.SUBSCRIBE_SECOND: self.answer_subscribe,
            frames.FrameKind.UNSUBSCRIBE: self.answer_unsubscribe,
            # Any other service request.
            frames.FrameKind.SERVICE_REQUEST: error_reply(1, UNSERVED_TEXT),
        })

    # --- the account ----------------------------------------------------------------

    def answer_accounts(self, received):
        return ok_reply(accounts.GetAccountInfoByUserReply(accounts=[accounts.AccountMessage(**ACCOUNT)]))

    def _equity(self):
        frozen = sum(o.price * o.volume for o in self.orders.values() if o.order_status != ORDER_CANCELLED)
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
        order.create_time = FIRST_ORDER_TIME + 1000 * len(self.orders)
        self.orders[order_id] = order
        self.send_answer(received.message_id, ok_reply(accounts.InsertOrderReply(new_order_id=order_id)))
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
        self.send_answer(received.message_id, ok_reply())
        self._order_changed(order)
        return None

    def _order_changed(self, order):
        """Pushes an order's change, after its answer, when the topics are subscribed."""
        if "OneOrderStatusChange" in self.subscribed:
            self.push_topic("OneOrderStatusChange", accounts.OrderStatusChangeMessage(
                account_id=order.account_id, sys_id=order.atm_order_id, client_id=order.client_order_id))
        if "OneAccountEquityChange" in self.subscribed:
            self.push_topic("OneAccountEquityChange", self._equity())

    # --- tasks and reports ----------------------------------------------------------

    def answer_local_by_name(self, received):
        header, raw = received.request()
        name = tasks.GetLocalByNameRequest.FromString(raw).name
        if header.service != "StrategyService":
            return error_reply(1, UNSERVED_TEXT)
        if name not in STRATEGIES:
            return error_reply(1, f"样例终端：没有名为“{name}”的策略")
        return ok_reply(tasks.StrategyLocalByNameReply(id=STRATEGIES[name]))

    def answer_create_task(self, received):
        request = _request(received, tasks.CreateTaskRequest)
        task_id = FIRST_TASK_ID + len(self.tasks)
        self.tasks[task_id] = dict(name=request.name, kind=request.task_kind, analysis=None, polls=0)
        return ok_reply(tasks.TaskStatusEntryMessage(name=request.name, id=task_id,
                                                     status_text=TASK_KIND_NAMES.get(request.task_kind, "")))

    def answer_analyze_order(self, received):
        request = _request(received, tasks.AnalyzeOrderRequest)
        task = self.tasks.get(request.task_id)
        if task is None:
            return error_reply(1, f"样例终端：没有任务 {request.task_id}")
        task["analysis"] = request
        return ok_reply()

    def answer_task_status(self, received):
        task = self.tasks.get(_request(received, tasks.QueryTaskStatusRequest).task_id)
        if task is None:
            return ok_reply(tasks.QueryTaskStatusReply(status=0))
        if task["analysis"] is None:
            return ok_reply(tasks.QueryTaskStatusReply(status=5, error_text=NO_ANALYSIS_TEXT))
        status = ANALYSIS_POLLS[min(task["polls"], len(ANALYSIS_POLLS) - 1)]
        task["polls"] += 1
        return ok_reply(tasks.QueryTaskStatusReply(status=status, report_type=REPORT_ORDER))

    def answer_order_report(self, received):
        task_id = _request(received, tasks.GetPerformanceReportRequest).task_id
        task = self.tasks.get(task_id)
        if task is None or task["analysis"] is None:
            return error_reply(1, NO_ANALYSIS_TEXT)
        return ok_reply(order_report(task_id, task["name"], task["analysis"]))

    def answer_finished_analyses(self, received):
        finished = EARLIER_ANALYSES + [(t["name"], i) for i, t in self.tasks.items()
                                       if t["analysis"] is not None and t["polls"] >= len(ANALYSIS_POLLS)]
        return ok_reply(tasks.PerformanceNamesWithStatusReply(
            entries=[tasks.TaskStatusEntryMessage(name=name, id=i) for name, i in finished]))

    # --- subscriptions ----------------------------------------------------------------

    def answer_subscribe(self, received):
        """The second subscription frame: answered, then the topic's first pushes."""
        topic = envelope.SubscribeTopicRequest.FromString(received.body).topic
        self.subscribed.add(topic)
        self.send_answer(received.message_id, ok_reply())
        today = datetime.date(2024, 1, 12)
        if topic == "RtMinData":
            for bar in _minute_bars((SSE, "600000"), today):
                self.push_topic(topic, bar)
            self.push_topic("NoticeUpdateTimeLine", b"")
        elif topic == "RtDayData":
            last = _daily_bars((SSE, "600000"), today, today)[-1]
            self.push_topic(topic, pb.RtBarDataMessage(
                datetime=last.datetime, market=SSE, code="600000", open=last.open, high=last.high, low=last.low,
                close=last.close, settlement=last.settlement, volume=last.volume, total_turnover=last.total_turnover))
        elif topic == "OneAccountEquityChange":
            self.push_topic(topic, self._equity())
        return None

    def answer_unsubscribe(self, received):
        self.subscribed.discard(envelope.SubscribeTopicRequest.FromString(received.body).topic)
        return ok_reply()


def order_report(task_id, name, analysis):
    """The order analysis of the trades handed in: each sell closes the earliest open buy
    of its code; the profit figures follow from those pairs, the ratios and scores are
    fixed made-up values."""
    init_cash = analysis.py_account.init_cash or 1_000_000.0
    report = reports.OrderPerformanceReportReply(id=task_id, name=name, analysist_time="2024-01-12 15:30:00")
    open_buys = {}
    profit = gross_profit = gross_loss = 0.0
    wins = losses = 0
    for trade in analysis.py_trade_list:
        key = (trade.market, trade.code)
        if trade.order_act == ORDER_ACT_BUY:
            open_buys.setdefault(key, []).append(trade)
        elif trade.order_act == ORDER_ACT_SELL and open_buys.get(key):
            buy = open_buys[key].pop(0)
            volume = min(buy.volume_traded or buy.volume, trade.volume_traded or trade.volume)
            gain = (trade.filled_price - buy.filled_price) * volume
            profit += gain
            gross_profit += max(gain, 0.0)
            gross_loss += min(gain, 0.0)
            wins, losses = wins + (gain > 0), losses + (gain <= 0)
            market = {SZSE: "SZSE", SSE: "SSE", SHFE: "SHFE"}.get(trade.market, "")
            report.trade.trade_list.stock_trade_list.add(
                market=market, code=trade.code, name=trade.name, long_short_type="多", volume=volume,
                buy_price=buy.filled_price, sell_price=trade.filled_price)
    trades = wins + losses
    still_open = sum(len(b) for b in open_buys.values())
    percent = profit / init_cash
    report.strategy_details.strategy_info.MergeFrom(reports.PRStrategyInfoMessage(
        name=name, annu_return_rate=percent * 25, bm_profit_percent=0.004, alpha=0.02, beta=0.8, sharpe_ratio=1.35,
        info_ratio=0.6, max_draw_back_percent=0.012, draw_back_time="2024-01-08"))
    report.trend.basic_info.MergeFrom(reports.PRBasicInfoMessage(
        acc_profit_percent=percent, annu_return_rate=percent * 25, max_draw_back_percent=0.012, init_cash=init_cash,
        total_property=init_cash + profit, begin_date=20240102, end_date=20240112))
    report.trade_ana.total_trade_analysis.MergeFrom(reports.PRTotalTradeMessage(
        total_trade_num=trades + still_open, no_close_trade_num=still_open, profit_trade_num=wins,
        loss_trade_num=losses, win_percent=wins / trades if trades else 0.0))
    report.strategy_ana.summary.MergeFrom(reports.PRSummaryMessage(
        init_cash=init_cash, init_cash_return=percent, net_profit=profit, gross_profit=gross_profit,
        gross_loss=gross_loss, annu_return_rate=percent * 25, trading_days=9, total_object_num=len(open_buys)))
    report.score.strategy_score = 72.5
    return report



def serve_and_run(script, build_dir):
    """Serves REPLIES, runs `script` against them in Debian's interpreter and returns its
    exit status; the script's output goes to ours."""
    with SampleTerminal() as terminal:
        env = dict(os.environ, TAVRIX_PIPE_DIR=terminal.pipe_dir, PYTHONPATH=str(build_dir),
                   PYTHONIOENCODING="utf-8")
        status = subprocess.run(["/usr/bin/python3", str(script)], env=env, timeout=120).returncode
        if terminal.connections:
            terminal.wait_read_end()
        terminal.check()
        methods = [f.method for f in terminal.frames_of_kind(frames.FrameKind.SERVICE_REQUEST)]
        topic_frames = sum(len(terminal.frames_of_kind(kind)) for kind in (
            frames.FrameKind.SUBSCRIBE_FIRST, frames.FrameKind.SUBSCRIBE_SECOND, frames.FrameKind.UNSUBSCRIBE))
    answered = f"{len(methods)} requests"
    if topic_frames:
        answered += f" and {topic_frames} subscription frames"
    print(f"-- the test terminal answered {answered}: {', '.join(methods)}")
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
