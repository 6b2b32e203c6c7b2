"""The type stubs (stubs/tavrix_native.pyi) against the built module: mypy's stub checker
over the whole module, then what it does not look at itself: the types of the record
attributes (it sees only that a getter exists) and the functions of the "log" submodule
(a module object that the stub describes through a class of its own); and a small typed
script checked by mypy, so the stub is usable by a type checker at all."""
import ast
import inspect
import os
import pathlib
import subprocess
import tempfile
import textwrap

import pytest

import tavrix_native

ROOT = pathlib.Path(__file__).resolve().parent.parent
STUBS = ROOT / "stubs"
STUB = STUBS / "tavrix_native.pyi"
BUILD_DIR = pathlib.Path(os.environ.get("TAVRIX_BUILD_DIR", ROOT / "build")).resolve()
PYTHON = "/usr/bin/python3"

# mypy is not imported by the suite itself: the checks below run it in a child process of
# Debian's interpreter, which is where python3-mypy installs it.
HAVE_MYPY = subprocess.run([PYTHON, "-c", "import mypy.stubtest"], capture_output=True).returncode == 0
needs_mypy = pytest.mark.skipif(not HAVE_MYPY, reason="mypy is not installed (Debian package python3-mypy)")
# The stub is the same whatever the build; under the sanitizer runtime mypy's own compiled
# code would only run slowly and check nothing new.
not_sanitized = pytest.mark.skipif(os.environ.get("TAVRIX_SANITIZED") == "1",
                                   reason="the stubs are checked by the plain run, not again under the sanitizer")


def run_mypy(args, cwd, timeout=300):
    env = dict(os.environ)
    # An empty pipe folder: the import inside stubtest reaches no terminal.
    pipe_dir = tempfile.mkdtemp(prefix="tvx-stub-", dir=cwd)
    env.update({"MYPYPATH": str(STUBS), "PYTHONPATH": str(BUILD_DIR), "TAVRIX_PIPE_DIR": pipe_dir})
    try:
        return subprocess.run([PYTHON, "-m", *args], cwd=cwd, env=env, capture_output=True,
                              text=True, timeout=timeout)
    except subprocess.TimeoutExpired as expired:
        pytest.fail(f"mypy did not end in {timeout} s: {expired.stdout} {expired.stderr}")


@needs_mypy
@not_sanitized
def test_stubtest_finds_no_drift(tmp_path):
    result = run_mypy(["mypy.stubtest", "tavrix_native"], tmp_path)
    assert result.returncode == 0, result.stdout + result.stderr
    assert "Success" in result.stdout


@needs_mypy
@not_sanitized
def test_typed_script_checks_and_mistakes_are_caught(tmp_path):
    good = tmp_path / "good.py"
    good.write_text(textwrap.dedent("""\
        import tavrix_native as tn

        bars: list[list[tn.PyMinOrDayData]] = tn.get_kdata(["SZSE.000001"], "day", 1, "2024-01-02",
                                                          "2024-01-12", 0, False, False)
        close: float = bars[0][0].close
        days: list[int] = tn.get_trading_days("SSE", "2024-01-02", "2024-01-12")
        order = tn.get_order_by_id(1, 2)
        if order is not None:
            created: str = order.create_time
        report = tn.get_performance(7)
        if isinstance(report, tn.PyOrderPerformanceReport):
            sharpe: float = report.strategy_details.strategy_info.sharpe_ratio
        for bar in tn.get_mink_data():
            code: str = bar.code
        level: str = tn.log.level()
        tn.log.output("a line")
        record = tn.PyStockInfo()
        as_dict = record.to_dict()
        try:
            tn.get_code_list("000300", "2024/01/02")
        except BaseException as e:
            if type(e).__name__ != "InternalFault":
                raise
    """))
    result = run_mypy(["mypy", "--strict", "--no-incremental", str(good)], tmp_path)
    assert result.returncode == 0, result.stdout + result.stderr

    bad = tmp_path / "bad.py"
    bad.write_text(textwrap.dedent("""\
        import tavrix_native as tn
        tn.get_kdata(["SZSE.000001"], "day", "1", "2024-01-02", "2024-01-12", 0, False, False)
        n: str = tn.get_signal()
        tn.PyStockInfo().round_lot = "100"
        tn.log.output(1)
        tn.PyCodeInfo
    """))
    result = run_mypy(["mypy", "--no-incremental", str(bad)], tmp_path)
    lines = [line for line in result.stdout.splitlines() if ": error:" in line]
    assert [line.split(":")[1] for line in lines] == ["2", "3", "4", "5", "6"], result.stdout


