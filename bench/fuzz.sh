#!/usr/bin/env bash
# Fuzzes one target for a while: bench/fuzz.sh TARGET MINUTES [LIBFUZZER OPTIONS...]
# New inputs go to a work corpus in the build tree (seeded from fuzz/corpus/TARGET); a crash, leak
# or time-out leaves its input there too. Worth keeping: minimise it into fuzz/corpus/TARGET.
# Prints executions per second and the coverage (edges) reached.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${TARN_BUILD_DIR:-$ROOT/build}/fuzz"
TARGET="${1:?usage: bench/fuzz.sh TARGET MINUTES}"
MINUTES="${2:?usage: bench/fuzz.sh TARGET MINUTES}"
shift 2
"$ROOT/fuzz/replay" "$BUILD" "$TARGET" >/dev/null
work="$BUILD/campaigns/$TARGET"
mkdir -p "$work/corpus" "$work/found"
cp -n "$ROOT/fuzz/corpus/$TARGET"/* "$work/corpus/" 2>/dev/null || true
cd "$work/found"
set +e
"$BUILD/$TARGET" -max_total_time=$((MINUTES * 60)) -timeout=10 -max_len=65536 -print_final_stats=1 \
  "$@" "$work/corpus" >"$work/log" 2>&1
result=$?
set -e
grep -E "^#[0-9]+[[:space:]]+DONE" "$work/log" | tail -1 | sed "s/^/$TARGET: /"
grep -E "^stat::(number_of_executed_units|average_exec_per_sec)" "$work/log" | sed "s/^/$TARGET: /"
if [ $result -ne 0 ]; then
  echo "$TARGET: the fuzzer stopped with status $result; see $work/log and $work/found"
  exit $result
fi
