#!/usr/bin/env bash
# The module's main job: build the module, start the sample terminal (the test terminal
# with the answers of tests/terminal/sample_answers.py) and run an example against it, to
# its end however long it takes.
#   scripts/run-main.sh              examples/market_data.py
#   scripts/run-main.sh orders       an example by name: examples/orders.py
#   scripts/run-main.sh PATH         any script
# The script runs in Debian's /usr/bin/python3 with the module of $BUILD_DIR (build/), or,
# with PYTHON set (PYTHON=~/tvx-env/bin/python), in that interpreter with the module it has
# installed; nothing is built then. The sample terminal itself always runs in Debian's.
# The script runs in the folder run-main is started from, so a file it writes under a
# relative name lands there; a relative script path or PYTHON is taken from there too.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export BUILD_DIR=${BUILD_DIR:-$root/build}
example=${1:-market_data}

if [ -f "$example" ]; then
  script=$(cd "$(dirname "$example")" && pwd)/$(basename "$example")
elif [ -f "$root/examples/${example%.py}.py" ]; then
  script=$root/examples/${example%.py}.py
else
  names=$(cd "$root/examples" && ls *.py | sed 's/\.py$//' | tr '\n' ' ')
  echo "run-main: no example named '$example'; the examples are: $names" >&2
  exit 2
fi
shown=${script#"$root"/}

runner=()
if [ -n "${PYTHON:-}" ]; then
  # A path to the interpreter is taken from here, as the script's is; a bare name is
  # looked up on PATH.
  case $PYTHON in */*) PYTHON=$(cd "$(dirname "$PYTHON")" && pwd)/$(basename "$PYTHON") ;; esac
  runner=(--python "$PYTHON")
  echo "== $shown against the sample terminal, run by $PYTHON"
else
  # Only the module: the units, tools and benches are the test run's. A tree already
  # configured is only brought up to date (its build runs CMake again by itself when a
  # CMakeLists.txt changed); a new one is configured by the build script.
  if [ -f "$BUILD_DIR/CMakeCache.txt" ] && [ -f "$BUILD_DIR/build.ninja" ]; then
    cmake --build "$BUILD_DIR" --target tavrix_native
  else
    BUILD_TARGETS=tavrix_native "$root/scripts/build.sh"
  fi
  echo "== $shown against the sample terminal"
fi
# -E: the terminal's interpreter reads none of the user's PYTHON* variables (a PYTHONPATH
# meant for the script's interpreter); the script gets them as they are. The terminal runs
# from tests/, where its package is; the script, from here.
status=0
here=$PWD
(cd "$root/tests" && TAVRIX_BUILD_DIR="$BUILD_DIR" exec /usr/bin/python3 -E -m terminal.sample_server \
  "${runner[@]}" --cwd "$here" "$script") || status=$?
if [ "$status" -eq 0 ]; then
  echo "run-main: $shown ran to its end against the sample terminal: OK"
else
  echo "run-main: $shown FAILED against the sample terminal (exit status $status)"
  exit "$status"
fi
