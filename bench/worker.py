"""One measured process of the benchmarks, driven by bench/run.py.

    worker.py timed CASE [ARG]...       reads counts (and pauses) from stdin, one a line; for
                                        each, runs the case that many times and prints the
                                        batch's CPU time and each run's time (ns) on one line
                                        (CASE+CASE...: the cases in turn, one process); a line
                                        "threads N PAUSES..." runs N paused runs and prints
                                        one JSON line of each thread's CPU time instead
    worker.py instr CASE REPS [ARG]...  sets the case up, runs it once, then REPS times, and
                                        ends (run under callgrind twice: the difference is
                                        REPS runs)
    worker.py memory KIND ARG           prints one JSON line of memory figures

The module is imported from PYTHONPATH and talks to the terminal in $TAVRIX_PIPE_DIR
(a fast_peer, or nothing for the not-connected case).
"""
import gc
import json
import os
import pathlib
import sys
import threading
import types
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests"))

KDATA_ARGS = (["SZSE.000001"], "day", 1, "", "", 0, False, False)
DAYS_ARGS = ("SSE", "2024-01-01", "2024-01-31")


class Bar:
    """The plain Python object a pure Python client would build for one bar."""
    __slots__ = ("datetime", "open", "high", "low", "close", "volume", "total_turnover", "open_interest")

    def __init__(self, datetime, open, high, low, close, volume, total_turnover, open_interest):
        self.datetime = datetime
        self.open = open
        self.high = high
        self.low = low
        self.close = close
        self.volume = volume
        self.total_turnover = total_turnover
        self.open_interest = open_interest


def plain_objects(reply):
    return [[Bar(b.datetime, b.open, b.high, b.low, b.close, b.volume, b.total_turnover, b.open_interest)
             for b in entry.bars] for entry in reply.entries]


def plain_statements(reply):
    """One plain object per record, an attribute per field, as a pure Python client would."""
    names = [f.name for f in reply.DESCRIPTOR.fields_by_name["records"].message_type.fields]
    out = []
    for record in reply.records:
        plain = types.SimpleNamespace()
        for name in names:
            setattr(plain, name, getattr(record, name))
        out.append(plain)
    return out


def plain_converter(descriptor, made=None):
    """A function turning a message of `descriptor` into one plain object, an attribute per
    field, as a pure Python client would write it for any message: nested messages converted,
    repeated messages a list of converted ones, repeated scalars a list. The fields are sorted
    by kind once per message type, so a conversion does no look-up of its own."""
    made = {} if made is None else made
    if descriptor in made:
        return made[descriptor]
    scalars, messages, message_lists, scalar_lists = [], [], [], []
    SimpleNamespace = types.SimpleNamespace

    def convert(message):
        plain = SimpleNamespace()
        for name in scalars:
            setattr(plain, name, getattr(message, name))
        for name, inner in messages:
            setattr(plain, name, inner(getattr(message, name)))
        for name, inner in message_lists:
            setattr(plain, name, [inner(m) for m in getattr(message, name)])
        for name in scalar_lists:
            setattr(plain, name, list(getattr(message, name)))
        return plain

    made[descriptor] = convert  # before the fields: a message type may hold itself
    for field in descriptor.fields:
        repeated = field.label == field.LABEL_REPEATED
        if field.message_type is None:
            (scalar_lists if repeated else scalars).append(field.name)
        else:
            inner = plain_converter(field.message_type, made)
            (message_lists if repeated else messages).append((field.name, inner))
    return convert


def market_pb():
    from terminal import protos
    return protos.market_pb2


