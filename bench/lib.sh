# SPDX-License-Identifier: Apache-2.0
# Shared pieces of the kivsim benchmark scripts, sourced by them: the binaries of a build folder and
# a scratch folder removed on exit, a host made from a preset, the driver calls of one traced run,
# and the median wall time of RUNS runs.
# shellcheck shell=sh
# The functions set variables for the scripts that source this file, which shellcheck cannot see.
# shellcheck disable=SC2034

# Sets BUILD, FERROX, KIVSIM and RUNS from the first argument and the environment, checks that both
# binaries exist, and makes the scratch folder WORK.
bench_setup() {
  BUILD=${1:-build}
  FERROX=$(realpath "$BUILD/ferrox")
  KIVSIM=$(realpath "$BUILD/sim/kivsim")
  RUNS=${RUNS:-30}
  for bin in "$FERROX" "$KIVSIM"; do
    [ -x "$bin" ] || { echo "missing $bin: build first (./dev build)" >&2; exit 1; }
  done
  WORK=$(mktemp -d)
  trap 'rm -rf "$WORK"' EXIT
}

# A host from a kivsim preset in WORK: sets `dir` to its folder and `adapters` to its adapter count.
make_host() {
  dir="$WORK/$(echo "$1" | tr ':' '_')"
  "$KIVSIM" init "$dir" --preset "$1" >/dev/null
  adapters=$("$KIVSIM" show "$dir" | grep -c '^adapter ')
}

# Driver calls of one run of `ferrox ARGS...` on host DIR, counted from kivsim's trace: sets
# `total`, then `opens`, `ioctls` and `closes`.
trace_calls() {
  host=$1
  shift
  trace="$WORK/trace.jsonl"
  rm -f "$trace"
  "$KIVSIM" run "$host" --trace "$trace" -- "$FERROX" "$@" >/dev/null
  counts=$(python3 -c '
import collections, json, sys
c = collections.Counter(json.loads(line)["call"] for line in open(sys.argv[1]) if line.strip())
print(sum(c.values()), c["open"], c["ioctl"], c["close"])' "$trace")
  read -r total opens ioctls closes <<EOF
$counts
EOF
}

# Median wall time in milliseconds, with DIGITS decimals, of RUNS runs of `ferrox ARGS...` on host
# DIR, each measured by /usr/bin/time (10 ms steps).
time_median_ms() {
  digits=$1 host=$2
  shift 2
  i=0
  : >"$WORK/times"
  while [ $i -lt "$RUNS" ]; do
    /usr/bin/time -f %e -a -o "$WORK/times" "$KIVSIM" run "$host" -- "$FERROX" "$@" >/dev/null
    i=$((i + 1))
  done
  python3 -c 'import sys, statistics; v=[float(x) for x in open(sys.argv[2]) if x.strip()]; print("%.*f" % (int(sys.argv[1]), statistics.median(v) * 1000))' \
    "$digits" "$WORK/times"
}

# The same with hyperfine (3 warm-up runs, no shell), one decimal.
hyperfine_median_ms() {
  host=$1
  shift
  hyperfine --runs "$RUNS" --warmup 3 --export-json "$WORK/h.json" -N \
    "$KIVSIM run $host -- $FERROX $*" >/dev/null 2>&1
  python3 -c 'import json,sys; print("%.1f" % (json.load(open(sys.argv[1]))["results"][0]["median"] * 1000))' "$WORK/h.json"
}
