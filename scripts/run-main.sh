#!/usr/bin/env bash
# The module's main job: build it and import it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export BUILD_DIR=${BUILD_DIR:-$root/build}
"$root/scripts/build.sh"
PYTHONPATH="$BUILD_DIR" /usr/bin/python3 -c 'import tavrix_native; print("imported", tavrix_native.__name__)'
