#!/usr/bin/env bash
# The whole suite once more against an AddressSanitizer + UndefinedBehaviorSanitizer build:
# the C++ units with leak detection, the Python suite with the sanitizer runtime preloaded
# into the interpreter (PYTHONMALLOC=malloc so ASan sees every allocation). Both stages run
# even when the first failed (but neither without a build); the last line is the verdict
# over them, and the exit status is non-zero when any failed.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export BUILD_DIR=${ASAN_BUILD_DIR:-$root/build-asan}

. "$root/scripts/stages.sh"

sanitized_units() {
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(nproc)"
}

# CPython itself leaks by design at exit, so leak detection is left to the C++ units.
sanitized_python_suite() {
  cd "$root" && ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 \
    LD_PRELOAD="$(g++ -print-file-name=libasan.so) $(g++ -print-file-name=libstdc++.so)" \
    PYTHONMALLOC=malloc TAVRIX_BUILD_DIR="$BUILD_DIR" TAVRIX_SANITIZED=1 \
    /usr/bin/python3 -m pytest -q -rs -p no:cacheprovider tests "$@"
}

export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
stage "sanitized build" env BUILD_TYPE=Debug CMAKE_ARGS="-DTAVRIX_SANITIZE=ON" "$root/scripts/build.sh"
if [ "$failed" -ne 0 ]; then
  verdicts+=("the other stages not run")
else
  stage "C++ units (sanitized)" sanitized_units
  stage "Python suite (sanitized)" sanitized_python_suite "$@"
fi

stages_verdict sanitize.sh
