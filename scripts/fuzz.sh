#!/usr/bin/env bash
# Builds the fuzz targets with clang (AddressSanitizer + UndefinedBehaviorSanitizer +
# libFuzzer) and runs each over its seeds and kept regression inputs.
#   scripts/fuzz.sh            a short smoke run (a fixed number of executions per target)
#   scripts/fuzz.sh long 600   each target for 600 seconds, keeping new inputs in the corpus
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
mode=${1:-smoke}
seconds=${2:-300}

"$root/scripts/install-deps.sh"
# Configured every time with the same options (cheap when nothing changed), so a changed
# option always reaches the tree; the compiler is fixed when the tree is first made.
CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPython3_EXECUTABLE=/usr/bin/python3 -DTAVRIX_FUZZ=ON -DTAVRIX_SANITIZE=ON
targets=$(cd "$root/tests/fuzz" && ls fuzz_*.cpp | sed 's/\.cpp$//')
cmake --build "$build" -j "$(nproc)" --target $targets

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for t in $targets; do
  seeds="$root/tests/fuzz/seeds/$t"
  kept="$root/tests/fuzz/regressions/$t"
  mkdir -p "$seeds" "$kept"
  work="$build/corpus/$t"
  mkdir -p "$work"
  if [ "$mode" = long ]; then
    "$build/$t" -max_total_time="$seconds" -artifact_prefix="$kept/" "$work" "$seeds" "$kept"
  else
    # Every kept input once, then a bounded run from the seeds.
    "$build/$t" -runs=0 "$seeds" "$kept" >/dev/null 2>&1 || { echo "fuzz: $t fails on a kept input"; "$build/$t" -runs=0 "$seeds" "$kept"; exit 1; }
    if ! out=$("$build/$t" -runs="${FUZZ_RUNS:-200000}" -max_len=4096 -artifact_prefix="$build/" "$work" "$seeds" 2>&1); then
      echo "$out" | tail -n 40
      echo "fuzz: $t FAILED"
      exit 1
    fi
    echo "fuzz: $t: $(echo "$out" | tail -n 1)"
  fi
done
echo "fuzz: all targets passed"
