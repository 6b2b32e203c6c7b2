"""The scripts of examples/ against the sample terminal: each runs to its end and prints
its expected last line, through the same runner as scripts/run-main.sh (and once through
that script itself); the sample terminal answers every topic and never leaves a call
waiting. The examples also pass mypy --strict with the module's stub."""
import os
import pathlib
import subprocess
import textwrap

import pytest

from terminal.sample_answers import SampleTerminal
from terminal.scenario import BUILD_DIR, PYTHON, ROOT, run_scenario
from test_stubs import needs_mypy, not_sanitized, run_mypy

EXAMPLES = ROOT / "examples"
TIMEOUT = 120

# Each example and the last line it prints against the sample terminal.
LAST_LINES = {
    "market_data": "27 day bars of 3 instruments",
    "orders": "order 10001 cancelled: status now 4",
    "subscription": "drained 5 minute bars, 2 order changes and 1 time-line notice(s); unsubscribed",
    "strategy_task": "task 5001: net profit +2,000.00 on 1,000,000, strategy score 72.5",
    "statements": "6 balance sheets and 6 income statements of 2 stocks",
}


def run_example(script):
    """(exit status, lines printed) of one script run by the sample terminal's runner."""
    env = dict(os.environ, PYTHONPATH=str(ROOT / "tests"), TAVRIX_BUILD_DIR=str(BUILD_DIR))
    run = subprocess.run([PYTHON, "-m", "terminal.sample_server", str(script)], cwd=str(ROOT), env=env,
                         capture_output=True, text=True, encoding="utf-8", timeout=TIMEOUT)
    assert run.returncode == 0, f"{script} ended with {run.returncode}:\n{run.stdout}\n{run.stderr}"
    return run.stdout.splitlines()


def test_the_readme_opens_with_the_quick_start(tmp_path):
    readme = (ROOT / "README.md").read_text(encoding="utf-8")
    first_section = readme.split("\n## ", 1)[1]
    assert first_section.startswith("Quick start\n")
    quick_start = first_section.split("\n## ", 1)[0]
    for command in ("pip install --no-build-isolation .", "bash scripts/sample-terminal.sh",
                    "~/tvx-env/bin/python my_script.py", "bash scripts/run-main.sh", "bash scripts/test.sh"):
        assert command in quick_start, command
    # The two commands of a fresh machine come first, where a reader sees them at once.
    opening = readme.splitlines()[:40]
    for command in ("    bash scripts/run-main.sh [EXAMPLE]", "    bash scripts/test.sh "):
        assert any(line.startswith(command) for line in opening), command
    # Its script runs against the sample terminal as it stands.
    script = tmp_path / "my_script.py"
    script.write_text(readme.split("```python\n", 1)[1].split("```", 1)[0], encoding="utf-8")
    lines = run_example(script)
    assert lines[0].startswith("9 trading days: [20240102, ") and lines[-2] == "shfe rb2405 2.0", lines


def test_every_example_has_its_expected_line():
    assert sorted(p.stem for p in EXAMPLES.glob("*.py")) == sorted(LAST_LINES)


@pytest.mark.parametrize("name", sorted(LAST_LINES))
def test_example_runs_to_its_end(name):
    lines = run_example(EXAMPLES / f"{name}.py")
    # The runner's own line on what the terminal answered comes last.
    assert lines[-1].startswith("-- the test terminal answered "), lines
    assert lines[-2] == LAST_LINES[name], lines
    assert not any("the terminal refused" in line for line in lines), lines


@pytest.mark.skipif(bool(os.environ.get("TAVRIX_SANITIZED")),
                    reason="run-main.sh configures its own build tree; the sanitizer run's is another")
