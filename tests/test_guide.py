"""docs/guide.md against the built module: every function of __all__ and of the log
submodule has its entry with its parameters as the module names them, and every record
class its row in the table of record classes; what it says of checked date texts, of
the time zone, of catching InternalFault and of the stubs' underscore names holds for
the build, and so does what it says of a call that is never answered; its recipes (one
thread for the calls, results lined up with the ids) run against the sample terminal
and pass mypy --strict, and the sample reads the codes as the guide says."""
import inspect
import pathlib
import re
import textwrap

import pytest

import tavrix_native as tn
from terminal import frames, protos
from terminal.peer import Terminal, ok_reply
from terminal.sample_answers import SampleTerminal
from terminal.scenario import run_scenario, scenario  # noqa: F401 - a fixture
from test_host import PRELUDE as HOST_PRELUDE
from test_stubs import needs_mypy, not_sanitized, run_mypy

GUIDE = (pathlib.Path(__file__).resolve().parent.parent / "docs" / "guide.md").read_text(encoding="utf-8")


def test_every_function_has_an_entry_with_its_parameters():
    missing = []
    functions = [(n, getattr(tn, n)) for n in tn.__all__ if callable(getattr(tn, n)) and not isinstance(getattr(tn, n), type)]
    functions += [(f"log.{n}", getattr(tn.log, n)) for n in ("level", "output")]
    for name, function in functions:
        entry = f"`{name}({', '.join(inspect.signature(function).parameters)})"
        if entry not in GUIDE:
            missing.append(entry)
    assert missing == []


def test_every_record_class_has_its_row():
    rows = set(re.findall(r"^\| `(Py\w+)`", GUIDE, flags=re.M))
    classes = {n for n in tn.__all__ if isinstance(getattr(tn, n), type)}
    assert classes - rows == set()
    assert rows - classes == {"PyCodeInfo", "PyRTMinOrDayData", "PyOrderChangeInfo", "PyFactroValue"}


# The checked date texts the guide gives as examples: what goes out, or None for a fault.
DATE_TEXTS = {
    "2024-01-02T10:00": 20240102, "2024-01-02 garbage": 20240102,
    "2O24-01-02": 240102, "x024-01-02": 240102, "2024-x1-01": 20240101, "2024-01-x2": 20240102,
    "202x-01-02": None, "2024-0x-01": None, "2024-1-2": None, "2024/01/02": None, "20240102": None,
    "0000-01-01": None, "2024-13-01": None, "2024-02-30": None, "": None,
}


def test_checked_date_texts_read_as_the_guide_says():
    assert [t for t in DATE_TEXTS if t and f"`{t}`" not in GUIDE] == []
    pb = protos.market_pb2
    script = """
        import tavrix_native as tn
        for text in %r:
            try:
                tn.get_trading_days("SSE", text, "2024-01-02")
                print("sent")
            except BaseException as fault:
                print(type(fault).__name__, fault)
    """ % list(DATE_TEXTS)
    with Terminal({"GetTradingDays": ok_reply(pb.GetTradingDaysReply())}) as terminal:
        result = run_scenario(script, terminal)
    assert result.returncode == 0, result.stderr
    sent = iter(pb.GetTradingDaysRequest.FromString(f.request()[1]).begin_date
                for f in result.frames if f.method == "GetTradingDays")
    got = {text: next(sent) if line == "sent" else line for text, line in zip(DATE_TEXTS, result.stdout.splitlines())}
    assert got == {text: value if value is not None else f"InternalFault {text} 格式错误!"
                   for text, value in DATE_TEXTS.items()}


@pytest.mark.parametrize("zone, host_offset, shown", [
    ("UTC", None, "2024-01-02 00:00:00"),
    ("Asia/Shanghai", None, "2024-01-02 00:00:00"),   # the process's zone changes nothing
    ("America/New_York", None, "2024-01-02 00:00:00"),
    ("UTC", 28800, "2024-01-02 08:00:00"),            # only a host's offset does
])
def test_order_times_are_utc_unless_a_host_sets_an_offset(zone, host_offset, shown):
    pb = protos.accounts_pb2
    order = pb.AccountOrderMessage(create_time=1704153600000)   # 2024-01-02 00:00:00 UTC
    script = HOST_PRELUDE
    if host_offset is not None:
        script += f"lib.inject_offset_whole_seconds(offset_source({host_offset}))\n"
    script += "import tavrix_native as tn\nprint(tn.get_order_by_id(1, 2).create_time)\n"
    with Terminal({"GetSingleOrder": ok_reply(pb.GetSingleOrderReply(order=order))}) as terminal:
        result = run_scenario(script, terminal, env={"TZ": zone})
    assert result.returncode == 0, result.stderr
    assert result.stdout == shown + "\n"


def guide_block(marker):
    """The guide's Python code block that holds `marker`."""
    (block,) = [b for b in re.findall(r"```python\n(.*?)```", GUIDE, flags=re.S) if marker in b]
    return block


