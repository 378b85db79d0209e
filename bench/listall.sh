#!/bin/sh
# Whole-process cost of `ferrox -listall` under kivsim: hosts of 1, 4 and 16 adapters (fleet:16 is
# the reported figure). Per host: the median wall time of RUNS runs (/usr/bin/time, 10 ms steps)
# and the driver calls of one traced run (total, opens, ioctls, closes), with the ioctls each adapter
# added since the previous host costs: constant when the cost grows linearly with the adapters.
#
# usage: bench/listall.sh [BUILD_DIR]      (default: build; needs BUILD_DIR/ferrox and BUILD_DIR/sim/kivsim)
#        RUNS=N to change the number of timed runs (default 30)
set -eu

BUILD=${1:-build}
FERROX=$(realpath "$BUILD/ferrox")
KIVSIM=$(realpath "$BUILD/sim/kivsim")
RUNS=${RUNS:-30}
PRESETS="single fleet:4 fleet:16"

for bin in "$FERROX" "$KIVSIM"; do
  [ -x "$bin" ] || { echo "missing $bin: build first (./dev build)" >&2; exit 1; }
done

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

median_ms() {
  python3 -c 'import sys, statistics; v=[float(x) for x in sys.stdin if x.strip()]; print("%.0f" % (statistics.median(v) * 1000))'
}

count_calls() {
  python3 -c '
import collections, json, sys
c = collections.Counter(json.loads(line)["call"] for line in open(sys.argv[1]) if line.strip())
print(sum(c.values()), c["open"], c["ioctl"], c["close"])' "$1"
}

printf '%-10s %9s %9s %6s %6s %6s %6s %s\n' host adapters median_ms calls opens ioctls closes ioctls_per_added_adapter
prev_adapters=0 prev_ioctls=0
for preset in $PRESETS; do
  dir="$WORK/$(echo "$preset" | tr ':' '_')"
  "$KIVSIM" init "$dir" --preset "$preset" >/dev/null
  adapters=$("$KIVSIM" show "$dir" | grep -c '^adapter ')

  trace="$WORK/trace.jsonl"
  rm -f "$trace"
  "$KIVSIM" run "$dir" --trace "$trace" -- "$FERROX" -listall >/dev/null
  set -- $(count_calls "$trace")
  total=$1 opens=$2 ioctls=$3 closes=$4

  i=0
  : >"$WORK/times"
  while [ $i -lt "$RUNS" ]; do
    /usr/bin/time -f %e -a -o "$WORK/times" "$KIVSIM" run "$dir" -- "$FERROX" -listall >/dev/null
    i=$((i + 1))
  done
  median=$(median_ms <"$WORK/times")
  per=$(python3 -c "print('-' if $prev_adapters == 0 else '%.1f' % (($ioctls - $prev_ioctls) / ($adapters - $prev_adapters)))")
  prev_adapters=$adapters prev_ioctls=$ioctls
  printf '%-10s %9s %9s %6s %6s %6s %6s %s\n' "$preset" "$adapters" "$median" "$total" "$opens" "$ioctls" "$closes" "$per"
done