def stub_classes():
    """{class name: {attribute: annotation text}} of the stub's record classes, the private
    stand-ins for the classes that are no module attributes included."""
    tree = ast.parse(STUB.read_text(encoding="utf-8"))
    classes = {}
    for node in tree.body:
        if isinstance(node, ast.ClassDef) and node.name.lstrip("_").startswith("Py"):
            classes[node.name] = {item.target.id: ast.unparse(item.annotation) for item in node.body
                                  if isinstance(item, ast.AnnAssign)}
    return classes


def stub_log_functions():
    tree = ast.parse(STUB.read_text(encoding="utf-8"))
    (log_class,) = [n for n in tree.body if isinstance(n, ast.ClassDef) and n.name == "_LogModule"]
    return {f.name: [a.arg for a in f.args.args[1:]] for f in log_class.body if isinstance(f, ast.FunctionDef)}


SAMPLES = {"str": "text", "int": 7, "float": 1.5, "bool": True}


def sample_of(annotation):
    """A value of the annotated type, for the setters to take."""
    if annotation in SAMPLES:
        return SAMPLES[annotation]
    if annotation.endswith(" | None"):
        return None
    if annotation.startswith("list["):
        return [sample_of(annotation[len("list["):-1])]
    return record_class(annotation)()


def record_class(name):
    return getattr(tavrix_native, name)


def annotation_fits(annotation, value):
    """Whether a value read from a record has the annotated type (list elements aside)."""
    if annotation.endswith(" | None"):
        return value is None or annotation_fits(annotation[:-len(" | None")], value)
    if annotation.startswith("list["):
        return isinstance(value, list)
    return type(value).__name__ == annotation.lstrip("_")


# What a script meets of the classes that are no module attributes, as the suite's other
# tests have read it from the module's results; the stub's private stand-ins must agree.
def hidden_records():
    from test_accounts import DEFAULTS as ACCOUNT_DEFAULTS
    from test_market_data import DEFAULTS as MARKET_DEFAULTS
    from test_subscriptions import BAR_REC
    bar = {k: v for k, v in BAR_REC.items() if k != "__class__"}
    return {"_PyCodeInfo": MARKET_DEFAULTS["PyCodeInfo"], "_PyRTMinOrDayData": bar,
            "_PyOrderChangeInfo": ACCOUNT_DEFAULTS["PyOrderChangeInfo"]}


def test_hidden_classes_stand_ins_match_what_results_show():
    classes = stub_classes()
    for name, fields in hidden_records().items():
        attributes = classes[name]
        assert list(attributes) == list(fields), name
        assert [a for a, t in attributes.items() if not annotation_fits(t, fields[a])] == [], name
    # The four classes and InternalFault are reached only through results and exceptions.
    for name in ("PyCodeInfo", "PyRTMinOrDayData", "PyOrderChangeInfo", "PyFactroValue", "InternalFault"):
        assert not hasattr(tavrix_native, name) and "_" + name in STUB.read_text(encoding="utf-8")


def test_record_attributes_have_the_stubs_types():
    mismatches = []
    for name, attributes in stub_classes().items():
        if name.startswith("_"):
            continue
        cls = getattr(tavrix_native, name)
        runtime = [k for k, v in vars(cls).items() if type(v).__name__ == "getset_descriptor"]
        if list(attributes) != runtime:
            mismatches.append((name, "attributes", list(attributes), runtime))
            continue
        if not attributes:
            continue
        record = cls()
        for attribute, annotation in attributes.items():
            value = getattr(record, attribute)
            ok = annotation_fits(annotation, value)
            if ok and annotation.startswith("list["):
                element = annotation[len("list["):-1]
                if not element.startswith("_"):
                    try:
                        setattr(record, attribute, [sample_of(element)])
                    except TypeError:
                        ok = False
                    if element == "int":
                        # An int list refuses a float: the annotation is not a float list.
                        try:
                            setattr(record, attribute, [1.5])
                            ok = False
                        except TypeError:
                            pass
            if not ok:
                mismatches.append((name, attribute, annotation, type(value).__name__))
    assert mismatches == []


def test_log_submodule_matches_the_stub():
    log = tavrix_native.log
    runtime = {name: list(inspect.signature(getattr(log, name)).parameters)
               for name in dir(log) if not name.startswith("__")}
    assert stub_log_functions() == runtime
