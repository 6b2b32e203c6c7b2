"""Benchmarks of tavrix_native: the cost of a call and of a large reply, each beside its floor.

    /usr/bin/python3 bench/run.py [--ci] [--build-dir DIR] [--no-callgrind] [--lines]

Every case runs in its own process (bench/worker.py, or the native programs of bench/),
but to_dict and its floor, which take turns in one, and the cases of one comparison are
measured interleaved, in rounds, so a drift of the machine touches both sides alike. Each
figure is given with the ratio to its baseline of the same run; no absolute time is a
target. The run ends with one line per target:

    target NAME ratio X goal Y ok|miss

Round trips are measured in two regimes: back to back, and paused (a random 1 to 3 ms
pause before each call, the same pauses for the ping-pong), each with p50, p99 and the CPU
time (user + system, every thread) of the calling process per call; all their processes
run on one CPU (see round_trip_cpu). The conversions are given on wall time (medians of
interleaved samples) and, in the full mode when valgrind is installed, in instructions
counted under callgrind beside it; the instruction targets fall back to wall time
otherwise. One whole call (get_trading_days of 21 dates, from Python and back) and one
not-connected call are counted in instructions too, each with a target of its own; the
paused regime also gives each thread's CPU time per call, and a module function that
makes no call is timed beside the round trips (the interpreter's and the binding's own
share after the same pause). --ci is a short smoke run on wall time, but for the two
counts of one call, which it takes as well when valgrind is installed (they are cheap
and do not depend on timing). The full run (or --lines) also traces one warm call under
valgrind's lackey and prints the distinct cache lines and pages of code and of data it
touches, beside its floor: informational, no target.
"""
import argparse
import bisect
import concurrent.futures
import json
import mmap
import os
import pathlib
import platform
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
BENCH = ROOT / "bench"
WORKER = BENCH / "worker.py"
PYTHON = "/usr/bin/python3"
sys.path.insert(0, str(ROOT / "tests"))

from terminal import frames, protos  # noqa: E402

FULL = dict(n_statements=10_000, n_large=100_000, n_small=100, rounds=10, samples=20_000, warmup=2_000, paused_samples=4_000,
            conv_rounds=5, conv_ops=3, block_calls=10_000, n_trades=10_000, n_dates=1_000, report_ops=20,
            call_reps=1_000)
CI = dict(n_statements=200, n_large=2_000, n_small=100, rounds=2, samples=200, warmup=100, paused_samples=60,
          conv_rounds=2, conv_ops=2, block_calls=300, n_trades=200, n_dates=50, report_ops=2,
          call_reps=100)

# The pause before each call of the paused regime, as a script that calls now and then
# makes it: uniform in [PAUSE_US[0], PAUSE_US[1]] microseconds, the same pauses for every
# side of a comparison.
PAUSE_US = (1000, 3000)
PAUSE_SEED = 18


# --- replies -------------------------------------------------------------------------

def kdata_reply(n):
    pb = protos.market_pb2
    bars = [pb.MinOrDayDataMessage(datetime=20240102093000000 + 60_000 * i, open=10.0 + i * 0.01,
                                   high=10.5 + i * 0.01, low=9.5 + i * 0.01, close=10.25 + i * 0.01,
                                   settlement=10.1, volume=1000.0 + i % 97, total_turnover=123456.75 + i,
                                   open_interest=float(i % 13))
            for i in range(n)]
    return pb.GetKdataReply(entries=[pb.KdataEntryMessage(market=1, code="000001", bars=bars)])


def balance_sheet_reply(n):
    """n balance-sheet records with every item set (a float per item, none of them 0)."""
    st = protos.load("statements")
    items = [f.name for f in st.FmtBsRecord.DESCRIPTOR.fields if f.type == f.TYPE_FLOAT]
    records = []
    for i in range(n):
        record = st.FmtBsRecord(market="sse", code=f"{600000 + i % 1000}", quarter="2023q4", info_date=20240105)
        for k, item in enumerate(items):
            setattr(record, item, 1.5 + k + i * 0.25)
        records.append(record)
    return st.FmtBsReply(records=records)


