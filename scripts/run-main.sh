#!/usr/bin/env bash
# The module's main job: build it, start the test terminal with its scripted market data
# (tests/terminal/sample_answers.py) and run the sample script examples/market_data.py
# against it, showing what the sample prints.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export BUILD_DIR=${BUILD_DIR:-$root/build}
"$root/scripts/build.sh"
echo "== examples/market_data.py against the test terminal"
cd "$root"
PYTHONPATH="$root/tests" TAVRIX_BUILD_DIR="$BUILD_DIR" \
  /usr/bin/python3 -m terminal.sample_answers "$root/examples/market_data.py"
