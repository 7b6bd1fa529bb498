#!/usr/bin/env bash
# Runs every test program whole, once each, all at the same time. CTest runs one
# test per process, so a test that relies on what an earlier one left behind,
# or that leaves something behind that breaks a later one, passes there and
# fails here. The programs get the environment CTest gives them; each is
# reported with its time as it ends, a failing one with its failed tests and
# its log.
#   scripts/test-whole.sh [BUILD]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=$(cd "${1:-${QUOR_BUILD_DIR:-build}}" && pwd)
LOGS="$BUILD/whole-runs"
mkdir -p "$LOGS"
while IFS= read -r variable; do
  [ -n "$variable" ] && export "${variable?}"
done < "$BUILD/tests/test-environment.txt"

# What one program's run left in the log, for the report.
report() {
  local name=$1 status=$2 ms=$3
  local seconds
  seconds=$(printf '%d.%01d' $((ms / 1000)) $((ms % 1000 / 100)))
  if [ "$status" -eq 0 ]; then
    echo "whole run: $name passed in ${seconds} s"
  else
    echo "whole run: $name FAILED (status $status) in ${seconds} s; log: $LOGS/$name.log"
    grep -E '^\[  FAILED  \] [^ ]+\.[^ ]+' "$LOGS/$name.log" | sort -u || tail -n 20 "$LOGS/$name.log"
  fi
}

names=()
while read -r name program; do
  names+=("$name")
done < "$BUILD/tests/test-programs.txt"
echo "whole run: starting ${#names[@]} test programs at once (${names[*]}); the UI and end-to-end ones take a few minutes; logs in $LOGS/"

while read -r name program; do
  rm -f "$LOGS/$name.result"
  (
    start=$(date +%s%N)
    status=0
    "$program" > "$LOGS/$name.log" 2>&1 || status=$?
    ms=$(( ($(date +%s%N) - start) / 1000000 ))
    echo "$status $ms" > "$LOGS/$name.result"
    # One write per program, so that the reports of programs ending together do not mix.
    text=$(report "$name" "$status" "$ms")
    printf '%s\n' "$text"
  ) &
done < "$BUILD/tests/test-programs.txt"
wait

failed=()
for name in "${names[@]}"; do
  status=1
  [ -f "$LOGS/$name.result" ] && read -r status _ < "$LOGS/$name.result"
  [ "$status" -eq 0 ] || failed+=("$name")
done
if [ ${#failed[@]} -eq 0 ]; then
  echo "whole run: all ${#names[@]} test programs passed"
  exit 0
fi
echo "whole run: ${#failed[@]} of ${#names[@]} test programs failed: ${failed[*]}"
exit 1