def order_report(n):
    """An order report of n trades and n holdings, every field of each set and none at its
    default, half of each on the stock list and half on the future list, beside a few filled
    summary sections."""
    rp = protos.load("reports")
    r = rp.OrderPerformanceReportReply(id=7, name="回测报告", analysist_time="2024-01-02 10:00:00")
    info = r.strategy_details.strategy_info
    info.name, info.annu_return_rate, info.sharpe_ratio, info.draw_back_time = "策略", 0.25, 1.5, "5d"
    basic = r.trend.basic_info
    basic.acc_profit_percent, basic.init_cash, basic.begin_date, basic.end_date = 0.1, 1e6, 20240101, 20241231
    for k, field in enumerate(rp.PRScoreMessage.DESCRIPTOR.fields, start=1):
        setattr(r.score, field.name, k / 4)
    names = ("浦发银行", "平安银行", "螺纹钢2405", "沪深300指数期货2403")
    trades = (r.trade.trade_list.stock_trade_list, r.trade.trade_list.future_trade_list)
    holdings = (r.trade.hold_list.stock_holding_list, r.trade.hold_list.future_holding_list)
    for i in range(n):
        begin = 20240102093000000 + 60_000 * i
        trades[i % 2].add(order_id=1_000_000 + i, market=("SSE", "SZSE", "SHFE", "CFFEX")[i % 4],
                          code=f"{600000 + i % 1000}", name=names[i % 4],
                          long_short_type=("long", "short")[i // 2 % 2], volume=100 * (1 + i % 50),
                          begin_time=begin, end_time=begin + 3_600_000,
                          buy_price=10.0 + i * 0.01, sell_price=10.5 + i * 0.01)
        holdings[i % 2].add(market=1 + i % 8, code=f"{600000 + i % 1000}", name=names[i % 4],
                            long_short_type=("long", "short")[i // 2 % 2], volume=100.0 * (1 + i % 50),
                            price=7.5 + i * 0.01, date=20240102 + i % 28)
    return r


def factor_report(n):
    """A factor report over n dates: every series of n values, a few sub-items a date in the
    value and industry lists, five groups of n team yields and turnover rates."""
    rp = protos.load("reports")
    r = rp.FactorPerformanceReportReply(factor_id=12)
    p = r.param
    p.block, p.target_date, p.factor_name, p.team_num = "hs300", 20240101, "pe", 5
    p.benchmark.market, p.benchmark.code = 1, "399300"
    p.analysis_cycle, p.begin_date, p.end_date = "d", 20200102, 20240131
    p.holding_adjust_fre, p.factor_direct, p.attenuation_cycle, p.portfolio_way = 4, 2, 5, 1
    p.industry_class = "sw"
    p.signal_list.extend([1, 2, 3])
    c = r.combin_perm
    c.accumulate_yield, c.active_annual_yield, c.annual_turn_over_rate, c.ir, c.ic = 0.5, 0.12, 3.5, 1.25, 0.05
    f = r.factor_perm
    f.accumulate_yield, f.active_annual_yield, f.ir, f.ic = 0.4, 0.1, 1.1, 0.04
    days = [20200102 + i for i in range(n)]
    r.time_line.extend(days)
    r.bench_mark_yield.extend(0.01 + 0.0005 * i for i in range(n))
    r.combin_yield.extend(0.02 + 0.0006 * i for i in range(n))
    r.factor_yield.extend(0.03 + 0.0007 * i for i in range(n))
    r.extra_yield.extend(0.005 + 0.0001 * i for i in range(n))
    r.rank_ic.extend(0.04 + 0.00001 * i for i in range(n))
    r.real_trading_day.extend(days)
    r.real_holding_adjust_day.extend(days[::5])
    for team in range(5):
        r.team_yield.add(yields=[0.001 * (team + 1) + 0.0001 * i for i in range(n)])
        r.turn_over_rate.add(rates=[0.1 * (team + 1) + 0.00001 * i for i in range(n)])
    industries = ("银行", "电子", "医药")
    for i, day in enumerate(days):
        values = r.values_by_date.add(day=day)
        by_industry = r.industry_dist_by_date.add(day=day)
        for k in range(3):
            values.value_list.add(range_list=[k + 0.5, k + 1.5], value=k + 0.25 + i * 0.001)
            by_industry.value_unit_list.add(industry=industries[k], value_20=0.2 + i * 0.001,
                                            value_50=0.5 + i * 0.001, value_80=0.8 + i * 0.001)
    for style in ("size", "value", "momentum"):
        r.style_correlation.add(style=style).values_list.extend(
            rp.FactorCorrSignUnitMessage(day=day, correlation=-0.3, significant=0.05) for day in days[:20])
    for k, industry in enumerate(industries):
        r.icir_by_industry.add(industry=industry, value=0.9 - k * 0.1)
    for k, period in enumerate(("5d", "10d", "20d")):
        r.ic_recession.add(period=period, value=0.1 + k * 0.01)
    return r


def trading_days_reply():
    days = [20240102 + d for d in range(30) if d % 7 not in (5, 6)][:21]
    return protos.market_pb2.GetTradingDaysReply(trading_days=days)


def ok_body(reply):
    return frames.reply_body(frames.status(), reply)


def report_bodies(report_type, method, report):
    """fast_peer's bodies for get_performance: the task finished at once with the report
    type (so the call never pauses), the report for its method, an error for any other."""
    status = protos.task_pb2.QueryTaskStatusReply(status=4, report_type=report_type)
    return frames.reply_body(frames.status(99, "unexpected request")), {"QueryTaskStatus": ok_body(status),
                                                                         method: ok_body(report)}


# --- processes -----------------------------------------------------------------------

class Peer:
    """A fast_peer serving one reply body (and others by method) in its own pipe directory."""

    def __init__(self, build, work, name, body, by_method=None, cpu=None):
        self.dir = work / name
        self.dir.mkdir()
        argv = [str(build / "fast_peer")]
        for method, method_body in [(None, body)] + list((by_method or {}).items()):
            body_file = work / (f"{name}.body" if method is None else f"{name}.{method}.body")
            body_file.write_bytes(method_body)
            argv += ([method] if method else []) + [str(body_file)]
        self.proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                     env=env_for(self.dir, build), preexec_fn=pinned_to(cpu))
        if self.proc.stdout.readline() != "ready\n":
            raise RuntimeError(f"fast_peer for {name} did not start")

    def first_sizes(self):
        """(request, reply) frame sizes of the first request of the next connection."""
        fields = self.proc.stdout.readline().split()
        return int(fields[1]), int(fields[3])

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=10)


class Sampler:
    """A process that answers a count (optionally with a pause before each run) with the
    CPU time of the batch and that many timed samples (ns) on one line."""

    def __init__(self, argv, env, stderr=None, cpu=None):
        self.proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=env,
                                     stderr=stderr, preexec_fn=pinned_to(cpu))
        self.cpu_ns = 0  # over every batch since the last reset
        self.runs = 0

    def _ask(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        answer = self.proc.stdout.readline()
        if not answer:
            raise RuntimeError(f"{self.proc.args} ended early")
        return [int(x) for x in answer.split()]

    def run(self, count, pauses=None):
        line = f"{count}" if not pauses else f"{len(pauses)} " + " ".join(map(str, pauses))
        cpu, *samples = self._ask(line)
        self.cpu_ns += cpu
        self.runs += len(samples)
        return samples

    def threads(self, pauses):
        """Each thread's CPU time over paused runs (worker.py's "threads" line)."""
        self.proc.stdin.write("threads " + " ".join(map(str, [len(pauses)] + pauses)) + "\n")
        self.proc.stdin.flush()
        answer = self.proc.stdout.readline()
        if not answer:
            raise RuntimeError(f"{self.proc.args} ended early")
        return json.loads(answer)

    def reset_cpu(self):
        self.cpu_ns = 0
        self.runs = 0

    def cpu_per_run(self):
        return self.cpu_ns / max(1, self.runs)

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=30)


def env_for(pipe_dir, build):
    env = dict(os.environ)
    env["TAVRIX_PIPE_DIR"] = str(pipe_dir)
    env["PYTHONPATH"] = str(build)
    env["PYTHONHASHSEED"] = "0"
    return env


def worker(case, pipe_dir, build, *args, stderr=None, cpu=None):
    argv = [PYTHON, str(WORKER), "timed", case] + [str(arg) for arg in args]
    return Sampler(argv, env_for(pipe_dir, build), stderr, cpu)


def round_trip_cpu():
    """The one CPU (the last this process may use) for every process of the round trips:
    the caller and its peer, and both ends of the ping-pong. Left to the scheduler, each
    pair of processes got a placement of its own, and the call's ratio to the ping-pong
    moved from 1.1 to 1.6 between fresh pairs with the same code; on one CPU it stayed
    between 1.235 and 1.250 over four fresh pairs, and whatever a call adds (instructions, system calls, wake-ups
    of the module's own threads) adds to its round trip in full."""
    return max(os.sched_getaffinity(0))