@needs_mypy
@not_sanitized
def test_the_internal_fault_recipe_and_the_underscore_names(tmp_path):
    recipe = guide_block("def internal_fault_class")
    annotated = guide_block('bar: "tn._PyRTMinOrDayData"')
    # The recipe and a quoted annotation run as they stand, without a terminal; the
    # underscore name in an except clause fails only when an exception reaches it.
    script = recipe + annotated + """
try:
    tn.get_code_list("", "")
except tn._InternalFault:
    pass
"""
    path = tmp_path / "recipe.py"
    path.write_text(script, encoding="utf-8")
    result = run_scenario(path.read_text(encoding="utf-8"))
    assert result.stdout == "2024/01/02 格式错误!\n", result.stderr
    assert result.stderr.splitlines()[-1] == "AttributeError: module 'tavrix_native' has no attribute '_InternalFault'"
    # A type checker accepts all of it, the faulty except line included.
    checked = run_mypy(["mypy", "--strict", "--no-incremental", str(path)], tmp_path)
    assert checked.returncode == 0, checked.stdout + checked.stderr


@needs_mypy
@not_sanitized
def test_the_underscore_names_are_private_not_hidden(tmp_path):
    path = tmp_path / "private.py"
    path.write_text(textwrap.dedent("""\
        import tavrix_native as tn
        from tavrix_native import _PyCodeInfo
        from tavrix_native import *
        def show(bar: "_PyRTMinOrDayData", info: _PyCodeInfo, stock: PyStockInfo) -> None: ...
        tn.PyCodeInfo
        tn.InternalFault
    """), encoding="utf-8")
    checked = run_mypy(["mypy", "--no-incremental", str(path)], tmp_path)
    errors = {int(line.split(":")[1]): line.split(": error: ")[1]
              for line in checked.stdout.splitlines() if ": error: " in line}
    # The explicit import passes; the star import leaves the private name out.
    assert sorted(errors) == [4, 5, 6], checked.stdout
    assert errors[4].startswith('Name "_PyRTMinOrDayData" is not defined')
    # mypy offers the underscore names for the run-time names, in the guide's words.
    quoted = re.findall(r'`(Module has no attribute "\w+"; maybe "_\w+"\?)`', GUIDE)
    assert len(quoted) == 2 and [errors[5], errors[6]] == [q + "  [attr-defined]" for q in quoted]
    # At run time the name is no attribute of the module at all.
    result = run_scenario("from tavrix_native import _PyCodeInfo\n")
    assert "ImportError: cannot import name '_PyCodeInfo' from 'tavrix_native'" in result.stderr


@pytest.mark.parametrize("daemon", [True, False])
def test_a_call_never_answered_holds_the_whole_process(scenario, daemon):
    script = f"""
        import sys, threading, time
        import tavrix_native as tn
        calling = threading.Event()
        def call():
            calling.set()
            try:
                tn.get_trading_days("SSE", "2024-01-02", "2024-01-05")
            except ValueError as failure:
                print("call:", failure)
        threading.Thread(target=call, daemon={daemon}).start()
        calling.wait()
        time.sleep(0.2)
        print("main thread at its end")
        sys.exit(0)
    """
    with Terminal({"GetTradingDays": lambda received: None}) as terminal:
        running = scenario(script, terminal)
        terminal.wait_frames(1, kind=frames.FrameKind.SERVICE_REQUEST)
        # The main thread's sleep ends long before this, but it never gets to run again.
        with pytest.raises(AssertionError, match="no line from the script"):
            running.read_line(timeout=2)
        assert running.process.poll() is None
        # The end of the link ends the call, and the script goes on to its end.
        terminal.close_link()
        assert {running.read_line(), running.read_line()} == {
            "call: 调用接口失败，和TVX断开连接！", "main thread at its end"}
        result = running.finish()
    assert result.returncode == 0, result.stderr


def test_the_one_caller_recipe_runs_against_the_sample(tmp_path):
    recipe = guide_block("class Caller")
    assert "stop()" in recipe and "queue.Queue" in recipe and "threading.Event" in recipe
    # What the guide says of it besides: a failure comes back through the future (the
    # module's InternalFault too), stop() leaves no future waiting, and nothing is queued
    # after it.
    checks = recipe.split("\ncaller = Caller()")[0] + textwrap.dedent("""
        caller = Caller()
        fault = caller.submit(tn.get_code_list, "", "").exception()
        print(type(fault).__name__, fault)
        queued = [caller.submit(time.sleep, 0.5) for _ in range(3)]
        caller.stop()
        print(all(f.done() for f in queued), queued[-1].cancelled())
        try:
            caller.submit(tn.get_signal)
        except RuntimeError as refused:
            print(refused)
    """)
    with SampleTerminal() as terminal:
        shown = run_scenario(recipe, terminal, timeout=60)
    with SampleTerminal() as terminal:
        checked = run_scenario(checks, terminal, timeout=60)
    assert shown.returncode == 0 and checked.returncode == 0, shown.stderr + checked.stderr
    last, days = shown.stdout.split()
    assert float(last) > 0 and days == "9"
    assert checked.stdout.splitlines() == [
        "InternalFault  格式错误!", "True True", "the caller has stopped"]


