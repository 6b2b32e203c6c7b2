#!/usr/bin/env bash
# The sample terminal as a server: serves every module process that connects on
# $TAVRIX_PIPE_DIR (the module's default, /tmp, when unset or empty), whatever interpreter
# it runs, until Ctrl-C or SIGTERM; then it ends their pipes and removes its sockets. It
# builds nothing, and runs in Debian's /usr/bin/python3 (with python3-protobuf). A second
# one on the same folder refuses to start. On first use it writes the message classes
# protoc makes from tests/proto into tests/terminal/generated/, or, where it cannot write
# there, into the user's cache ($XDG_CACHE_HOME/tavrix_native/, ~/.cache/tavrix_native/
# when that is unset); where it can write neither, it says so in one line and ends.
#   bash scripts/sample-terminal.sh                      serves /tmp
#   TAVRIX_PIPE_DIR=DIR bash scripts/sample-terminal.sh  serves DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
pipe_dir=${TAVRIX_PIPE_DIR:-/tmp}
# A relative folder is the module's relative to where it runs: here, where this started.
case $pipe_dir in /*) ;; *) pipe_dir=$PWD/$pipe_dir ;; esac
cd "$root/tests"
# exec: Ctrl-C and SIGTERM reach the server itself. -E: it reads none of the user's PYTHON*
# variables, which are the scripts' interpreter's.
exec /usr/bin/python3 -E -m terminal.sample_server --serve "$pipe_dir"
