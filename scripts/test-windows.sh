#!/usr/bin/env bash
# The Windows build and its tests: cross-builds the module (build-windows/tavrix_native.pyd)
# and every C++ unit with mingw-w64, then runs the units, a load of the .pyd against a
# stand-in python39.dll and a check of its export and import tables under wine64, through
# ctest. Installs what is missing (the cross compiler and wine64 among it) and fetches
# CPython 3.9's Windows headers into the build folder on first use.
#   BUILD_WINDOWS_DIR  the build folder (default build-windows)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_WINDOWS_DIR:-$root/build-windows}
build_type=${BUILD_TYPE:-RelWithDebInfo}

"$root/scripts/install-deps.sh" g++-mingw-w64-x86-64-posix wine64 googletest
"$root/scripts/fetch-python-headers.sh" "$build/python39"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DTAVRIX_PYTHON_HEADERS="$build/python39" ${CMAKE_ARGS:-}
cmake --build "$build" -j "$(nproc)"

# The run's own wine prefix, made afresh: its server is started once here, kept while
# the tests come and go, and stopped at the end, whatever the outcome.
wine_dir=$(dirname "$(dpkg -L wine64 | grep -m1 '/wine64$')")
export WINEPREFIX="$build/wine-prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
stop_wine() {
  timeout 60 "$wine_dir/wineserver" -k >/dev/null 2>&1 || true
  timeout 60 "$wine_dir/wineserver" -w >/dev/null 2>&1 || true
}
stop_wine  # a server an interrupted run left on this prefix would keep writing into it
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
trap stop_wine EXIT
echo "== wine prefix $WINEPREFIX"
timeout 60 "$wine_dir/wineserver" -p
timeout 300 "$wine_dir/wine64" wineboot --init >/dev/null 2>&1

echo "== Windows units and module checks (under wine)"
# ctest lists the units that did not run after its summary: the summary is repeated last.
# Each unit is a wine process of its own, and now and then one dies as wine starts it,
# before the unit's first line (seen: a failure in 0.09 s with no output, passing alone):
# a unit gets a second start, and one that fails twice fails the run.
status=0
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 300 --repeat until-pass:2 \
  | tee "$build/ctest.log" \
  || status=$?
grep -E '^[0-9]+% tests passed' "$build/ctest.log" | tail -n 1 || true
exit "$status"
