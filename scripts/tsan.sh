#!/usr/bin/env bash
# The C++ units once more against a ThreadSanitizer build of their own (build-tsan): the
# link's threads, run times and locks as they really run. Every unit but the one that
# lowers the address-space limit runs (ThreadSanitizer maps far more than the limit it
# sets allows). A report of a race fails its unit: halt_on_error ends it with the report.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export BUILD_DIR=${TSAN_BUILD_DIR:-$root/build-tsan}
BUILD_TARGETS=tavrix_units CMAKE_ARGS="-DTAVRIX_TSAN=ON" "$root/scripts/build.sh"

echo "== C++ units (ThreadSanitizer)"
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 history_size=4"
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(nproc)" \
  -E '^FrameReader\.AFrameTooLargeToAllocateGoesOutAsItsHeadAndTheStreamStaysAligned$'
