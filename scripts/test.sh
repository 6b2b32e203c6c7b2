#!/usr/bin/env bash
# The whole test run: installs what is missing, builds, runs the C++ units and the pytest
# suite, then the fuzz smoke run, the sanitizer run and the Windows build under wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export BUILD_DIR=${BUILD_DIR:-$root/build}

"$root/scripts/build.sh"

echo "== C++ units"
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(nproc)"

echo "== Python suite"
cd "$root"
TAVRIX_BUILD_DIR="$BUILD_DIR" /usr/bin/python3 -m pytest -q tests "$@"

# TAVRIX_QUICK=1 stops here (for iterating); CI and a plain run go on.
if [ "${TAVRIX_QUICK:-0}" != 1 ]; then
  echo "== Fuzz smoke run"
  "$root/scripts/fuzz.sh"
  echo "== Sanitizer run"
  "$root/scripts/sanitize.sh"
  echo "== Windows build, its units under wine"
  "$root/scripts/test-windows.sh"
fi