def pinned_to(cpu):
    """A preexec_fn that keeps the child (and its threads) on `cpu`; None leaves it free."""
    if cpu is None:
        return None
    return lambda: os.sched_setaffinity(0, {cpu})


def run_json(argv, env):
    out = subprocess.run(argv, env=env, capture_output=True, text=True, timeout=600)
    if out.returncode != 0:
        raise RuntimeError(f"{argv} failed:\n{out.stderr}")
    return json.loads(out.stdout.splitlines()[-1])


# --- statistics ----------------------------------------------------------------------

def p50(samples):
    return statistics.median(samples)


def p99(samples):
    ordered = sorted(samples)
    return ordered[min(len(ordered) - 1, int(0.99 * len(ordered)))]


def interleave(samplers, rounds, per_round):
    """Samples of every sampler, taken in turn, round after round."""
    out = {name: [] for name in samplers}
    for _ in range(rounds):
        for name, sampler in samplers.items():
            out[name].extend(sampler.run(per_round))
    return out


def interleave_paused(samplers, rounds, per_round, rng):
    """The same with a pause before each run, the same pauses for every sampler of a round."""
    out = {name: [] for name in samplers}
    for _ in range(rounds):
        pauses = [rng.randint(*PAUSE_US) for _ in range(per_round)]
        for name, sampler in samplers.items():
            out[name].extend(sampler.run(per_round, pauses))
    return out


# --- callgrind -----------------------------------------------------------------------

def callgrind_total(argv, pipe_dir, build, work):
    """Every user-space instruction of one worker run under callgrind."""
    out_file = tempfile.mktemp(prefix="callgrind.", dir=work)
    argv = ["valgrind", "--tool=callgrind", f"--callgrind-out-file={out_file}", PYTHON, str(WORKER)] + argv
    run = subprocess.run(argv, env=env_for(pipe_dir, build), capture_output=True, text=True, timeout=1800)
    match = re.search(r"Collected : (\d+)", run.stderr)
    if run.returncode != 0 or not match:
        raise RuntimeError(f"callgrind run of {argv[5:]} failed:\n{run.stderr[-2000:]}")
    os.unlink(out_file)
    return int(match.group(1))


def loop_instructions(case, reps, pipe_dir, build, work):
    """Instructions of one round of a worker loop: a loop of `reps` rounds less one of
    none, over reps. Start-up and the first call (which opens the link) cancel out."""
    return (callgrind_total(["loop", case, str(reps)], pipe_dir, build, work)
            - callgrind_total(["loop", case, "0"], pipe_dir, build, work)) / reps


def instructions(case, reps, pipe_dir, build, work, arg=None):
    """Instructions of one run of a case: the difference of a run with `reps` repetitions
    and one without, over reps. Set-up and start-up cancel out."""
    def total(r):
        return callgrind_total(["instr", case, str(r)] + ([str(arg)] if arg is not None else []), pipe_dir, build,
                               work)
    return (total(reps) - total(0)) / reps


# --- cache lines and pages of one call (lackey) -----------------------------------------

LINE, PAGE = 64, 4096
MARKER = b"sys_getppid"
LINES_REPS = 5  # marked rounds of each case; each figure is the median over them
# The objects a call runs through, by file name, and how the figures name them.
OWNERS = (("tavrix_native", "module"), ("python3", "interpreter"), ("tavrix_bench_floor", "floor"),
          ("libc.so", "libc"), ("libstdc++", "libstdc++"), ("libm.so", "libm"), ("ld-linux", "ld.so"),
          ("vgpreload", "valgrind"))


def owner_of(path):
    name = os.path.basename(path)
    for prefix, owner in OWNERS:
        if name.startswith(prefix):
            return owner
    return name or "anonymous"


class Image:
    """One mapped ELF object: its load bias, its sections and its symbols (names without
    their parameter lists), so that an address of the trace can be named."""

    def __init__(self, path, start):
        loads = [int(m.group(1), 16) for m in
                 re.finditer(r"^\s+LOAD\s+0x[0-9a-f]+\s+0x([0-9a-f]+)", self._tool("readelf", "-lW", path), re.M)]
        self.bias = start - min(loads, default=0)
        self.sections = []
        for m in re.finditer(r"^\s*\[\s*\d+\]\s+(\S+)\s+\S+\s+([0-9a-f]+)\s+[0-9a-f]+\s+([0-9a-f]+)",
                             self._tool("readelf", "-SW", path), re.M):
            name, addr, size = m.group(1), int(m.group(2), 16), int(m.group(3), 16)
            if addr and size:
                self.sections.append((addr + self.bias, addr + self.bias + size, name))
        symbols = {}
        for flag in ("", "-D"):
            listing = self._tool("nm", "-S", "--defined-only", *([flag] if flag else []), path)
            for line in listing.splitlines():
                fields = line.split()
                if len(fields) == 4:
                    symbols.setdefault(int(fields[0], 16), (int(fields[1], 16), fields[3]))
        mangled = [name for _, name in symbols.values()]
        plain = dict(zip(mangled, self._tool("c++filt", "-p", input="\n".join(mangled)).splitlines()))
        self.symbols = sorted((addr + self.bias, size, plain.get(name, name)) for addr, (size, name) in symbols.items())
        self.starts = [addr for addr, _, _ in self.symbols]

    @staticmethod
    def _tool(*argv, input=None):
        return subprocess.run(argv, capture_output=True, text=True, input=input, timeout=120).stdout

    def symbol(self, address):
        """The symbol at `address` without its template arguments, or its section's name."""
        i = bisect.bisect_right(self.starts, address) - 1
        if i >= 0:
            start, size, name = self.symbols[i]
            if address < start + max(size, 1):
                return short_name(name)
        return self.section(address)

    def section(self, address):
        for start, end, name in self.sections:
            if start <= address < end:
                return name
        return "?"


def short_name(name):
    """A C++ name with its template arguments left out: TableOps<…>::read<…>."""
    out, depth = [], 0
    for c in name:
        if c == "<":
            if depth == 0:
                out.append("<…>")
            depth += 1
        elif c == ">" and depth:
            depth -= 1
        elif depth == 0:
            out.append(c)
    return "".join(out).replace("(anonymous namespace)::", "")


