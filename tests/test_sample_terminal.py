"""The sample terminal against the module: every function that reaches the terminal gives
a result a script can use, consistent with the rest of the sample (the same instruments,
days and prices), and several module processes are served at once."""
import json
import os
import subprocess
import textwrap

import pytest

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
    ("get_kdata", f'[plain({KDATA.format("day", 1)}), plain({KDATA.format("min", 1)})]',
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
    ("get_performance", '[(type(r).__name__, plain(r)) for r in map(tn.get_performance, '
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
def results(tmp_path_factory):
    calls = "".join(f'R[{name!r}] = plain({expr})\nprint(json.dumps([{name!r}, R[{name!r}]]))\n'
                    for name, expr, _ in ROWS)
    with SampleTerminal() as terminal:
        stdout = run_script(PRELUDE + calls, tmp_path_factory.mktemp("sample"), terminal)
        unserved = [f.method for f in terminal.frames if f.method and f.method not in terminal.replies]
    assert not unserved
    return dict(json.loads(line) for line in stdout.splitlines())


def test_every_function_that_reaches_the_terminal_has_a_row():
    functions = {name for name in tn.__all__
                 if callable(getattr(tn, name)) and not isinstance(getattr(tn, name), type)}
    assert functions - LOCAL == {name for name, _, _ in ROWS}


@pytest.mark.parametrize("name, expr, check", ROWS, ids=[row[0] for row in ROWS])
def test_function_gives_a_result(results, name, expr, check):
    assert check(results[name]), results[name]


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
