#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# What showing its text costs `ferrox -listall` under kivsim on a host of 64 adapters (fleet:64),
# with standard output a file (/dev/null) and a pipe (`| cat >/dev/null`): the median wall time of
# RUNS runs (hyperfine with 3 warm-up runs when it is installed, else /usr/bin/time in 10 ms
# steps) and the write calls that reach standard output in one run (strace, when installed). Run it
# on two builds to compare them.
#
# usage: bench/stdout.sh [BUILD_DIR]      (default: build; needs BUILD_DIR/ferrox and BUILD_DIR/sim/kivsim)
#        RUNS=N to change the number of timed runs (default 30)
set -eu

. "$(dirname "$0")/lib.sh"
bench_setup "${1:-build}"
make_host fleet:64

# The shell command of one run with standard output the given redirection or pipe.
run_command() { echo "$KIVSIM run $dir -- $FERROX -listall $1"; }

median_ms() {
  if command -v hyperfine >/dev/null 2>&1; then
    hyperfine --runs "$RUNS" --warmup 3 --export-json "$WORK/h.json" "$(run_command "$1")" >/dev/null 2>&1
    python3 -c 'import json,sys; print("%.1f" % (json.load(open(sys.argv[1]))["results"][0]["median"] * 1000))' "$WORK/h.json"
    return
  fi
  i=0
  : >"$WORK/times"
  while [ $i -lt "$RUNS" ]; do
    /usr/bin/time -f %e -a -o "$WORK/times" sh -c "$(run_command "$1")"
    i=$((i + 1))
  done
  python3 -c 'import sys, statistics; print("%.0f" % (statistics.median(float(x) for x in open(sys.argv[1]) if x.strip()) * 1000))' "$WORK/times"
}

# write(1, ...) calls of the ferrox process of one run (not those of kivsim or of cat).
stdout_writes() {
  command -v strace >/dev/null 2>&1 || { echo -; return; }
  strace -f -e trace=execve,write -o "$WORK/strace" sh -c "$(run_command "$1")" 2>/dev/null
  python3 -c '
import re, sys
lines = open(sys.argv[1]).read().splitlines()
pids = {l.split()[0] for l in lines if re.search(r"execve\(\"%s\"" % re.escape(sys.argv[2]), l)}
print(sum(1 for l in lines if l.split()[0] in pids and " write(1, " in l))' "$WORK/strace" "$FERROX"
}

printf '%-8s %9s %9s %13s\n' stdout adapters median_ms stdout_writes
for out in file pipe; do
  if [ $out = file ]; then redirect='>/dev/null'; else redirect='| cat >/dev/null'; fi
  printf '%-8s %9s %9s %13s\n' $out "$adapters" "$(median_ms "$redirect")" "$(stdout_writes "$redirect")"
done
