#!/usr/bin/env bash
# How long packaging a site takes on a built tree (median of 7 runs of ./dev pack).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
OUT="$(mktemp -d)"
trap 'rm -rf "$OUT"' EXIT
for i in 1 2 3 4 5 6 7; do
  start=$(date +%s%N)
  "$ROOT/dev" pack --config "$ROOT/config/tarn.json" --out "$OUT" >/dev/null
  end=$(date +%s%N)
  echo $(( (end - start) / 1000000 ))
done | sort -n | sed -n 4p | xargs printf 'pack: median %s ms\n'
