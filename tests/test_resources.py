"""Many calls leave nothing behind: the process's threads, open descriptors and the
interpreter's allocated blocks stay flat once the module has warmed up.

As in CPython's reference-leak runs, a measure fails only when it grew in every round
after the warm-up (one-off caches and free-list growth are not leaks), and thread and
descriptor counts may not grow beyond a small tolerance at all.
"""
import json
import os

from terminal import protos
from terminal.peer import ok_reply
from terminal.scenario import run_scenario, terminal  # noqa: F401 - fixture

pb = protos.market_pb2
SANITIZED = os.environ.get("TAVRIX_SANITIZED") == "1"
ROUNDS = 4
PER_ROUND = 500 if SANITIZED else 2_500  # 10,000 measured calls in a plain run
DAYS = [20240102, 20240103]

SCRIPT = """
    import array, gc, json, os, sys
    import tavrix_native as tn

    def call():
        try:
            return tn.get_trading_days("sse", "2024-01-01", "2024-01-10")
        except ValueError as error:
            return str(error)

    # Stored in room made beforehand, so keeping a sample allocates no block of its own.
    samples = array.array("q", bytes(8 * 3 * ({rounds} + 1)))

    def measure(round):
        gc.collect()
        samples[3 * round] = len(os.listdir("/proc/self/task"))
        samples[3 * round + 1] = len(os.listdir("/proc/self/fd"))
        samples[3 * round + 2] = sys.getallocatedblocks()

    outcomes = set()
    for _ in range({per_round}):  # warm-up
        outcomes.add(repr(call()))
    measure(0)
    for round in range(1, {rounds} + 1):
        for _ in range({per_round}):
            outcomes.add(repr(call()))
        measure(round)
    rows = [samples[i:i + 3].tolist() for i in range(0, len(samples), 3)]
    print(json.dumps({{"outcomes": sorted(outcomes), "samples": rows}}))
"""

# Growth allowed over all rounds: threads and descriptors none (beyond noise of one),
# blocks a little (interned texts, caches filled late).
TOLERANCE = {"threads": 1, "descriptors": 1, "allocated blocks": 1_000}


def check_flat(samples):
    for column, name in enumerate(TOLERANCE):
        values = [sample[column] for sample in samples]
        growth = [b - a for a, b in zip(values, values[1:])]
        assert not all(g > 0 for g in growth), f"{name} grew in every round: {values}"
        assert values[-1] - values[0] <= TOLERANCE[name], f"{name}: {values}"


def run_calls(terminal=None):
    result = run_scenario(SCRIPT.format(per_round=PER_ROUND, rounds=ROUNDS), terminal, timeout=120)
    assert result.returncode == 0, result.stderr
    return json.loads(result.stdout)


def test_answered_calls_leave_resources_flat(terminal):
    terminal.replies["GetTradingDays"] = ok_reply(pb.GetTradingDaysReply(trading_days=DAYS))
    report = run_calls(terminal)
    assert report["outcomes"] == [repr(DAYS)]
    assert len(terminal.frames) == PER_ROUND * (ROUNDS + 1)
    check_flat(report["samples"])


def test_not_connected_calls_leave_resources_flat():
    report = run_calls()
    assert report["outcomes"] == [repr("调用接口失败，尚未连接到TVX！")]
    check_flat(report["samples"])

