"""The sample terminal against the module: every function that reaches the terminal gives
a result a script can use, consistent with the rest of the sample (the same instruments,
days and prices), every record class a result can hold arrives with content, the reports
follow from what was handed over for analysis, and several module processes are served
at once."""
import ast
import datetime
import json
import math
import os
import re
import statistics
import subprocess
import textwrap
import time

import pytest

from terminal import frames, protos, sample_answers
from terminal.peer import ReceivedFrame
from terminal.sample_answers import SampleTerminal
from terminal.scenario import BUILD_DIR, PYTHON

import tavrix_native as tn

TIMEOUT = 60

# What the script has besides the module: small builders and the outcome of a refused call.
PRELUDE = '''
import json, time
import tavrix_native as tn

def market_code(order_book_id):
    code = tn.PyMarketCode()
    code.market, code.code = order_book_id.split(".")
    return code

def factor_value(order_book_id, values):
    value = tn.PyFactorValue()
    value.market_code, value.values = market_code(order_book_id), values
    return value

def order(act, price, time_text):
    o = tn.PyOrder()
    o.market, o.code, o.order_act = "SSE", "600000", act
    o.create_time = o.filled_time = time_text
    o.price = o.filled_price = price
    o.volume = o.volume_traded = 1000
    return o

def factor_params():
    params = tn.PyFactorTaskParams()
    params.benchmark, params.team_num = market_code("SSE.000300"), 2
    params.begin_date, params.end_date = 20240102, 20240105
    return params

def refused(call):
    try:
        call()
    except ValueError as failure:
        return str(failure)
    return "not refused"

def pushed_bars(topic, drain):
    """Subscribes, drains the topic's buffer until its bars came (at most 10 s), unsubscribes."""
    tn.subscribe_topic(topic, "")
    bars, deadline = [], time.monotonic() + 10
    while len(bars) < 5 and time.monotonic() < deadline:
        bars += drain()
        time.sleep(0.01)
    tn.unsubscribe_topic(topic, "")
    return bars

def plain(value):
    if hasattr(value, "to_dict"):
        return value.to_dict()
    if isinstance(value, (list, tuple)):
        return [plain(v) for v in value]
    return value

# The record classes met in results, each with whether one of its records held a value
# other than a new record's in at least one attribute.
CONTENT = {}

def walk(value):
    """Notes each record in `value`, nested records and lists of them included, as its
    getters hand them out; gives `value` back."""
    if isinstance(value, (list, tuple)):
        for item in value:
            walk(item)
    elif type(value).__name__.startswith("Py"):
        new = type(value)()
        fields = [k for k, v in vars(type(value)).items() if type(v).__name__ == "getset_descriptor"]
        name = type(value).__name__
        CONTENT[name] = CONTENT.get(name, False) or any(
            plain(getattr(value, f)) != plain(getattr(new, f)) for f in fields)
        for f in fields:
            walk(getattr(value, f))
    return value

R = {}
'''

KDATA = 'tn.get_kdata(["SSE.600000", "SHFE.rb2405"], "{}", {}, "2024-01-02", "2024-01-03", 0, False, False)'
FACTOR_VALUES = ('[factor_value("SZSE.000001", [1.0, 2.0, 3.0, 4.0]), '
                 'factor_value("SSE.600000", [4.0, 3.0, 2.0, 1.0])]')
DAYS = [20240102, 20240103, 20240104, 20240105]


