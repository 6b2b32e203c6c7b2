"""The benchmark runner works: a short --ci run ends with one well-formed line per target,
and the targets that do not depend on timing are met: no record is tracked by the cycle
collector, and a loop of get_kdata calls leaves the interpreter's allocated blocks within
their goal. Wall-time ratios are only checked for their form.
"""
import os
import pathlib
import re
import shutil
import subprocess

import pytest
import tavrix_native

from conftest import BUILD_DIR, ROOT

TARGETS = [
    "call_round_trip_p50", "call_round_trip_p99", "paused_call_round_trip_p50", "paused_call_round_trip_p99",
    "call_cpu", "paused_call_cpu", "not_connected_call",
    # Counted under callgrind, in the short run too, when valgrind is installed and can run
    # the module (not with the address sanitizer's runtime preloaded).
    *(["call_instructions", "not_connected_instructions"]
      if shutil.which("valgrind") and "libasan" not in os.environ.get("LD_PRELOAD", "") else []),
    "large_reply_vs_pb_parse_wall", "large_reply_vs_pb_parse_and_objects_wall",
    "large_reply_vs_pb_parse", "large_reply_vs_pb_parse_and_objects", "to_dict_vs_native_floor",
    "per_bar_small_vs_large", "statements_vs_pb_parse_wall", "statements_vs_pb_parse_and_objects_wall",
    "order_report_vs_pb_parse_wall", "order_report_vs_pb_parse_and_objects_wall",
    "factor_report_vs_pb_parse_wall", "factor_report_vs_pb_parse_and_objects_wall",
    "records_gc_tracked", "allocated_blocks_growth_per_call",
]
TARGET_LINE = re.compile(r"target (\S+) ratio (\S+) goal (\S+) (ok|miss)")
# Targets counted, not timed, with their goals: every run must meet them.
COUNTED = {"records_gc_tracked": 0.0, "allocated_blocks_growth_per_call": 0.01}


@pytest.mark.skipif(not hasattr(tavrix_native, "get_kdata"), reason="the data-fetcher functions are not built in")
def test_ci_run_reports_every_target():
    run = subprocess.run(
        ["/usr/bin/python3", str(pathlib.Path(ROOT) / "bench" / "run.py"), "--ci", "--build-dir", str(BUILD_DIR)],
        capture_output=True, text=True, timeout=600, env=dict(os.environ))
    assert run.returncode == 0, run.stderr
    lines = run.stdout.splitlines()
    assert lines[0].startswith("machine: ")
    found = [TARGET_LINE.fullmatch(line) for line in lines if line.startswith("target ")]
    assert all(found), lines
    assert [m.group(1) for m in found] == TARGETS
    for m in found:
        # A short run's wall-time figures are noisy (a difference of medians may even come out
        # below zero): only their form and the verdict's agreement with them are checked.
        ratio, goal = float(m.group(2)), float(m.group(3))
        assert m.group(4) == ("ok" if ratio <= goal else "miss")
    # The target lines close the output.
    assert lines[-len(TARGETS):] == [m.group(0) for m in found]

    # The counted targets hold, and over records actually made: a run that held no bars or
    # made no calls would meet them by dividing nothing.
    bars = int(re.search(r"^mode: ci; N = (\d+) and \d+ bars$", run.stdout, re.M).group(1))
    assert re.search(rf"^  records GC-tracked: 0 of {bars}$", run.stdout, re.M), run.stdout
    blocks = re.search(r"^  allocated blocks over (\d+) get_kdata calls of \d+ bars: ([+-]\d+)$", run.stdout, re.M)
    assert blocks and int(blocks.group(1)) > 0, run.stdout
    counted = {m.group(1): (float(m.group(3)), m.group(4)) for m in found if m.group(1) in COUNTED}
    assert counted == {name: (goal, "ok") for name, goal in COUNTED.items()}, lines[-len(TARGETS):]