@needs_mypy
@not_sanitized
def test_the_caller_and_lining_up_recipes_type_check_strictly(tmp_path):
    paths = []
    for name, block in (("caller", guide_block("class Caller")),
                        ("line_up", "import tavrix_native as tn\n" + guide_block("lists of bars for"))):
        paths.append(tmp_path / f"{name}.py")
        paths[-1].write_text(block, encoding="utf-8")
    checked = run_mypy(["mypy", "--strict", "--no-incremental", *map(str, paths)], tmp_path)
    assert checked.returncode == 0, checked.stdout + checked.stderr


def test_results_line_up_with_the_ids_as_the_guide_says():
    quoted = re.search(r"`(tn\.get_kdata\(\[\"SZSE\.999999\".*?\))` gives lists of the lengths `(\[.*?\])`",
                       GUIDE, flags=re.S)
    call, lengths = quoted.group(1).replace("\n", " "), quoted.group(2)
    script = "import tavrix_native as tn\n" + textwrap.dedent(f"""
        ids = {call[call.index("["):call.index("]") + 1]}
        print([len(bars) for bars in {call}])
        print([len(data) for data in tn.get_history_instrument(ids, "day", 1, "2024-01-02", "2024-01-05")])
        print([len(values) for values in tn.get_factor("pe", ids, "2024-01-02", "2024-01-05").values])
        print(sorted(f"{{r.market.upper()}}.{{r.code}}" for r in tn.get_stock_info(ids)))
        print(len(tn.get_tick("SZSE.999999", "2024-01-02", 0, 0)), len(tn.get_main_contract("SHFE.xx", "2024-01-02", "2024-01-05")))
        times = [[t.to_dict() for t in tn.get_trading_time([i], "min", 30, "2024-01-02", "2024-01-02")]
                 for i in ("SZSE.999999", "SZSE.000001")]
        print(times[0] == times[1] != [])
    """) + guide_block("lists of bars for")
    with SampleTerminal() as terminal:
        result = run_scenario(script, terminal, timeout=60)
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == [lengths] * 3 + [
        "['SSE.600000', 'SZSE.000001']", "0 0", "True", "SZSE.000001 9", "SSE.600000 9"]


def test_the_sample_reads_no_code_but_order_act():
    script = """
        import tavrix_native as tn

        def bars(fq, filled_up):
            return [b.to_dict() for b in tn.get_kdata(["SSE.600000"], "day", 1, "2024-01-02", "2024-01-05",
                                                       fq, filled_up, filled_up)[0]]

        def trade(act, price, ctg, offset, code="600000", filled_time=""):
            o = tn.PyOrder()
            o.market, o.code, o.order_act, o.order_ctg, o.offset_flag = "SSE", code, act, ctg, offset
            o.filled_time = filled_time
            o.price = o.filled_price = price
            o.volume = o.volume_traded = 1000
            return o

        def report(frequency, codes, trades):
            task = tn.create_strategy_task(301, "codes", frequency, 1, 20240102, 20240112)
            account = tn.PyAccountInfo()
            account.frequency, account.fq, account.order_mode = codes
            tn.analysis_order(task, account, trades, trades, [], [])
            result = tn.get_performance(task).to_dict()
            del result["id"]
            return result

        print(bars(0, False) == bars(1, True) == bars(2, False))
        print([t.to_dict() for t in tn.get_tick("SSE.600000", "2024-01-02", 0, 0)]
              == [t.to_dict() for t in tn.get_tick("SSE.600000", "2024-01-02", 0, 2)])
        positions = [p.to_dict() for p in tn.get_account_position(880001)]
        cash = tn.get_account_equity(880001).valid_cash
        placed = tn.get_order_by_id(880001, tn.insert_order(880001, "SSE.600000", 6.5, 100, 1, 5, 3))
        print(placed.order_act, placed.order_ctg, placed.offset_flag,
              [p.to_dict() for p in tn.get_account_position(880001)] == positions)
        # A sell order's amount is frozen too, in the account's figures, not the order's.
        equity = tn.get_account_equity(880001)
        print(equity.order_frozen, cash - equity.valid_cash, placed.frozen_cash, placed.frozen_volume)
        tn.cancel_order(880001, placed.atm_order_id)
        equity = tn.get_account_equity(880001)
        print(equity.order_frozen, equity.valid_cash == cash)
        pair = [trade(0, 6.5, 0, 0), trade(1, 6.6, 0, 0)]
        plain = report(0, (0, 0, 0), pair)
        print(plain["strategy_ana"]["summary"]["net_profit"] > 0)
        print(report(5, (3, 2, 1), [trade(0, 6.5, 7, 2), trade(1, 6.6, 9, 4)]) == plain)
        # Another code, on another day: it would add an instrument and a day if it counted.
        skipped = trade(2, 6.55, 0, 0, "600519", "2024-01-08 10:00:00")
        print(report(0, (0, 0, 0), [pair[0], skipped, pair[1]]) == plain)
    """
    with SampleTerminal() as terminal:
        result = run_scenario(script, terminal, timeout=60)
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == ["True", "True", "1 5 3 True", "650.0 650.0 0.0 0", "0.0 True", "True",
                                          "True", "True"]
