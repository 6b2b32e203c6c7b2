#!/usr/bin/env bash
# Runs the command given on a pseudo-terminal of script(1) and exits with its status:
# wine gives a process a console only when it starts on a terminal.
set -euo pipefail
command=$(printf '%q ' "$@")
exec script -qec "$command" /dev/null </dev/null