def minute_bars_match_day_bars(result):
    """Per instrument and day: the minute bars run from the day's open to its close inside
    its range, reach its high and low, and their volumes add up to the day's."""
    days, minutes = result
    assert len(days) == 2 and all(len(d) == 2 for d in days), days
    for day_bars, minute_bars, per_day in zip(days, minutes, (240, 225)):
        assert len(minute_bars) == 2 * per_day
        for day, bars in zip(day_bars, (minute_bars[:per_day], minute_bars[per_day:])):
            assert [b["datetime"] // 1000000 for b in bars] == [day["datetime"] // 1000000] * per_day
            assert bars[-1]["datetime"] == day["datetime"]
            assert (bars[0]["open"], bars[-1]["close"]) == (day["open"], day["close"])
            assert max(b["high"] for b in bars) == day["high"] and min(b["low"] for b in bars) == day["low"]
            assert sum(b["volume"] for b in bars) == day["volume"]
    return True


# One row per function: what the script calls (results of earlier rows are R[name]) and
# what the result must show. The rows run in order, in one process.
ROWS = [
    ("get_trading_days", 'tn.get_trading_days("SSE", "2024-01-02", "2024-01-12")',
     lambda r: r == [20240102, 20240103, 20240104, 20240105, 20240108, 20240109, 20240110, 20240111, 20240112]),
    ("get_stock_info", 'tn.get_stock_info(["SZSE.000001", "SSE.600000", "SSE.000300"])',
     lambda r: [(s["code"], s["name"]) for s in r] == [("000001", "示例银行"), ("600000", "样本发展")]),
    ("get_future_info", 'tn.get_future_info(["SHFE.rb2405"])',
     lambda r: [(f["code"], f["multiplier"], f["de_listed_date"]) for f in r] == [("rb2405", 10.0, "2024-05-15")]),
    ("get_target_info", 'tn.get_target_info(["SZSE.000001", "SHFE.rb2405", "SSE.000300"])',
     lambda r: [(t["code"], t["target_type"], t["min_move"]) for t in r]
     == [("000001", 1, 0.01), ("rb2405", 2, 1.0), ("000300", 3, 1.0)] and r[1]["long_margin"] == 0.07),
    ("get_margin_and_commission", 'tn.get_margin_and_commission(["SHFE.rb2405", "SZSE.000001", "XX.1"])',
     lambda r: [(m["code"], m["margin_rate"]["long_ratio_by_money"], m["commission_rate"]["open_ratio_by_money"])
                for m in r] == [("rb2405", 0.07, 0.0001), ("000001", 1.0, 0.0003)]),
    ("get_kdata", f'[{KDATA.format("day", 1)}, {KDATA.format("min", 1)}]',
     minute_bars_match_day_bars),
    ("get_history_instrument", 'tn.get_history_instrument(["SZSE.000001"], "day", 1, "2024-01-02", "2024-01-04")',
     lambda r: len(r[0]) == 3 and r[0][1]["prev_close"] == r[0][0]["settlement"]
     and r[0][1]["down_limit_price"] < r[0][1]["prev_close"] < r[0][1]["up_limit_price"]),
    ("get_tick", 'tn.get_tick("SZSE.000001", "", 20240105100000, 0)',
     lambda r: len(r) == 30 and r[-1]["datetime"] == 20240105100000 and len(r[0]["ask"]) == 5
     and r[0]["volume"] < r[-1]["volume"] and r[-1]["low"] <= r[-1]["last"] <= r[-1]["high"]),
    ("get_cur_rt_tick_data", 'tn.get_cur_rt_tick_data("SSE.600000")',
     lambda r: r["datetime"] == 20240112150000 and r["last"] > 0 and r["bid"][0] < r["last"] < r["ask"][0]),
    ("get_code_list", 'tn.get_code_list("000300", "2024-01-02")',
     lambda r: [(c["market"], c["code"], c["block_name"]) for c in r] == [
         ("szse", "000001", "样例300"), ("sse", "600000", "样例300")] and sum(c["weight"] for c in r) == 1.0),
    ("get_trading_time", 'tn.get_trading_time(["SZSE.000001"], "min", 30, "2024-01-02", "2024-01-02")',
     lambda r: [t["datetime"] % 1000000 for t in r] == [100000, 103000, 110000, 113000, 133000, 140000, 143000,
                                                        150000] and {t["num"] for t in r} == {30}),
    ("get_main_contract", 'tn.get_main_contract("SHFE.rb", "2024-01-04", "2024-01-08")',
     lambda r: [(m["order_book_id"], m["date"]) for m in r] == [
         ("shfe.rb2405", 20240104), ("shfe.rb2405", 20240105), ("shfe.rb2405", 20240108)]),
    ("get_future_real_code_by_main_contract", 'tn.get_future_real_code_by_main_contract("SHFE.rb888")',
     lambda r: r == {"market": "shfe", "code": "rb2405"}),
    ("get_future_contracts", 'tn.get_future_contracts("2024-01-02", "SHFE", "rb")',
     lambda r: [(c["code"], c["trading_code"], c["contract_multiple"]) for c in r] == [("rb2405", "rb2405", 10.0)]),
    ("get_factor", 'tn.get_factor("pe", ["SZSE.000001", "SHFE.rb2405"], "2024-01-02", "2024-01-05")',
     lambda r: r["dates"] == DAYS and len(r["values"][0]) == 4 and all(4 < v < 5 for v in r["values"][0])
     and r["values"][1] == []),
    ("get_factor_id", 'tn.get_factor_id("日内涨幅")', lambda r: r == 7001),
    ("save_custom_value", 'tn.save_custom_value(R["get_factor_id"], [20240103], [factor_value("SZSE.000001", [0.5])])',
     lambda r: r is None),
    # The value saved above comes back; the other days have the terminal's own.
    ("get_local_factor", 'tn.get_local_factor("日内涨幅", ["SZSE.000001"], "2024-01-02", "2024-01-04")',
     lambda r: r["dates"] == DAYS[:3] and r["values"][0][1] == 0.5 and abs(r["values"][0][0]) < 0.1),
    ("bs_pit", 'tn.bs_pit(["SZSE.000001"], "2023q1", "2023q2", "")',
     lambda r: [s["quarter"] for s in r] == ["2023q1", "2023q2"] and r[0]["total_assets"] > 0),
    ("cf_pit", 'tn.cf_pit(["SSE.600000"], "2023q1", "2023q1", "")', lambda r: len(r) == 1 and r[0]["code"] == "600000"),
    ("ins_pit", 'tn.ins_pit(["SZSE.000001"], "2023q4", "", "")', lambda r: len(r) == 1 and r[0]["revenue"] > 0),
    ("get_strategy_id", 'tn.get_strategy_id("均线示例")', lambda r: r == 301),
    ("create_strategy_task", 'tn.create_strategy_task(R["get_strategy_id"], "均线", 3, 1, 20240102, 20240112)',
     lambda r: r >= 5001),
    ("set_task_id", 'tn.set_task_id(R["create_strategy_task"])', lambda r: r is None),
    ("output_log", 'tn.output_log(R["create_strategy_task"], "two trades")', lambda r: r is None),
    ("analysis_order", 'tn.analysis_order(R["create_strategy_task"], tn.PyAccountInfo(), '
     '[order(0, 6.5, "2024-01-03 15:00:00"), order(1, 6.6, "2024-01-08 15:00:00")], '
     '[order(0, 6.5, "2024-01-03 15:00:00"), order(1, 6.6, "2024-01-08 15:00:00")], [], [])',
     lambda r: r is None),
    ("create_factor_task", 'tn.create_factor_task(R["get_factor_id"], "日内涨幅 因子")', lambda r: r >= 5001),
    ("analysis_factor", f'tn.analysis_factor(R["create_factor_task"], factor_params(), {DAYS}, {FACTOR_VALUES})',
     lambda r: r is None),
    # Both kinds of report, of the two tasks above.
    ("get_performance", '[(type(r).__name__, r) for r in map(tn.get_performance, '
     '(R["create_strategy_task"], R["create_factor_task"]))]',
     lambda r: r[0][0] == "PyOrderPerformanceReport" and round(r[0][1]["strategy_ana"]["summary"]["net_profit"], 6)
     == 100.0 and r[1][0] == "PyFactorPerformance" and r[1][1]["factor_id"] == 7001 and r[1][1]["time_line"] == DAYS
     and len(r[1][1]["team_yield"]) == 2 and len(r[1][1]["rank_ic"]) == 4
     and r[1][1]["param"]["benchmark"] == {"market": "sse", "code": "000300"}),
    ("get_tab_strategy_id", 'tn.get_tab_strategy_id()',
     lambda r: [a["id"] for a in r] == [4807, 5001]),
    ("get_tab_factor_id", 'tn.get_tab_factor_id()', lambda r: [(a["id"], a["name"]) for a in r] == [
        (4902, "日内涨幅 2023"), (5002, "日内涨幅 因子")]),
    ("create_realtrade_task", 'tn.create_realtrade_task(R["get_strategy_id"], "实盘", 3, 1, 20240102, '
     '["SHFE.rb2405"], [880001])', lambda r: r == 5003),
    # Accepted for a real-trade task, refused for any other id.
    ("real_trade_subscribe", '[tn.real_trade_subscribe(R["create_realtrade_task"], ["SHFE.rb2405"], "min"), '
     'refused(lambda: tn.real_trade_subscribe(R["create_strategy_task"], ["SHFE.rb2405"], "min"))]',
     lambda r: r == [None, "样例终端：没有实盘任务 5001"]),
    ("subscribe_topic", 'pushed_bars("RtMinData", tn.get_mink_data)',
     lambda r: [b["datetime"] for b in r] == [202401120931, 202401120932, 202401120933, 202401120934, 202401120935]
     and {b["code"] for b in r} == {"600000"}),
    ("unsubscribe_topic", 'tn.unsubscribe_topic("RtDayData", "")', lambda r: r is None),
    ("get_all_account", 'tn.get_all_account()', lambda r: [a["id"] for a in r] == [880001]),
    ("get_account_equity", 'tn.get_account_equity(880001)', lambda r: r["static_value"] == 1_000_000.0),
    ("get_account_position", 'tn.get_account_position(880001)',
     lambda r: [(p["market"], p["code"]) for p in r] == [("szse", "000001"), ("shfe", "rb2405")]),
    ("insert_order", 'tn.insert_order(880001, "SSE.600000", 6.55, 100, 0, 0, 0)', lambda r: r == 10001),
    ("get_order_by_id", 'tn.get_order_by_id(880001, R["insert_order"])',
     lambda r: (r["code"], r["price"], r["volume"]) == ("600000", 6.55, 100)),
    ("cancel_order", 'tn.cancel_order(880001, R["insert_order"])', lambda r: r is None),
    ("get_account_order", 'tn.get_account_order(880001, 4)',
     lambda r: [(o["atm_order_id"], o["order_status"]) for o in r] == [(10001, 4)]),
]

# The functions of the module that answer without the terminal.
LOCAL = {"get_mink_data", "get_dayk_data", "get_equity_list", "get_order_change_list", "get_signal",
         "is_future_combine", "is_future", "is_stock", "is_future_by_market", "is_stock_by_market"}

# After the rows: the pushed records the rows drain none of (each drain at most 10 s), then
# what the walk of every result found.
RECORD_CLASSES = "record classes"
PUSHES = f'''
for topic in ("RtDayData", "OneAccountEquityChange", "OneOrderStatusChange"):
    tn.subscribe_topic(topic, "")
tn.cancel_order(880001, tn.insert_order(880001, "SZSE.000001", 9.4, 100, 0, 0, 0))
drained = {{drain: [] for drain in (tn.get_dayk_data, tn.get_equity_list, tn.get_order_change_list)}}
deadline = time.monotonic() + 10
while not all(drained.values()) and time.monotonic() < deadline:
    for drain, records in drained.items():
        records += walk(drain())
    time.sleep(0.01)
print(json.dumps([{RECORD_CLASSES!r}, CONTENT]))
'''

# The record classes no function returns, so no answer can carry one: a script builds
# them and hands them in, or cannot use them at all.
INPUT_ONLY = {
    "PyAccountInfo": "the account settings analysis_order takes",
    "PyTargetUpdownInfo": "the price moves analysis_order takes",
    "PyTradeCashFlow": "the cash flows analysis_order takes",
    "PyFactorValue": "the values analysis_factor and save_custom_value take",
    "PySubscribeTopicInfo": "no function takes or returns one",
    "PyPublishInfo": "it has no attributes and cannot be made",
}
# The classes that are no module attributes, met only in results.
RESULT_ONLY = {"PyCodeInfo", "PyRTMinOrDayData", "PyOrderChangeInfo", "PyFactroValue"}


def run_script(source, tmp_path, terminal, *, check=True):
    """Runs a script file (a file, so "spawn" workers can import its functions) against the
    terminal; returns its standard output after checking that it ended well (and, with
    `check`, that the terminal met no fault)."""
    script = tmp_path / "script.py"
    script.write_text(textwrap.dedent(source), encoding="utf-8")
    env = dict(os.environ, TAVRIX_PIPE_DIR=terminal.pipe_dir, PYTHONPATH=str(BUILD_DIR), PYTHONIOENCODING="utf-8")
    run = subprocess.run([PYTHON, str(script)], env=env, capture_output=True, text=True, encoding="utf-8",
                         timeout=TIMEOUT)
    assert run.returncode == 0, f"{run.stdout}\n{run.stderr}"
    terminal.wait_read_end()
    if check:
        terminal.check()
    return run.stdout


@pytest.fixture(scope="module")
def sample_run(tmp_path_factory):
    """(each row's result by name, what the walk of all results found) of one script."""
    calls = "".join(f'R[{name!r}] = plain(walk({expr}))\nprint(json.dumps([{name!r}, R[{name!r}]]))\n'
                    for name, expr, _ in ROWS)
    with SampleTerminal() as terminal:
        stdout = run_script(PRELUDE + calls + PUSHES, tmp_path_factory.mktemp("sample"), terminal)
        unserved = [f.method for f in terminal.frames if f.method and f.method not in terminal.replies]
    assert not unserved
    results = dict(json.loads(line) for line in stdout.splitlines())
    return results, results.pop(RECORD_CLASSES)


@pytest.fixture(scope="module")
def results(sample_run):
    return sample_run[0]


def test_every_function_that_reaches_the_terminal_has_a_row():
    functions = {name for name in tn.__all__
                 if callable(getattr(tn, name)) and not isinstance(getattr(tn, name), type)}
    assert functions - LOCAL == {name for name, _, _ in ROWS}


@pytest.mark.parametrize("name, expr, check", ROWS, ids=[row[0] for row in ROWS])
def test_function_gives_a_result(results, name, expr, check):
    assert check(results[name]), results[name]


def returned_classes():
    """The record classes the stub gives as a function's result or inside one, by their
    names at run time."""
    from test_stubs import STUB, stub_classes
    attributes = stub_classes()
    names = re.compile(r"\b_?Py\w+")
    pending = [name for node in ast.parse(STUB.read_text(encoding="utf-8")).body
               if isinstance(node, ast.FunctionDef) for name in names.findall(ast.unparse(node.returns))]
    found = set()
    while pending:
        name = pending.pop()
        if name not in found:
            found.add(name)
            pending += [n for annotation in attributes[name].values() for n in names.findall(annotation)]
    return {name.lstrip("_") for name in found}


def test_every_record_class_arrives_with_content(sample_run):
    _, content = sample_run
    classes = {name for name, value in vars(tn).items() if isinstance(value, type) and name.startswith("Py")}
    classes |= RESULT_ONLY
    assert returned_classes() == classes - INPUT_ONLY.keys()
    assert sorted(name for name in classes - INPUT_ONLY.keys() if not content.get(name)) == []


def test_a_spawn_worker_and_its_parent_are_both_served(tmp_path):
    """The parent calls before, while and after a "spawn" worker of its own is connected;
    the worker's end leaves the parent's link as it was."""
    script = '''
        import multiprocessing
        import tavrix_native as tn

        def worker(results, done):
            import tavrix_native as tn
            results.put(tn.get_trading_days("SSE", "2024-01-08", "2024-01-09"))
            results.put(done.wait(30))

        if __name__ == "__main__":
            context = multiprocessing.get_context("spawn")
            results, done = context.Queue(), context.Event()
            print(len(tn.get_trading_days("SSE", "2024-01-02", "2024-01-05")))
            process = context.Process(target=worker, args=(results, done))
            process.start()
            print(results.get(timeout=30))
            print(tn.get_stock_info(["SZSE.000001"])[0].name)
            done.set()
            print(results.get(timeout=30))
            process.join(30)
            print(process.exitcode)
            print(tn.get_future_info(["SHFE.rb2405"])[0].name)
    '''
    with SampleTerminal() as terminal:
        lines = run_script(script, tmp_path, terminal).splitlines()
        pids = {p.pid for p in terminal.processes}
    assert lines == ["4", "[20240108, 20240109]", "示例银行", "True", "0", "螺纹钢2405"]
    assert len(pids) == 2


def test_odd_arguments_are_answered_at_once(tmp_path):
    """Unchecked date texts the sample cannot read, ranges beyond its years and periods of
    seconds are answered (empty, cut to its years or to its largest reply), never left
    waiting."""
    script = '''
        import tavrix_native as tn
        print(tn.get_kdata(["SSE.600000"], "min", 1, "", "x", 0, False, False))
        bars = tn.get_kdata(["SSE.600000"], "min", 1, "1900-01-01", "9999-12-31", 0, False, False)[0]
        print(len(bars), bars[0].datetime)
        print(len(tn.get_kdata(["SSE.600000"], "day", 1, "1900-01-01", "9999-12-31", 0, False, False)[0]))
        print(tn.get_history_instrument(["SZSE.000001"], "day", 0, "x", "y"), tn.get_tick("SZSE.000001", "", 5, 0))
        # A minute period sends no end for an empty one: the begin's day alone.
        print(len(tn.get_trading_time([], "second", 1, "2024-01-02", "2024-01-02")),
              len(tn.get_trading_time([], "min", 1, "2024-01-02", "")))
        print(len(tn.get_trading_time(["SHFE.rb2405"], "tick", 1, "2024-01-01", "2024-12-31")))
        print(tn.get_trading_days("SSE", "9999-12-01", "9999-12-31")[-1],
              len(tn.get_trading_time([], "day", 1, "0001-01-01", "9999-12-31")))
    '''
    with SampleTerminal() as terminal:
        lines = run_script(script, tmp_path, terminal).splitlines()
    weekdays_2000_to_2030 = 8087
    assert lines == ["[[]]", "100000 20000103093100", str(weekdays_2000_to_2030), "[[]] []", "14400 240", "100000",
                     "99991231 100000"]


def test_an_answer_that_fails_is_sent_as_a_failure(tmp_path):
    """A fault of the sample's own answer still answers the call, and the next call is served."""
    script = '''
        import tavrix_native as tn
        try:
            tn.get_trading_days("SSE", "2024-01-02", "2024-01-05")
        except ValueError as failure:
            print(failure)
        print(tn.get_stock_info(["SZSE.000001"])[0].code)
    '''
    with SampleTerminal() as terminal:
        terminal.replies["GetTradingDays"] = lambda received: 1 / 0
        lines = run_script(script, tmp_path, terminal, check=False).splitlines()
        with pytest.raises(AssertionError, match="ZeroDivisionError"):
            terminal.check()
    assert lines == ["样例终端：无法回答（ZeroDivisionError('division by zero')）", "000001"]


def test_an_order_report_follows_from_the_trades_and_the_closes(tmp_path):
    """Stock lots opened, partly closed and closed in the next month, a futures contract held
    over the month's end: the net curve runs over the task's trading days and is the cash
    plus the holdings at the day's close; the holdings, closed trades and months are those
    of the trades; the figures agree with the curve."""
    script = PRELUDE + textwrap.dedent('''
        def trade(order_book_id, act, price, volume, time_text, order_id):
            t = order(act, price, time_text)
            t.market, t.code = order_book_id.split(".")
            t.volume = t.volume_traded = volume
            t.atm_order_id = order_id
            return t

        trades = [trade("SSE.600000", 0, 6.5, 1000, "2024-01-03 10:00:00", 11),
                  trade("SHFE.rb2405", 0, 4000.0, 2, "2024-01-04 14:00:00", 12),
                  trade("SSE.600000", 1, 6.7, 400, "2024-01-09 10:00:00", 13),
                  trade("SSE.600000", 1, 6.4, 600, "2024-02-05 10:00:00", 14),
                  trade("SHFE.rb2405", 1, 4020.0, 2, "2024-02-14 14:00:00", 15)]
        account = tn.PyAccountInfo()
        account.init_cash, account.benchmark = 2_000_000.0, "SSE.000300"
        task = tn.create_strategy_task(301, "two months", 3, 1, 20240102, 20240216)
        tn.analysis_order(task, account, trades, trades, [], [])
        closes = {i: {b.datetime // 1000000: b.close for b in bars} for i, bars in zip(
            ("SSE.600000", "SHFE.rb2405", "SSE.000300"), tn.get_kdata(
                ["SSE.600000", "SHFE.rb2405", "SSE.000300"], "day", 1, "2024-01-02", "2024-02-16", 0, False, False))}
        print(json.dumps(dict(report=plain(tn.get_performance(task)), closes=closes,
                              days=tn.get_trading_days("SSE", "2024-01-02", "2024-02-16"),
                              index_before=tn.get_history_instrument(["SSE.000300"], "day", 1, "2024-01-02",
                                                                     "2024-01-02")[0][0].prev_close)))
    ''')
    with SampleTerminal() as terminal:
        out = json.loads(run_script(script, tmp_path, terminal))
    report, days = out["report"], out["days"]
    closes = {k: {int(d): c for d, c in v.items()} for k, v in out["closes"].items()}
    stock, future = closes["SSE.600000"], closes["SHFE.rb2405"]
    strategy, bench = report["trend"]["net_curve_list"]
    assert [p["date"] for p in strategy["datas"]] == [p["date"] for p in bench["datas"]] == days
    assert [p["net_value"] for p in bench["datas"]] == [closes["SSE.000300"][d] / out["index_before"] for d in days]

    holdings = report["trade"]["hold_list"]
    assert [(h["date"], h["volume"], h["price"]) for h in holdings["stock_holding_list"]] == [
        (d, 1000.0 if d < 20240109 else 600.0, stock[d]) for d in days if 20240103 <= d < 20240205]
    assert [(h["date"], h["market"], h["code"], h["volume"], h["price"]) for h in holdings["future_holding_list"]] == [
        (d, "shfe", "rb2405", 2.0, future[d]) for d in days if 20240104 <= d < 20240214]
    trade_list = report["trade"]["trade_list"]
    assert [(t["order_id"], t["volume"], t["begin_time"], t["end_time"], t["buy_price"], t["sell_price"])
            for t in trade_list["stock_trade_list"] + trade_list["future_trade_list"]] == [
        (11, 400, 20240103100000, 20240109100000, 6.5, 6.7), (11, 600, 20240103100000, 20240205100000, 6.5, 6.4),
        (12, 2, 20240104140000, 20240214140000, 4000.0, 4020.0)]

    # Each close: the realised profit so far and the holdings' gain since they were bought.
    profits = {20240109: 80.0, 20240205: -60.0, 20240214: 400.0}
    for point in strategy["datas"]:
        day = point["date"]
        held = [(h, 6.5, 1) for h in holdings["stock_holding_list"] if h["date"] == day]
        held += [(h, 4000.0, 10) for h in holdings["future_holding_list"] if h["date"] == day]
        equity = 2_000_000.0 + sum(p for d, p in profits.items() if d <= day) + sum(
            (h["price"] - cost) * h["volume"] * multiple for h, cost, multiple in held)
        assert point["net_value"] == pytest.approx(equity / 2_000_000.0, abs=1e-12), day
    summary = report["strategy_ana"]["summary"]
    assert summary["net_profit"] == pytest.approx(420.0) and summary["trading_days"] == len(days)
    assert strategy["datas"][-1]["net_value"] * 2_000_000.0 == pytest.approx(2_000_000.0 + 420.0)
    assert [(m["month"], m["trade_num"], m["net_profit"]) for m in report["period"]["month_analysis_list"]] == [
        ("2024-01", 1, pytest.approx(80.0)), ("2024-02", 2, pytest.approx(340.0))]
    assert [p["date"] for p in report["period"]["month_profit_chart_list"]] == [20240131, 20240216]

    # The deepest fall below an earlier high, its day and the curve of the falls.
    values = [p["net_value"] for p in strategy["datas"]]
    falls = [1 - v / max([1.0] + values[:i + 1]) for i, v in enumerate(values)]
    deepest, info = max(falls), report["strategy_details"]["strategy_info"]
    assert deepest > 0
    for figure in (report["trend"]["basic_info"]["max_draw_back_percent"], summary["max_draw_back_percent"],
                   info["max_draw_back_percent"]):
        assert figure == pytest.approx(deepest)
    bottom = str(days[falls.index(deepest)])
    assert report["strategy_ana"]["time"]["max_draw_down_time"] == info["draw_back_time"] == (
        f"{bottom[:4]}-{bottom[4:6]}-{bottom[6:]}")
    assert [p["net_value"] for p in report["strategy_ana"]["equity_loss_list"][0]["datas"]] == pytest.approx(
        [-f for f in falls])


def test_a_factor_report_follows_from_the_values_handed_over(tmp_path):
    """Three instruments in two teams over four dates: each team's turnover is the share of
    its members new on the date (read back from the team's value range), holdings are
    adjusted where a team changed, the banks' values give the industry's percentiles, and
    the values correlate with the terminal's own factors by rank."""
    values = {"SZSE.000001": [1.0, 2.0, 3.0, 4.0], "SSE.600000": [4.0, 3.0, 2.0, 1.0],
              "SHFE.rb2405": [2.5, 2.5, 2.5, 2.5]}
    script = PRELUDE + textwrap.dedent(f'''
        task = tn.create_factor_task(7001, "three")
        tn.analysis_factor(task, factor_params(), {DAYS}, [factor_value(k, v) for k, v in {values!r}.items()])
        print(json.dumps(dict(report=plain(tn.get_performance(task)), styles={{
            name: tn.get_factor(name, ["SZSE.000001", "SSE.600000"], "2024-01-02", "2024-01-05").values
            for name in ("pe", "pb")}})))
    ''')
    with SampleTerminal() as terminal:
        out = json.loads(run_script(script, tmp_path, terminal))
    report = out["report"]
    members = [[{k for k, v in values.items() if unit["range_list"][0] <= v[i] <= unit["range_list"][1]}
                for unit in day["value_list"]] for i, day in enumerate(report["values_by_date"])]
    turnover = [[len(now - before) / len(now) for now, before in zip(team, previous)]
                for team, previous in zip(members, [[set(), set()]] + members)]
    assert [list(rates) for rates in zip(*turnover)] == [t["rates"] for t in report["turn_over_rate"]]
    assert report["real_holding_adjust_day"] == [d for d, rates in zip(DAYS, turnover) if any(rates)]
    assert report["real_holding_adjust_day"][0] == DAYS[0] and len(report["real_holding_adjust_day"]) < len(DAYS)

    banks = [sorted((values["SZSE.000001"][i], values["SSE.600000"][i])) for i in range(len(DAYS))]
    assert [(d["day"], [u["industry"] for u in d["value_unit_list"]]) for d in report["industry_dist_by_date"]] == [
        (d, ["银行"]) for d in DAYS]
    for (low, high), day in zip(banks, report["industry_dist_by_date"]):
        unit = day["value_unit_list"][0]
        assert [unit["value_20"], unit["value_50"], unit["value_80"]] == pytest.approx(
            [low + (high - low) * share for share in (0.2, 0.5, 0.8)])
    assert [i["industry"] for i in report["icir_by_industry"]] == ["银行"]

    assert [s["style"] for s in report["style_correlation"]] == ["pe", "pb"]
    for style in report["style_correlation"]:
        own = out["styles"][style["style"]]
        assert [u["day"] for u in style["values_list"]] == DAYS
        for i, unit in enumerate(style["values_list"]):
            # Two stocks: their values and the factor's are in the same order or not.
            same_order = (values["SZSE.000001"][i] < values["SSE.600000"][i]) == (own[0][i] < own[1][i])
            assert (unit["correlation"], unit["significant"]) == ((1.0, 1.0) if same_order else (-1.0, -1.0))


class Sink:
    """A module process that takes whatever it is sent, for answers made in this process."""
    ended = False

    def send(self, data):
        pass

    def end(self):
        self.ended = True


def request(method, message, sink):
    """The frame the module sends for `message`, as the terminal receives it from `sink`."""
    body = frames.request_body("PersonSimAccountService", "0.0.1", method, message)
    raw = frames.build_frame(frames.FrameKind.SERVICE_REQUEST, 1, body)
    frame = frames.split_frame(raw)
    return ReceivedFrame(raw, frame.header, frame.body, sink)


class Account:
    """A sample terminal answered in this process, with one process subscribed to the
    order and equity changes, so each order pushes both as it would."""

    def __init__(self):
        self.terminal, self.sink = SampleTerminal(), Sink()
        self.terminal.processes.append(self.sink)
        self.terminal.subscribed[self.sink] = {"OneOrderStatusChange", "OneAccountEquityChange"}
        pb = protos.accounts_pb2
        self.insert = request("InsertOrder", pb.AccountOrderMessage(
            account_id=sample_answers.ACCOUNT_ID, market=sample_answers.SSE, code="600000", price=6.55, volume=100,
            order_status=2), self.sink)
        self.equity = request("GetAccountEquity", pb.GetAccountEquityRequest(account_id=sample_answers.ACCOUNT_ID),
                              self.sink)

    def place(self, count, cancel=True):
        """Places `count` orders, each cancelled at once when `cancel`; their cancel frames
        are made first, so only the answers are timed."""
        first = sample_answers.FIRST_ORDER_ID + len(self.terminal.orders)
        cancels = [request("CancelOrder", protos.accounts_pb2.CancelOrderRequest(
            account_id=sample_answers.ACCOUNT_ID, order_id=first + i), self.sink) for i in range(count)]
        start = time.perf_counter()
        for cancel_frame in cancels:
            self.terminal._answer(self.insert)
            if cancel:
                self.terminal._answer(cancel_frame)
        return (time.perf_counter() - start) / count

    def ask_equity(self, count):
        start = time.perf_counter()
        for _ in range(count):
            self.terminal._answer(self.equity)
        return (time.perf_counter() - start) / count

    def close(self):
        self.terminal.close()
        assert self.terminal.errors == []


def test_an_order_costs_the_same_after_20000_orders():
    """Insert + cancel and the account's equity cost the sample as much after 20,000 orders
    as on a fresh account. The two accounts are timed in turns, a few calls each, in the
    same run, so a machine loaded by others slows both alike; the medians of the turns are
    compared."""
    fresh, full = Account(), Account()
    try:
        for _ in range(10_000):
            full.place(1)
            full.place(1, cancel=False)
        assert len(full.terminal.orders) == 20_000
        pairs, equities = {fresh: [], full: []}, {fresh: [], full: []}
        for turn in range(40):
            for account in (fresh, full) if turn % 2 else (full, fresh):
                pairs[account].append(account.place(10))
                equities[account].append(account.ask_equity(10))
        for name, times in (("insert + cancel", pairs), ("equity", equities)):
            ratio = statistics.median(times[full]) / statistics.median(times[fresh])
            assert ratio < 1.5, f"{name}: {ratio:.2f} times as long after 20,000 orders"
        # Half the full account's orders are open: the frozen cash kept as they came and
        # went is the sum of theirs, rounded once.
        open_orders = [o for o in full.terminal.orders.values() if o.order_status != sample_answers.ORDER_CANCELLED]
        assert full.terminal._equity().order_frozen == math.fsum(o.price * o.volume for o in open_orders)
    finally:
        fresh.close()
        full.close()


def test_orders_are_made_on_the_trading_day_within_its_trading_hours():
    """The sample's today, within the hours both the stocks and the futures contract trade,
    one second apart from 09:30:00 on, and again once those hours are used up (after 11,700
    orders)."""
    account = Account()
    try:
        account.place(12_000, cancel=False)
        times = [datetime.datetime.fromtimestamp(o.create_time / 1000, datetime.timezone.utc)
                 for o in account.terminal.orders.values()]
    finally:
        account.close()
    assert [t.strftime("%H:%M:%S") for t in times[:2] + times[11_699:11_701]] == [
        "09:30:00", "09:30:01", "14:59:59", "09:30:00"]
    assert {t.date() for t in times} == {sample_answers.TODAY}
    for sessions in (sample_answers.STOCK_SESSIONS, sample_answers.FUTURES_SESSIONS):
        outside = [t for t in times if not any(start <= t.hour * 100 + t.minute < end for start, end in sessions)]
        assert outside == [], outside[:3]
