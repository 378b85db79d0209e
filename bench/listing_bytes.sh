#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# What a listing costs each adapter under kivsim: for `ferrox -listall` and for start-up alone
# (`ferrox -o -c 0`: banner, library start, discovery with its boot-services version read,
# selection), on the single and fleet:16 hosts, the flash bytes uploaded per adapter and the
# controller commands per adapter, both counted from kivsim's trace of one run, and the median
# wall time of RUNS whole-process runs (hyperfine, or /usr/bin/time when it is missing).
#
# usage: bench/listing_bytes.sh [BUILD_DIR]      (default: build; needs BUILD_DIR/ferrox and BUILD_DIR/sim/kivsim)
#        RUNS=N to change the number of timed runs (default 30)
set -eu

. "$(dirname "$0")/lib.sh"
bench_setup "${1:-build}"

# Upload bytes and controller commands of the trace in `trace`, per adapter of the host: sets
# `bytes_per` and `commands_per`.
trace_transfer() {
  # shellcheck disable=SC2046 # the two numbers printed are meant to be split into $1 and $2
  set -- $(python3 -c '
import json, sys
commands = uploaded = 0
for line in open(sys.argv[1]):
    r = json.loads(line) if line.strip() else {}
    if r.get("call") != "ioctl" or r.get("request") != "0xC0484C14":
        continue
    commands += 1
    if r.get("function") == "0x12":
        m = r.get("message", "")
        uploaded += int.from_bytes(bytes.fromhex(m[64:72]), "little")
n = int(sys.argv[2])
print(uploaded // n, "%.1f" % (commands / n))' "$trace" "$adapters")
  bytes_per=$1 commands_per=$2
}

printf '%-10s %-10s %9s %15s %18s %9s\n' command host adapters bytes_per_adapter commands_per_adapter median_ms
for preset in single fleet:16; do
  make_host "$preset"
  for args in "-listall" "-o -c 0"; do
    # shellcheck disable=SC2086 # $args holds the options of one run, split on purpose
    trace_calls "$dir" $args
    trace_transfer
    # shellcheck disable=SC2086 # as above
    if command -v hyperfine >/dev/null 2>&1; then
      median=$(hyperfine_median_ms "$dir" $args)
    else
      median=$(time_median_ms 1 "$dir" $args)
    fi
    name=$([ "$args" = "-listall" ] && echo -listall || echo start-up)
    printf '%-10s %-10s %9s %15s %18s %9s\n' "$name" "$preset" "$adapters" "$bytes_per" "$commands_per" "$median"
  done
done
