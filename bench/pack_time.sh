#!/usr/bin/env bash
# How long packaging a site takes on a built tree (median of 7 runs of ./dev pack), how large the
# packaged program is, and how long the Debian package takes (median of 3).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
OUT="$(mktemp -d)"
trap 'rm -rf "$OUT"' EXIT
median() { sort -n | sed -n "$1p"; }
for i in 1 2 3 4 5 6 7; do
  start=$(date +%s%N)
  "$ROOT/dev" pack --config "$ROOT/config/tarn.json" --out "$OUT/folder" >/dev/null
  end=$(date +%s%N)
  echo $(( (end - start) / 1000000 ))
done | median 4 | xargs printf 'pack: median %s ms\n'
program="$OUT/folder/$(/usr/bin/python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["mainBinaryName"])' \
  "$ROOT/config/veld.conf.json")"
printf 'packaged program: %s bytes (%s MiB)\n' "$(stat -c %s "$program")" \
  "$(awk -v s="$(stat -c %s "$program")" 'BEGIN { printf "%.2f", s / 1048576 }')"
for i in 1 2 3; do
  start=$(date +%s%N)
  "$ROOT/dev" pack --config "$ROOT/config/tarn.json" --deb --out "$OUT/deb" >/dev/null
  end=$(date +%s%N)
  echo $(( (end - start) / 1000000 ))
done | median 2 | xargs printf 'pack --deb: median %s ms\n'