class AddressMap:
    """The process's memory map (/proc/self/maps as the worker printed it)."""

    def __init__(self, maps_text):
        self.ranges = []
        for line in maps_text.splitlines():
            fields = line.split(None, 5)
            if len(fields) < 5 or "-" not in fields[0]:
                continue
            start, end = (int(x, 16) for x in fields[0].split("-"))
            path = fields[5].strip() if len(fields) > 5 else ""
            self.ranges.append((start, end, path, int(fields[2], 16)))
        self.ranges.sort()
        self.starts = [r[0] for r in self.ranges]
        self.images = {}

    def find(self, address):
        i = bisect.bisect_right(self.starts, address) - 1
        if i >= 0 and address < self.ranges[i][1]:
            return self.ranges[i]
        return None

    def owner(self, address):
        r = self.find(address)
        return owner_of(r[2]) if r and r[2] else "anonymous"

    def image(self, owner):
        """The Image of an owner (module, interpreter...), or None."""
        if owner not in self.images:
            self.images[owner] = None
            for start, _, path, offset in self.ranges:
                if path.startswith("/") and offset == 0 and owner_of(path) == owner:
                    self.images[owner] = Image(path, start)
                    break
        return self.images[owner]

    def region(self, address, stack):
        """Where a data address lies: an object's own section, the calling thread's stack,
        or other anonymous memory (the C heap, the interpreter's arenas, other stacks)."""
        r = self.find(address)
        if r is None:
            return "unmapped"
        if r[2] and r[2].startswith("/"):
            owner = owner_of(r[2])
            image = self.image(owner)
            # An object's .bss runs on past its file's mapping, into the anonymous one after it.
            return f"{owner} {image.section(address) if image else '?'}"
        if r[2] == "[stack]" or r[0] <= stack < r[1]:
            return "stack"
        if r[2]:
            return r[2]
        previous = self.find(r[0] - 1)
        if previous and previous[2].startswith("/"):
            image = self.image(owner_of(previous[2]))
            if image and image.section(address) != "?":
                return f"{owner_of(previous[2])} {image.section(address)}"
        return "heap and other anonymous memory"


def marked_windows(argv, env, work, timeout):
    """Run `argv` under lackey (every instruction and data access traced, system calls
    too) and return the trace between each opening and closing marker, and the worker's
    output. The trace (hundreds of MB, most of it start-up) goes to a file (lackey writes
    it in small pieces: through a pipe the reading alone cost minutes of system time) and
    only the windows are kept."""
    trace_file = work / "lackey.trace"
    argv = ["valgrind", "--tool=lackey", "--trace-mem=yes", "--trace-syscalls=yes",
            f"--log-file={trace_file}"] + argv
    try:
        run = subprocess.run(argv, env=env, capture_output=True, text=True, timeout=timeout)
        if run.returncode != 0:
            raise RuntimeError(f"lackey run of {argv[5:]} failed:\n{run.stderr[-2000:]}")
        windows = []
        with open(trace_file, "rb") as f, mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) as trace:
            pos, opening = 0, None
            while True:
                hit = trace.find(MARKER, pos)
                if hit < 0:
                    break
                line_start = trace.rfind(b"\n", 0, hit) + 1
                line_end = trace.find(b"\n", hit)
                line_end = len(trace) if line_end < 0 else line_end + 1
                if opening is None:
                    opening = line_end
                else:
                    windows.append(trace[opening:line_start])
                    opening = None
                pos = line_end
        return windows, run.stdout
    finally:
        trace_file.unlink(missing_ok=True)


