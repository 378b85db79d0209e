#!/bin/sh
# Whole-process start-up cost: `ferrox -o -c 0` (banner, library start, discovery, the adapter list,
# selection of adapter 0) under kivsim against hosts of 1, 16 and 64 adapters. Prints, per host,
# the median wall time (hyperfine, or /usr/bin/time when hyperfine is missing) and the driver calls
# the run makes, counted from kivsim's trace.
#
# usage: bench/startup.sh [BUILD_DIR]      (default: build; needs BUILD_DIR/ferrox and BUILD_DIR/sim/kivsim)
#        RUNS=N to change the number of timed runs (default 30)
set -eu

BUILD=${1:-build}
FERROX=$(realpath "$BUILD/ferrox")
KIVSIM=$(realpath "$BUILD/sim/kivsim")
RUNS=${RUNS:-30}
PRESETS="single fleet:16 fleet:64"

for bin in "$FERROX" "$KIVSIM"; do
  [ -x "$bin" ] || { echo "missing $bin: build first (./dev build)" >&2; exit 1; }
done

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# Median of the wall times (seconds, one a line) on standard input, in milliseconds.
median_ms() {
  python3 -c 'import sys, statistics; v=[float(x) for x in sys.stdin if x.strip()]; print("%.1f" % (statistics.median(v) * 1000))'
}

# Driver calls of one traced run: total, then opens, ioctls and closes.
count_calls() {
  python3 -c '
import collections, json, sys
c = collections.Counter(json.loads(line)["call"] for line in open(sys.argv[1]) if line.strip())
print(sum(c.values()), c["open"], c["ioctl"], c["close"])' "$1"
}

printf '%-10s %9s %8s %6s %6s %6s %s\n' host adapters median_ms calls opens ioctls closes
for preset in $PRESETS; do
  dir="$WORK/$(echo "$preset" | tr ':' '_')"
  "$KIVSIM" init "$dir" --preset "$preset" >/dev/null
  adapters=$("$KIVSIM" show "$dir" --json | python3 -c 'import json,sys; d=json.load(sys.stdin); print(len(d["adapters"]) if isinstance(d, dict) else len(d))')

  trace="$WORK/trace.jsonl"
  rm -f "$trace"
  "$KIVSIM" run "$dir" --trace "$trace" -- "$FERROX" -o -c 0 >/dev/null
  set -- $(count_calls "$trace")
  total=$1 opens=$2 ioctls=$3 closes=$4

  if command -v hyperfine >/dev/null 2>&1; then
    hyperfine --runs "$RUNS" --warmup 3 --export-json "$WORK/h.json" -N \
      "$KIVSIM run $dir -- $FERROX -o -c 0" >/dev/null 2>&1
    median=$(python3 -c 'import json,sys; print("%.1f" % (json.load(open(sys.argv[1]))["results"][0]["median"] * 1000))' "$WORK/h.json")
  else
    i=0
    : >"$WORK/times"
    while [ $i -lt "$RUNS" ]; do
      /usr/bin/time -f %e -a -o "$WORK/times" "$KIVSIM" run "$dir" -- "$FERROX" -o -c 0 >/dev/null
      i=$((i + 1))
    done
    median=$(median_ms <"$WORK/times")
  fi
  printf '%-10s %9s %8s %6s %6s %6s %s\n' "$preset" "$adapters" "$median" "$total" "$opens" "$ioctls" "$closes"
done