def make_case(name, args):
    """A function of no arguments that runs the case once."""
    arg = args[0] if args else None
    if name in ("call", "not_connected"):
        import tavrix_native as tn
        get_trading_days = tn.get_trading_days
        if name == "call":
            return lambda: get_trading_days(*DAYS_ARGS)

        def not_connected():
            try:
                get_trading_days(*DAYS_ARGS)
            except ValueError:
                return
            raise AssertionError("the call was answered: is a terminal listening?")
        return not_connected
    if name == "trivial":
        # A module function that does no call: what the interpreter and the binding cost
        # on their own, beside a call after the same pause.
        import tavrix_native as tn
        is_stock = tn.is_stock
        return lambda: is_stock("SSE.600000")
    if name == "kdata":
        import tavrix_native as tn
        get_kdata = tn.get_kdata
        return lambda: get_kdata(*KDATA_ARGS)
    if name == "to_dict":
        import tavrix_native as tn
        records = tn.get_kdata(*KDATA_ARGS)[0]
        to_dict = type(records[0]).to_dict if records else None
        return lambda: list(map(to_dict, records))
    if name == "to_dict_floor":
        # The same dicts built from the same values by the interpreter's own calls alone.
        import tavrix_bench_floor
        import tavrix_native as tn
        tavrix_bench_floor.load([r.to_dict() for r in tn.get_kdata(*KDATA_ARGS)[0]])
        return tavrix_bench_floor.build
    if name == "bs":
        import tavrix_native as tn
        bs_pit = tn.bs_pit
        return lambda: bs_pit(["SSE.600000"], "2023q1", "2023q4", "")
    if name in ("bs_pb_parse", "bs_pb_objects"):
        from terminal import protos
        parse = protos.load("statements").FmtBsReply.FromString
        data = pathlib.Path(arg).read_bytes()
        if name == "bs_pb_parse":
            return lambda: parse(data)
        return lambda: plain_statements(parse(data))
    if name == "perf":
        import tavrix_native as tn
        get_performance = tn.get_performance
        return lambda: get_performance(1)
    if name in ("perf_pb_parse", "perf_pb_objects"):
        # ARG is the report's file, then the name of its message in the reports proto.
        from terminal import protos
        cls = getattr(protos.load("reports"), args[1])
        parse = cls.FromString
        data = pathlib.Path(arg).read_bytes()
        if name == "perf_pb_parse":
            return lambda: parse(data)
        convert = plain_converter(cls.DESCRIPTOR)
        return lambda: convert(parse(data))
    if name in ("pb_parse", "pb_objects"):
        cls = market_pb().GetKdataReply
        data = pathlib.Path(arg).read_bytes()
        parse = cls.FromString
        if name == "pb_parse":
            return lambda: parse(data)
        return lambda: plain_objects(parse(data))
    raise SystemExit(f"unknown case {name}")


def cpu_ns():
    """User plus system time of the whole process, every thread included (the module's own
    threads do part of each call's work)."""
    return time.process_time_ns()


def thread_cpu_clock(tid):
    """The CPU-time clock of thread `tid` of this process (Linux's clock id of a thread:
    MAKE_THREAD_CPUCLOCK(tid, CPUCLOCK_SCHED))."""
    return ((~tid) << 3) | 6


def other_threads():
    me = threading.get_native_id()
    return [int(t) for t in os.listdir("/proc/self/task") if int(t) != me]


def thread_times(run, pauses):
    """Each thread's CPU time over paused runs: the calling thread's within the runs (the
    process's CPU time over each run less the other threads' over it), every other thread's
    within the runs and over the whole batch, pauses included (work a call leaves for
    later, a timer's wake-up, counts there). The other threads' clocks are read outside
    each run's window, so the reading costs the run nothing; it does warm the system before
    each run, so the round-trip figures come from runs without it."""
    others = other_threads()
    clocks = {tid: thread_cpu_clock(tid) for tid in others}
    read = time.clock_gettime_ns
    batch_start = {tid: read(c) for tid, c in clocks.items()}
    in_runs = dict.fromkeys(others, 0)
    caller = 0
    for pause in pauses:
        time.sleep(pause)
        before = {tid: read(c) for tid, c in clocks.items()}
        cpu_before = cpu_ns()
        run()
        cpu_after = cpu_ns()
        after = {tid: read(c) for tid, c in clocks.items()}
        spent = 0
        for tid in others:
            delta = after[tid] - before[tid]
            in_runs[tid] += delta
            spent += delta
        caller += (cpu_after - cpu_before) - spent
    batch = {tid: read(c) - batch_start[tid] for tid, c in clocks.items()}
    return {"runs": len(pauses), "caller": caller,
            "others": [[tid, in_runs[tid], batch[tid]] for tid in sorted(others)]}


def timed(name, args):
    """Each input line is a count, optionally followed by that many pauses (us) to sleep
    before each run (not timed). Each answer line is the CPU time of the runs (ns), then
    the time of each run: back to back the CPU time of the whole batch, paused the sum of
    each run's own (read before and after it), so the pauses' cost stays out.

    NAME may join cases with '+' ("to_dict+to_dict_floor"): a run then runs each of them
    in turn in this one process, timed apart, and the samples come in that order."""
    runs = [make_case(part, args) for part in name.split("+")]
    clock = time.perf_counter_ns
    sleep = time.sleep
    for line in sys.stdin:
        words = line.split()
        if words[0] == "threads":
            print(json.dumps(thread_times(runs[0], [int(p) / 1e6 for p in words[2:]])), flush=True)
            continue
        count = int(words[0])
        pauses = [int(p) / 1e6 for p in words[1:]]
        samples = []
        if pauses:
            cpu = 0
            for pause in pauses:
                sleep(pause)
                for run in runs:
                    before = cpu_ns()
                    start = clock()
                    run()
                    samples.append(clock() - start)
                    cpu += cpu_ns() - before
        else:
            cpu = cpu_ns()
            for _ in range(count):
                for run in runs:
                    start = clock()
                    run()
                    samples.append(clock() - start)
            cpu = cpu_ns() - cpu
        print(cpu, " ".join(map(str, samples)), flush=True)


