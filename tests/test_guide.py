"""docs/guide.md against the built module: every function of __all__ and of the log
submodule has its entry with its parameters as the module names them, and every record
class its row in the table of record classes; what it says of checked date texts, of
the time zone and of catching InternalFault holds for the build."""
import inspect
import pathlib
import re

import pytest

import tavrix_native as tn
from terminal import protos
from terminal.peer import Terminal, ok_reply
from terminal.scenario import run_scenario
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