def window_figures(window, address_map):
    """The distinct lines and pages of one window: code by the object it lies in, data by
    the object whose instruction touched it, and each data line's region and first
    toucher (the function whose instruction touched it first)."""
    code, data = {}, {}  # line -> owner; line -> (toucher's owner, toucher's address, data address)
    owner_cache = {}
    toucher = ("?", 0)
    first_data = None
    for line in window.split(b"\n"):
        if len(line) < 4:
            continue
        kind = line[:3]
        if kind == b"I  ":
            comma = line.find(b",", 3)
            address, size = int(line[3:comma], 16), int(line[comma + 1:])
            page = address >> 12
            owner = owner_cache.get(page)
            if owner is None:
                owner = owner_cache[page] = address_map.owner(address)
            for l in range(address // LINE, (address + size - 1) // LINE + 1):
                code.setdefault(l, owner)
            toucher = (owner, address)
        elif kind in (b" L ", b" S ", b" M "):
            comma = line.find(b",", 3)
            address, size = int(line[3:comma], 16), int(line[comma + 1:])
            if first_data is None:
                first_data = address
            for l in range(address // LINE, (address + size - 1) // LINE + 1):
                data.setdefault(l, (*toucher, address))
    return code, data, first_data


def summarise(code, data):
    by_owner = {}
    for l, owner in code.items():
        by_owner.setdefault(owner, set()).add(l)
    by_toucher = {}
    for l, (owner, _, _) in data.items():
        by_toucher.setdefault(owner, set()).add(l)
    pages = lambda ls: len({l * LINE // PAGE for l in ls})  # noqa: E731
    return {"code": (len(code), pages(code)), "data": (len(data), pages(data)),
            "code_by": {o: (len(ls), pages(ls)) for o, ls in by_owner.items()},
            "data_by": {o: (len(ls), pages(ls)) for o, ls in by_toucher.items()}}


def touched_lines(pipe_dir, build, work, reps=LINES_REPS, timeout=1800):
    """The distinct cache lines and pages one warm get_trading_days call touches, beside its
    floor and the empty round (the markers' own), and the call's detail: which functions
    of the module its code lines are in, where its data lines lie and which code touched
    them first."""
    windows, out = marked_windows([PYTHON, "-S", str(BENCH / "marked_calls.py"), str(reps)], env_for(pipe_dir, build),
                                  work, timeout)
    first, maps = out.split("\n", 1)
    windows = windows[int(first.split()[1]):]
    if len(windows) != 3 * reps:
        raise RuntimeError(f"lackey run: {len(windows)} marked windows, {3 * reps} expected")
    address_map = AddressMap(maps)
    cases = {}
    for k, name in enumerate(("call", "floor", "empty")):
        figures = [window_figures(w, address_map) for w in windows[k * reps:(k + 1) * reps]]
        cases[name] = figures
    result = {}
    for name, figures in cases.items():
        sums = [summarise(code, data) for code, data, _ in figures]
        order = sorted(range(reps), key=lambda i: sums[i]["code"][0] + sums[i]["data"][0])
        result[name] = {"median": sums[order[reps // 2]], "median_window": figures[order[reps // 2]],
                        "all": [(s["code"][0], s["data"][0]) for s in sums]}
    empty_code = set().union(*(code for code, _, _ in cases["empty"]))
    empty_data = set().union(*(data for _, data, _ in cases["empty"]))
    code, data, first_data = result["call"]["median_window"]
    beyond = {"code": [l for l in code if l not in empty_code], "data": [l for l in data if l not in empty_data]}
    result["call"]["beyond_empty"] = {k: (len(v), len({l * LINE // PAGE for l in v})) for k, v in beyond.items()}
    result["detail"] = call_detail(code, data, first_data, address_map)
    return result


def call_detail(code, data, first_data, address_map):
    module = address_map.image("module")
    functions = {}
    for l, owner in code.items():
        if owner == "module" and module:
            # A line may hold the end of one function and the start of the next: each line
            # is named by the function at its start or, failing that, its middle.
            name = module.symbol(l * LINE)
            if name.startswith("."):
                name = module.symbol(l * LINE + LINE // 2)
            functions.setdefault(name, set()).add(l)
    text = [s for s in (module.sections if module else []) if s[2] == ".text"]
    text_pages = (text[0][1] - 1) // PAGE - text[0][0] // PAGE + 1 if text else 0
    module_code_pages = {l * LINE // PAGE for l, owner in code.items() if owner == "module"}
    regions = {}
    for l, (owner, address, target) in data.items():
        region = address_map.region(target, first_data or 0)
        if region.startswith("module") and module:
            name = module.symbol(target)
            region = region if name.startswith(".") else f"{region}: {name}"
        elif region == "heap and other anonymous memory" and owner == "module" and module:
            region = f"{region}, first touched by the module's {module.symbol(address)}"
        elif region not in ("stack",):
            region = f"{region} (touched first by {owner})"
        regions.setdefault(region, set()).add(l)
    return {"functions": sorted(((len(ls), n) for n, ls in functions.items()), reverse=True),
            "module_code_pages": len(module_code_pages), "module_text_pages": text_pages,
            "regions": sorted(((len(ls), len({l * LINE // PAGE for l in ls}), r) for r, ls in regions.items()),
                              reverse=True)}


def print_touched(t):
    def owners(by):
        return ", ".join(f"{o} {n}/{p}" for o, (n, p) in sorted(by.items(), key=lambda kv: -kv[1][0]))
    print(f"\ncache lines and pages of one warm call (valgrind's lackey, user space only; {LINE}-byte lines / "
          f"{PAGE // 1024} KiB pages, the median of {LINES_REPS} calls; informational):")
    for name, label in (("call", "get_trading_days"), ("floor", "floor (tavrix_bench_floor.days)"),
                        ("empty", "the markers alone")):
        m = t[name]["median"]
        print(f"  {label:32} code {m['code'][0]:5} lines {m['code'][1]:4} pages ({owners(m['code_by'])})")
        print(f"  {'':32} data {m['data'][0]:5} lines {m['data'][1]:4} pages, by the code that touched them "
              f"({owners(m['data_by'])})")
    b = t["call"]["beyond_empty"]
    d = t["detail"]
    print(f"  the call beyond the markers' own: code {b['code'][0]} lines {b['code'][1]} pages, data {b['data'][0]} "
          f"lines {b['data'][1]} pages; the module's code: {d['module_code_pages']} of its "
          f"{d['module_text_pages']} .text pages, in {len(d['functions'])} functions")
    print("  the module's functions by code lines: "
          + ", ".join(f"{name} {n}" for n, name in d["functions"][:12]))
    print("  the call's data lines by where they lie (lines/pages):")
    for n, p, region in d["regions"][:14]:
        print(f"    {n:4}/{p:<3} {region}")


# --- the run -------------------------------------------------------------------------

def machine_line(use_callgrind):
    from google.protobuf.internal import api_implementation
    import google.protobuf
    model = ""
    try:
        for line in open("/proc/cpuinfo"):
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    return (f"machine: {os.cpu_count()} cores ({model}), Python {platform.python_version()}, "
            f"protobuf {google.protobuf.__version__} ({api_implementation.Type()} backend), "
            f"conversions measured in {'instructions (callgrind)' if use_callgrind else 'wall time'}")


def fmt_ns(ns):
    return f"{ns / 1000:8.2f} us" if ns >= 1000 else f"{ns:8.1f} ns"


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--ci", action="store_true", help="short smoke run: small N, few rounds, wall time only")
    parser.add_argument("--build-dir", default=os.environ.get("TAVRIX_BUILD_DIR", str(ROOT / "build")))
    parser.add_argument("--no-callgrind", action="store_true", help="wall time for the conversions too")
    parser.add_argument("--lines", action="store_true",
                        help="count the cache lines and pages of one call under lackey in --ci too (the full run does)")
    args = parser.parse_args(argv)
    cfg = CI if args.ci else FULL
    build = pathlib.Path(args.build_dir).resolve()
    for program in ("fast_peer", "pingpong"):
        if not (build / program).exists():
            raise SystemExit(f"{build / program} is missing: build first (bash scripts/build.sh)")
    # Valgrind cannot run a process that has the address sanitizer's runtime preloaded (the
    # sanitizer run of the test suite runs --ci so).
    have_valgrind = shutil.which("valgrind") is not None and "libasan" not in os.environ.get("LD_PRELOAD", "")
    use_callgrind = not args.ci and not args.no_callgrind and have_valgrind
    # The two counts of one call are cheap and do not depend on timing: the short run counts
    # them too.
    count_calls = not args.no_callgrind and have_valgrind
    # The lines and pages one call touches, traced under lackey: minutes, so the full run
    # (or --lines) only; informational, no target.
    count_lines = have_valgrind and not args.no_callgrind and (args.lines or not args.ci)
    n_large, n_small = cfg["n_large"], cfg["n_small"]

    print(machine_line(use_callgrind))
    print(f"mode: {'ci' if args.ci else 'full'}; N = {n_large} and {n_small} bars", flush=True)
    targets = []

    def target(name, ratio, goal, form=".4g"):
        # The verdict is that of the printed figures; a count is printed whole (form ".0f").
        ratio, goal = float(f"{ratio:{form}}"), float(f"{goal:{form}}")
        targets.append(f"target {name} ratio {ratio:{form}} goal {goal:{form}} {'ok' if ratio <= goal else 'miss'}")

    work = pathlib.Path(tempfile.mkdtemp(prefix="tvx-bench-"))
    peers = []
    samplers = []
    try:
        large = kdata_reply(n_large)
        large_file = work / "kdata_large.reply"
        large_file.write_bytes(large.SerializeToString())
        n_statements = cfg["n_statements"]
        statements = balance_sheet_reply(n_statements)
        statements_file = work / "statements.reply"
        statements_file.write_bytes(statements.SerializeToString())
        trip_cpu = round_trip_cpu()
        days_peer = Peer(build, work, "days", ok_body(trading_days_reply()), cpu=trip_cpu)
        large_peer = Peer(build, work, "kdata_large", ok_body(large))
        small_peer = Peer(build, work, "kdata_small", ok_body(kdata_reply(n_small)))
        empty_peer = Peer(build, work, "kdata_empty", ok_body(kdata_reply(0)))
        statements_peer = Peer(build, work, "statements", ok_body(statements))
        statements_empty_peer = Peer(build, work, "statements_empty", ok_body(balance_sheet_reply(0)))
        n_trades, n_dates = cfg["n_trades"], cfg["n_dates"]
        rp = protos.load("reports")
        reports = {
            "order": (1, "GetOrderPerformanceReport", order_report(n_trades), rp.OrderPerformanceReportReply()),
            "factor": (2, "GetFactorPerformanceReport", factor_report(n_dates), rp.FactorPerformanceReportReply()),
        }
        report_peers = {}
        for kind, (report_type, method, report, empty_report) in reports.items():
            report_file = work / f"{kind}.report"
            report_file.write_bytes(report.SerializeToString())
            full = Peer(build, work, kind, *report_bodies(report_type, method, report))
            empty_report_peer = Peer(build, work, f"{kind}_empty", *report_bodies(report_type, method, empty_report))
            report_peers[kind] = (full, empty_report_peer, report_file, report.DESCRIPTOR.name)
        peers += [days_peer, large_peer, small_peer, empty_peer, statements_peer, statements_empty_peer]
        peers += [peer for full, empty, _, _ in report_peers.values() for peer in (full, empty)]
        absent = work / "absent"
        absent.mkdir()
        if count_lines:
            lines_peer = Peer(build, work, "days_lines", ok_body(trading_days_reply()))
            peers.append(lines_peer)

        # --- round trips -------------------------------------------------------------
        call = worker("call", days_peer.dir, build, cpu=trip_cpu)
        samplers.append(call)
        call.run(1)
        request_size, reply_size = days_peer.first_sizes()
        # The ping-pong's serving end is forked from it and keeps its CPU.
        pingpong = Sampler([str(build / "pingpong"), str(request_size), str(reply_size)], os.environ, cpu=trip_cpu)
        not_connected = worker("not_connected", absent, build, stderr=subprocess.DEVNULL, cpu=trip_cpu)
        # A module function that makes no call: the interpreter's and the binding's own share.
        trivial = worker("trivial", absent, build, stderr=subprocess.DEVNULL, cpu=trip_cpu)
        samplers += [pingpong, not_connected, trivial]
        trips = {"call": call, "pingpong": pingpong, "not_connected": not_connected, "trivial": trivial}
        interleave(trips, 1, cfg["warmup"])
        for sampler in trips.values():
            sampler.reset_cpu()
        got = interleave(trips, cfg["rounds"], cfg["samples"] // cfg["rounds"])
        cpu = {name: sampler.cpu_per_run() for name, sampler in trips.items()}
        paused_trips = {"call": call, "pingpong": pingpong, "trivial": trivial}
        for sampler in paused_trips.values():
            sampler.reset_cpu()
        rng = random.Random(PAUSE_SEED)
        paused = interleave_paused(paused_trips, cfg["rounds"], cfg["paused_samples"] // cfg["rounds"], rng)
        paused_cpu = {name: sampler.cpu_per_run() for name, sampler in paused_trips.items()}
        # Each thread's CPU time per paused call, in a pass of its own (reading the other
        # threads' clocks around each call warms the system before it).
        threads = call.threads([rng.randint(*PAUSE_US) for _ in range(cfg["paused_samples"] // 2)])
        print(f"\nround trips: wall time, {len(got['call'])} samples each after warm-up, {cfg['rounds']} rounds; "
              f"frames of {request_size} and {reply_size} bytes; every process on CPU {trip_cpu}")
        print("  CPU: user + system time of the calling process (every thread) per call: over the whole batch back "
              "to back, from each call's start to its end when paused")
        for regime, samples, cpus in (("back to back", got, cpu),
                                      (f"paused {PAUSE_US[0] // 1000} to {PAUSE_US[1] // 1000} ms before each, "
                                       f"{len(paused['call'])} samples", paused, paused_cpu)):
            print(f"  {regime}:")
            floor, floor99, floor_cpu = p50(samples["pingpong"]), p99(samples["pingpong"]), cpus["pingpong"]
            for name, label in (("pingpong", "raw ping-pong (floor)"), ("call", "call round trip"),
                                ("not_connected", "not-connected call"), ("trivial", "module function, no call")):
                if name not in samples:
                    continue
                s = samples[name]
                print(f"    {label:24} p50 {fmt_ns(p50(s))} ({p50(s) / floor:6.3f} x)  p99 {fmt_ns(p99(s))} "
                      f"({p99(s) / floor99:6.3f} x)  CPU {fmt_ns(cpus[name])} ({cpus[name] / floor_cpu:6.3f} x)")
        runs = threads["runs"]
        print(f"  CPU per paused call by thread ({runs} calls, paused as above): the calling thread "
              f"{fmt_ns(threads['caller'] / runs)}")
        for tid, in_calls, whole in sorted(threads["others"], key=lambda t: -t[2]):
            print(f"    thread {tid:>8}: {fmt_ns(in_calls / runs)} during the calls, {fmt_ns(whole / runs)} over the "
                  f"whole batch, pauses included")
        target("call_round_trip_p50", p50(got["call"]) / p50(got["pingpong"]), 1.3)
        target("call_round_trip_p99", p99(got["call"]) / p99(got["pingpong"]), 2.0)
        target("paused_call_round_trip_p50", p50(paused["call"]) / p50(paused["pingpong"]), 1.5)
        target("paused_call_round_trip_p99", p99(paused["call"]) / p99(paused["pingpong"]), 2.0)
        target("call_cpu", cpu["call"] / cpu["pingpong"], 2.0)
        target("paused_call_cpu", paused_cpu["call"] / paused_cpu["pingpong"], 2.0)
        target("not_connected_call", p50(got["not_connected"]) / p50(got["pingpong"]), 1.0)
        for s in (call, pingpong, not_connected, trivial):
            s.close()
        samplers.clear()

        # --- the cost of one call in instructions -------------------------------------
        # Counted, not timed, so the same on any machine: every user-space instruction of
        # the process (every thread; system calls are the kernel's) for one whole call, from
        # Python and back, the loop around it taken out. The floors are the same calls to a
        # C function that only reads the three texts and builds the 21 ints or raises: the
        # interpreter's share of each.
        if count_calls:
            reps = cfg["call_reps"]
            cases = (("call", days_peer.dir), ("not_connected", absent), ("floor", absent),
                     ("floor_not_connected", absent))
            with concurrent.futures.ThreadPoolExecutor(max_workers=5) as pool:
                counted = {name: pool.submit(loop_instructions, name, reps, pipe_dir, build, work)
                           for name, pipe_dir in cases + (("empty", absent),)}
                rounds = {name: f.result() for name, f in counted.items()}
            # The loop's own round (range's next int, the jump back) is not the call's.
            call_instr = {name: rounds[name] - rounds["empty"] for name, _ in cases}
            print(f"\none call in instructions under callgrind (over {reps} calls): get_trading_days of 21 dates "
                  f"{call_instr['call']:.0f} (floor {call_instr['floor']:.0f}), not connected "
                  f"{call_instr['not_connected']:.0f} (floor {call_instr['floor_not_connected']:.0f})")
            target("call_instructions", call_instr["call"], 6000, ".0f")
            target("not_connected_instructions", call_instr["not_connected"], 3000, ".0f")

        # --- conversions on wall time ------------------------------------------------
        conv = {
            "kdata_large": worker("kdata", large_peer.dir, build),
            "kdata_small": worker("kdata", small_peer.dir, build),
            "kdata_empty": worker("kdata", empty_peer.dir, build),
            "pb_parse": worker("pb_parse", absent, build, large_file, stderr=subprocess.DEVNULL),
            "pb_objects": worker("pb_objects", absent, build, large_file, stderr=subprocess.DEVNULL),
            # In one process, each to_dict right before its floor: the pair shares the
            # process's memory state, which moved the ratio between processes far more
            # than the code does.
            "to_dict_pair": worker("to_dict+to_dict_floor", large_peer.dir, build),
            "bs": worker("bs", statements_peer.dir, build),
            "bs_empty": worker("bs", statements_empty_peer.dir, build),
            "bs_pb_parse": worker("bs_pb_parse", absent, build, statements_file, stderr=subprocess.DEVNULL),
            "bs_pb_objects": worker("bs_pb_objects", absent, build, statements_file, stderr=subprocess.DEVNULL),
        }
        samplers += list(conv.values())
        interleave(conv, 1, 1)
        wall = interleave(conv, cfg["conv_rounds"], cfg["conv_ops"])
        pair = wall.pop("to_dict_pair")
        wall["to_dict"], wall["to_dict_floor"] = pair[0::2], pair[1::2]
        empty = p50(wall["kdata_empty"])
        # Per bar: a get_kdata less the same call with no bars (the round trip), over N.
        per_bar = {
            "kdata_large": [(s - empty) / n_large for s in wall["kdata_large"]],
            "kdata_small": [(s - empty) / n_small for s in wall["kdata_small"]],
            "pb_parse": [s / n_large for s in wall["pb_parse"]],
            "pb_objects": [s / n_large for s in wall["pb_objects"]],
            "to_dict": [s / n_large for s in wall["to_dict"]],
            "to_dict_floor": [s / n_large for s in wall["to_dict_floor"]],
        }
        # Per balance-sheet record: bs_pit less the same call answered with no records.
        bs_empty = p50(wall["bs_empty"])
        per_record = {
            "bs": [(s - bs_empty) / n_statements for s in wall["bs"]],
            "bs_pb_parse": [s / n_statements for s in wall["bs_pb_parse"]],
            "bs_pb_objects": [s / n_statements for s in wall["bs_pb_objects"]],
        }
        for s in conv.values():
            s.close()
        samplers.clear()

        # Per element of a report: get_performance (the status call and the report call) less
        # the same call answered with an empty report, over the report's trades and holdings
        # or its dates.
        report_conv = {}
        for kind, (full, empty_report_peer, report_file, message) in report_peers.items():
            report_conv[kind] = worker("perf", full.dir, build)
            report_conv[f"{kind}_empty"] = worker("perf", empty_report_peer.dir, build)
            for case in ("perf_pb_parse", "perf_pb_objects"):
                report_conv[f"{kind}_{case}"] = worker(case, absent, build, report_file, message,
                                                       stderr=subprocess.DEVNULL)
        samplers += list(report_conv.values())
        interleave(report_conv, 1, 1)
        report_wall = interleave(report_conv, cfg["conv_rounds"], cfg["report_ops"])
        report_elements = {"order": 2 * n_trades, "factor": n_dates}
        report_empty = {kind: p50(report_wall[f"{kind}_empty"]) for kind in report_peers}
        per_element = {kind: {case: [(s - (report_empty[kind] if case == "perf" else 0)) / report_elements[kind]
                                     for s in report_wall[kind if case == "perf" else f"{kind}_{case}"]]
                              for case in ("perf", "perf_pb_parse", "perf_pb_objects")}
                       for kind in report_peers}
        for s in report_conv.values():
            s.close()
        samplers.clear()

        # --- conversions in instructions ----------------------------------------------
        # The lackey run of one call's lines and pages runs beside them: neither is timed.
        lines_pool = concurrent.futures.ThreadPoolExecutor(max_workers=1)
        touched = lines_pool.submit(touched_lines, lines_peer.dir, build, work) if count_lines else None
        lines_pool.shutdown(wait=False)
        instr = None
        if use_callgrind:
            jobs = {
                "kdata_large": ("kdata", 2, large_peer.dir, None, n_large),
                "kdata_small": ("kdata", 200, small_peer.dir, None, n_small),
                "kdata_empty": ("kdata", 200, empty_peer.dir, None, 1),
                "pb_parse": ("pb_parse", 2, absent, large_file, n_large),
                "pb_objects": ("pb_objects", 1, absent, large_file, n_large),
                "to_dict": ("to_dict", 2, large_peer.dir, None, n_large),
                "to_dict_floor": ("to_dict_floor", 2, large_peer.dir, None, n_large),
            }
            # One peer serves one connection at a time; the counts do not depend on waiting.
            with concurrent.futures.ThreadPoolExecutor(max_workers=min(6, os.cpu_count() or 1)) as pool:
                futures = {name: pool.submit(instructions, case, reps, pipe_dir, build, work, arg)
                           for name, (case, reps, pipe_dir, arg, _) in jobs.items()}
                per_op = {name: f.result() for name, f in futures.items()}
            instr = {
                "kdata_large": (per_op["kdata_large"] - per_op["kdata_empty"]) / n_large,
                "kdata_small": (per_op["kdata_small"] - per_op["kdata_empty"]) / n_small,
                "pb_parse": per_op["pb_parse"] / n_large,
                "pb_objects": per_op["pb_objects"] / n_large,
                "to_dict": per_op["to_dict"] / n_large,
                "to_dict_floor": per_op["to_dict_floor"] / n_large,
                "call": per_op["kdata_empty"],
            }

        print(f"\nconversions: per bar; wall time over {len(wall['kdata_large'])} runs in "
              f"{cfg['conv_rounds']} rounds" + ("; instructions under callgrind" if instr else ""))
        print(f"  (get_kdata figures less the same call answered with no bars: p50 {fmt_ns(empty)}"
              + (f", {instr['call']:.0f} instructions)" if instr else ")"))
        rows = (("kdata_large", f"get_kdata decode+records N={n_large}", "pb_parse"),
                ("pb_parse", "python3-protobuf FromString", "pb_parse"),
                ("pb_objects", "FromString + plain objects", "pb_parse"),
                ("kdata_small", f"get_kdata decode+records N={n_small}", "kdata_large"),
                ("to_dict_floor", "native dicts of the same values", "to_dict_floor"),
                ("to_dict", "to_dict of each record", "to_dict_floor"))
        for name, label, base in rows:
            s = per_bar[name]
            line = (f"  {label:38} p50 {fmt_ns(p50(s))}  p99 {fmt_ns(p99(s))}  "
                    f"ratio {p50(s) / p50(per_bar[base]):6.3f} x {base}")
            if instr:
                line += f"   | {instr[name]:8.1f} instr  ratio {instr[name] / instr[base]:6.3f} x {base}"
            print(line)

        wall_p50 = {k: p50(v) for k, v in per_bar.items()}
        # Instruction targets fall back to wall time when callgrind does not run (--ci).
        basis = instr if instr else wall_p50
        target("large_reply_vs_pb_parse_wall", wall_p50["kdata_large"] / wall_p50["pb_parse"], 0.5)
        target("large_reply_vs_pb_parse_and_objects_wall", wall_p50["kdata_large"] / wall_p50["pb_objects"], 1 / 8)
        target("large_reply_vs_pb_parse", basis["kdata_large"] / basis["pb_parse"], 0.2)
        target("large_reply_vs_pb_parse_and_objects", basis["kdata_large"] / basis["pb_objects"], 1 / 16)
        target("to_dict_vs_native_floor", wall_p50["to_dict"] / wall_p50["to_dict_floor"], 1.2)
        target("per_bar_small_vs_large", basis["kdata_small"] / basis["kdata_large"], 1.5)

        print(f"\nbalance sheets: per record of {n_statements}, wall time (bs_pit less the same call"
              f" answered with no records: p50 {fmt_ns(bs_empty)})")
        for name, label in (("bs", "bs_pit decode+records"), ("bs_pb_parse", "python3-protobuf FromString"),
                            ("bs_pb_objects", "FromString + plain objects")):
            s = per_record[name]
            print(f"  {label:38} p50 {fmt_ns(p50(s))}  p99 {fmt_ns(p99(s))}  "
                  f"ratio {p50(s) / p50(per_record['bs_pb_parse']):6.3f} x bs_pb_parse")
        target("statements_vs_pb_parse_wall", p50(per_record["bs"]) / p50(per_record["bs_pb_parse"]), 1.0)
        target("statements_vs_pb_parse_and_objects_wall",
               p50(per_record["bs"]) / p50(per_record["bs_pb_objects"]), 1 / 8)

        for kind, heading in (("order", f"order reports: per trade or holding of {2 * n_trades} ({n_trades} each)"),
                              ("factor", f"factor reports: per date of {n_dates}")):
            print(f"\n{heading}, wall time over {len(report_wall[kind])} runs (get_performance less the same call"
                  f" answered with an empty report: p50 {fmt_ns(report_empty[kind])})")
            figures = per_element[kind]
            for case, label in (("perf", "get_performance decode+records"),
                                ("perf_pb_parse", "python3-protobuf FromString"),
                                ("perf_pb_objects", "FromString + plain objects")):
                s = figures[case]
                print(f"  {label:38} p50 {fmt_ns(p50(s))}  p99 {fmt_ns(p99(s))}  "
                      f"ratio {p50(s) / p50(figures['perf_pb_parse']):6.3f} x perf_pb_parse")
        for kind in ("order", "factor"):
            figures = per_element[kind]
            target(f"{kind}_report_vs_pb_parse_wall", p50(figures["perf"]) / p50(figures["perf_pb_parse"]), 1.0)
            target(f"{kind}_report_vs_pb_parse_and_objects_wall",
                   p50(figures["perf"]) / p50(figures["perf_pb_objects"]), 1 / 8)

        # --- memory ------------------------------------------------------------------
        held = run_json([PYTHON, str(WORKER), "memory", "hold", "-"], env_for(large_peer.dir, build))
        plain = run_json([PYTHON, str(WORKER), "memory", "hold_plain", str(large_file)], env_for(absent, build))
        blocks = run_json([PYTHON, str(WORKER), "memory", "blocks", str(cfg["block_calls"])],
                          env_for(small_peer.dir, build))
        print(f"\nmemory, {held['bars']} bars held")
        for label, m in (("get_kdata records", held), ("FromString + plain objects", plain)):
            print(f"  {label:28} peak RSS +{m['peak_kib'] / 1024:7.1f} MiB ({m['peak_kib'] * 1024 / m['bars']:6.1f} B/bar)"
                  f"  held +{m['held_kib'] / 1024:7.1f} MiB ({m['held_kib'] * 1024 / m['bars']:6.1f} B/bar)"
                  f"  ratio {m['peak_kib'] / max(1, plain['peak_kib']):.3f} x plain peak")
        print(f"  records GC-tracked: {held['tracked']} of {held['bars']}")
        print(f"  allocated blocks over {blocks['calls']} get_kdata calls of {n_small} bars: {blocks['growth']:+d}")
        if touched is not None:
            try:
                print_touched(touched.result())
            except (RuntimeError, subprocess.TimeoutExpired) as error:
                print(f"\ncache lines and pages of one warm call: not measured ({error})")
        target("records_gc_tracked", held["tracked"] / max(1, held["bars"]), 0.0)
        target("allocated_blocks_growth_per_call", max(0, blocks["growth"]) / blocks["calls"], 0.01)
    finally:
        for s in samplers:
            try:
                s.proc.kill()
            except OSError:
                pass
        for peer in peers:
            try:
                peer.close()
            except Exception:
                peer.proc.kill()
        shutil.rmtree(work, ignore_errors=True)

    print()
    for line in targets:
        print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
