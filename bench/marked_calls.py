"""The process bench/run.py traces under valgrind's lackey for the cache lines and pages of
one call:

    marked_calls.py REPS

warms get_trading_days and its floor up, then makes REPS calls of each and REPS empty
rounds, each between two marker system calls (getppid, which nothing else in the process
makes), and prints how many marked rounds of the warm-up come first, then the process's
memory map. Under lackey with --trace-syscalls the trace between an opening and a closing
marker is everything the process ran for one call, the markers' own halves (the return
from the first, the entry to the second) included, which the empty round shows alone.

It imports nothing but the two modules: the trace of the interpreter's start-up is most of
the run's time (bench/worker.py's imports alone would treble it).
"""
import os
import sys

DAYS_ARGS = ("SSE", "2024-01-01", "2024-01-31")
# The link opened and its first replies read, the interpreter's caches of the loops filled;
# the marked rounds of the warm-up warm the marked loops too and are not counted.
WARMUP = 20
WARM_MARKED = 2


# The rounds, each a function of its own, of one shape: the marker, the call (none in the
# empty round), the marker.
def call_loop(f, args, reps):
    market, start, end = args
    for _ in range(reps):
        f(market, start, end)


def marked_calls(f, args, mark, reps):
    market, start, end = args
    for _ in range(reps):
        mark()
        f(market, start, end)
        mark()


def marked_empty(f, args, mark, reps):
    for _ in range(reps):
        mark()
        mark()


def main(reps):
    import tavrix_bench_floor
    import tavrix_native as tn
    mark = os.getppid
    cases = ((marked_calls, tn.get_trading_days), (marked_calls, tavrix_bench_floor.days), (marked_empty, None))
    for run, f in cases:
        if f is not None:
            call_loop(f, DAYS_ARGS, WARMUP)
        run(f, DAYS_ARGS, mark, WARM_MARKED)
    for run, f in cases:
        run(f, DAYS_ARGS, mark, reps)
    sys.stdout.write(f"skip {WARM_MARKED * len(cases)}\n")
    with open("/proc/self/maps") as maps:
        sys.stdout.write(maps.read())
    sys.stdout.flush()


if __name__ == "__main__":
    main(int(sys.argv[1]))
