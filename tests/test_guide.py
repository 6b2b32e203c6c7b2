"""docs/guide.md against the built module: every function of __all__ and of the log
submodule has its entry with its parameters as the module names them, and every record
class its row in the table of record classes."""
import inspect
import pathlib
import re

import tavrix_native as tn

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
