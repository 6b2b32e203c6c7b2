#!/usr/bin/env bash
# The whole test run: installs what is missing, builds, runs the C++ units and the pytest
# suite, then the fuzz smoke run, the sanitizer run, the ThreadSanitizer run of the C++
# units and the Windows build with its units under wine (TAVRIX_QUICK=1 leaves those four
# out while iterating). Every stage runs even when one before it failed (but nothing runs
# without a build); the last line is the verdict over all stages, and the exit status is
# non-zero when any stage failed.
# Arguments go to pytest.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export BUILD_DIR=${BUILD_DIR:-$root/build}

. "$root/scripts/stages.sh"

python_suite() {
  cd "$root" && TAVRIX_BUILD_DIR="$BUILD_DIR" /usr/bin/python3 -m pytest -q -rs tests "$@"
}

stage "build" "$root/scripts/build.sh"
if [ "$failed" -ne 0 ]; then
  verdicts+=("the other stages not run")
else
  stage "C++ units" ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(nproc)"
  stage "Python suite" python_suite "$@"
  if [ "${TAVRIX_QUICK:-0}" = 1 ]; then
    verdicts+=("fuzz smoke, sanitizer runs and Windows build left out (TAVRIX_QUICK=1)")
  else
    stage "fuzz smoke" "$root/scripts/fuzz.sh"
    stage "sanitizer run" "$root/scripts/sanitize.sh" "$@"
    stage "ThreadSanitizer run" "$root/scripts/tsan.sh"
    stage "Windows build and its units under wine" "$root/scripts/test-windows.sh"
  fi
fi

stages_verdict test.sh