@pytest.mark.parametrize("argument, shown", [
    (None, "examples/market_data.py"),
    ("orders", "examples/orders.py"),
    (str(EXAMPLES / "statements.py"), "examples/statements.py"),
])
def test_run_main_runs_the_example_it_names(argument, shown):
    command = ["bash", str(ROOT / "scripts" / "run-main.sh")] + ([argument] if argument else [])
    run = subprocess.run(command, cwd=str(ROOT), env=dict(os.environ, BUILD_DIR=str(BUILD_DIR)),
                         capture_output=True, text=True, encoding="utf-8", timeout=600)
    assert run.returncode == 0, f"{run.stdout}\n{run.stderr}"
    lines = run.stdout.splitlines()
    assert lines[-1] == f"run-main: {shown} ran to its end against the sample terminal: OK"
    assert lines[-2].startswith("-- the test terminal answered ")
    assert f"== {shown} against the sample terminal" in lines
    # The suite's tree is configured already: it is built, never configured again (which
    # would put its options back to the build script's).
    assert not any(line.startswith("-- Configuring") for line in lines), run.stdout


def test_run_main_refuses_an_unknown_example():
    run = subprocess.run(["bash", str(ROOT / "scripts" / "run-main.sh"), "no_such_example"], cwd=str(ROOT),
                         capture_output=True, text=True, encoding="utf-8", timeout=60)
    assert run.returncode == 2
    assert "no example named 'no_such_example'" in run.stderr and " orders " in run.stderr


# Calls a script may make that the examples do not, each answered at once.
CASES = {
    "every topic pushes": """
        for topic in ["RtMinData", "RtDayData", "OneAccountEquityChange", "OneOrderStatusChange", "Other"]:
            tn.subscribe_topic(topic, "x")
        tn.insert_order(880001, "SZSE.000001", 9.4, 100, 0, 0, 0)
        tn.unsubscribe_topic("Other", "x")  # answered after every push before it
        signals = []
        while (s := tn.get_signal()) != 0:
            signals.append(s)
        print(sorted(set(signals)), len(tn.get_mink_data()), len(tn.get_dayk_data()),
              len(tn.get_equity_list()), len(tn.get_order_change_list()))
    """,
    "a task without analysis data": """
        task = tn.create_strategy_task(301, "t", 3, 1, 20240102, 20240112)
        for task_id in (task, 999):
            try:
                tn.get_performance(task_id)
            except ValueError as e:
                print(e)
    """,
    "unknown ids": """
        for call in (lambda: tn.get_account_equity(1), lambda: tn.cancel_order(880001, 1),
                     lambda: tn.get_strategy_id("nobody"), lambda: tn.get_factor_id("x")):
            try:
                call()
            except ValueError as e:
                print(e)
        print(tn.get_order_by_id(880001, 1))
    """,
    # The frozen cash the account keeps as orders come and go is what its open orders
    # make: no rounding left by an order cancelled, a NaN price only while its order is open.
    "frozen cash of odd prices": """
        ids = [tn.insert_order(880001, "SSE.600000", price, 1, 0, 0, 0) for price in (0.1, 0.2, float("nan"))]
        for order_id in (None, ids[2], ids[0], ids[1]):
            if order_id is not None:
                tn.cancel_order(880001, order_id)
            print(tn.get_account_equity(880001).order_frozen)
    """,
}
EXPECTED = {
    "every topic pushes": ["[1, 2, 3, 4, 5] 5 1 2 1"],
    "a task without analysis data": ["样例终端：此任务尚未收到分析数据", "绩效不存在！"],
    "frozen cash of odd prices": ["nan", "0.30000000000000004", "0.2", "0.0"],
    "unknown ids": ["样例终端：没有此账户", "样例终端：没有此委托", "样例终端：没有名为“nobody”的策略",
                    "样例终端：没有名为“x”的因子", "None"],
}


@pytest.mark.parametrize("name", sorted(CASES))
def test_the_sample_terminal_answers_at_once(name):
    script = "import tavrix_native as tn\n" + textwrap.dedent(CASES[name])
    with SampleTerminal() as terminal:
        result = run_scenario(script, terminal, timeout=30)
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == EXPECTED[name]


@needs_mypy
@not_sanitized
def test_examples_type_check_strictly(tmp_path):
    # What a user's editor shows: the examples with the stub, under mypy's strictest flags
    # (a None or a report union used unchecked would fail here).
    result = run_mypy(["mypy", "--strict", "--no-incremental", *map(str, sorted(EXAMPLES.glob("*.py")))], tmp_path)
    assert result.returncode == 0, result.stdout + result.stderr
