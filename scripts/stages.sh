# Stages of a test script (sourced by test.sh and sanitize.sh): every stage runs even when
# one before it failed, its verdict is kept, and the last line is the verdict over all.
#   stage NAME COMMAND...   runs one stage and keeps its verdict
#   stages_verdict SCRIPT   prints the verdict line; non-zero when any stage failed

verdicts=()
failed=0

stage() {
  local name=$1
  shift
  echo "== $name"
  if "$@"; then
    verdicts+=("$name passed")
  else
    verdicts+=("$name FAILED")
    failed=$((failed + 1))
  fi
}

stages_verdict() {
  local summary
  summary=$(printf '%s, ' "${verdicts[@]}")
  summary=${summary%, }
  if [ "$failed" -eq 0 ]; then
    echo "$1: $summary: all stages passed"
  else
    echo "$1: $summary: $failed stage(s) FAILED"
    return 1
  fi
}
