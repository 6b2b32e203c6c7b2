#!/usr/bin/env bash
# Configures and builds the module and the C++ test units into $BUILD_DIR (default: build);
# BUILD_TARGETS names the targets to build instead of all of them (e.g. tavrix_native).
# The configure step runs every time, with the same options each time (cheap when nothing
# changed), so a changed BUILD_TYPE or CMAKE_ARGS always reaches the build tree. The
# project's options are given at their defaults first: one dropped from CMAKE_ARGS goes
# back to its default instead of staying as an earlier run left it in the cache.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
build_type=${BUILD_TYPE:-RelWithDebInfo}

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" \
  -DPython3_EXECUTABLE=/usr/bin/python3 -DTAVRIX_SANITIZE=OFF -DTAVRIX_TSAN=OFF -DTAVRIX_FUZZ=OFF ${CMAKE_ARGS:-}
cmake --build "$build" -j "$(nproc)" ${BUILD_TARGETS:+--target $BUILD_TARGETS}