def instr(name, reps, args):
    run = make_case(name, args)
    run()
    for _ in range(reps):
        run()


# The loops of `loop`, each a function of its own: a traceback entry's line number is
# found by walking the function's line table from its start, so a raising call in a long
# function would count that walk as the call's.
def _empty_loop(f, args, reps):
    for _ in range(reps):
        pass


def _call_loop(f, args, reps):
    market, start, end = args
    for _ in range(reps):
        f(market, start, end)


def _refused_loop(f, args, reps):
    market, start, end = args
    for _ in range(reps):
        try:
            f(market, start, end)
        except ValueError:
            pass


def loop(name, reps):
    """`reps` calls of one case written out in the loop itself, without a function around
    each, so that the difference with the "empty" loop of as many rounds is the call alone:
    loading the function and its texts, the call, the result dropped (or the ValueError
    raised and caught). "floor" and "floor_not_connected" are the same shapes with a C
    function that only reads the three texts and returns 21 fresh ints or raises."""
    import tavrix_bench_floor
    import tavrix_native as tn
    functions = {"call": tn.get_trading_days, "not_connected": tn.get_trading_days,
                 "floor": tavrix_bench_floor.days, "floor_not_connected": tavrix_bench_floor.refuse, "empty": None}
    if name not in functions:
        raise SystemExit(f"unknown loop {name}")
    f = functions[name]
    if name == "empty":
        run = _empty_loop
    else:
        run = _refused_loop if name.endswith("not_connected") else _call_loop
        # The first call opens the link (or finds no terminal): it is made in every run.
        try:
            f(*DAYS_ARGS)
        except ValueError:
            if run is _call_loop:
                raise
        else:
            if run is _refused_loop:
                raise AssertionError("the call was answered: is a terminal listening?")
    run(f, DAYS_ARGS, reps)


def _status_kib(field):
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise RuntimeError(f"no {field} in /proc/self/status")


def rss_kib():
    # The peak of this process's own address space (ru_maxrss would carry the parent's
    # peak over fork and exec).
    return _status_kib("VmHWM")


def current_rss_kib():
    return _status_kib("VmRSS")


def memory(kind, arg):
    if kind == "hold":
        # Peak and held RSS growth of one get_kdata reply of the peer's bars.
        import tavrix_native as tn
        gc.collect()
        before, before_now = rss_kib(), current_rss_kib()
        result = tn.get_kdata(*KDATA_ARGS)
        bars = sum(map(len, result))
        out = {"bars": bars, "peak_kib": rss_kib() - before, "held_kib": current_rss_kib() - before_now,
               "tracked": sum(gc.is_tracked(r) for inner in result for r in inner), "list_tracked": gc.is_tracked(result)}
    elif kind == "hold_plain":
        # The same for python3-protobuf's parse turned into plain objects (the parse dropped).
        cls = market_pb().GetKdataReply
        data = pathlib.Path(arg).read_bytes()
        gc.collect()
        before, before_now = rss_kib(), current_rss_kib()
        result = plain_objects(cls.FromString(data))
        out = {"bars": sum(map(len, result)), "peak_kib": rss_kib() - before, "held_kib": current_rss_kib() - before_now}
    elif kind == "blocks":
        # Allocated blocks over a loop of calls, after a warm-up.
        import tavrix_native as tn
        calls = int(arg)
        for _ in range(max(100, calls // 10)):
            tn.get_kdata(*KDATA_ARGS)
        gc.collect()
        before = sys.getallocatedblocks()
        for _ in range(calls):
            tn.get_kdata(*KDATA_ARGS)
        gc.collect()
        out = {"calls": calls, "growth": sys.getallocatedblocks() - before}
    else:
        raise SystemExit(f"unknown memory kind {kind}")
    print(json.dumps(out), flush=True)


def main(argv):
    mode = argv[1]
    if mode == "timed":
        timed(argv[2], argv[3:])
    elif mode == "instr":
        instr(argv[2], int(argv[3]), argv[4:])
    elif mode == "loop":
        loop(argv[2], int(argv[3]))
    elif mode == "memory":
        memory(argv[2], argv[3])
    else:
        raise SystemExit(f"unknown mode {mode}")


if __name__ == "__main__":
    main(sys.argv)
