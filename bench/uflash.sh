#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Whole-process figures of "ferrox -o -uflash FILE" (kivsim's 4 MiB complete flash) on the
# `single` host: median wall time over RUNS runs (hyperfine), peak resident memory of the ferrox
# process (which carries the simulated host through the preload library), and the driver calls of
# one traced run by kind, with the goal of one size query and 64 pieces beyond discovery.
#   bench/uflash.sh [BUILD_DIR]      (RUNS from the environment, default 30)
set -euo pipefail
. "$(dirname "$0")/lib.sh"
bench_setup "${1:-build}"
make_host single
out="$WORK/flash.bin"

wall=$(hyperfine_median_ms "$dir" -o -uflash "$out")
: >"$WORK/rss"
i=0
while [ $i -lt "$RUNS" ]; do
  /usr/bin/time -f %M -a -o "$WORK/rss" "$KIVSIM" run "$dir" -- "$FERROX" -o -uflash "$out" >/dev/null
  i=$((i + 1))
done
size=$(stat -c %s "$out")

trace_calls "$dir" -o -uflash "$out"
python3 - "$WORK/rss" "$size" "$trace" "$wall" "$RUNS" <<'PY'
import collections, json, statistics, sys
rss = [int(line) for line in open(sys.argv[1]) if line.strip()]
size, runs = int(sys.argv[2]), sys.argv[5]
print(f"complete flash: {size} bytes; runs: {runs}")
print(f"wall time: median {sys.argv[4]} ms")
print(f"peak RSS: median {statistics.median(rss) / 1024:.1f} MiB (max {max(rss) / 1024:.1f}); "
      f"goal under {(2 * size + 8 * 1048576) / 1048576:.0f} MiB")
calls = collections.Counter()
for line in open(sys.argv[3]):
    r = json.loads(line)
    if r["call"] != "ioctl":
        calls[r["call"]] += 1
        continue
    if r["request"] == "0xC05C4C11":
        calls["adapter information (discovery)"] += 1
    elif r["request"] == "0xC00C4C18":
        calls["hard reset"] += 1
    elif r["function"] == "0x12":
        kind = "size query" if r["data_in_length"] == 0 else "piece"
        calls[f"upload type 0x{r['message'][0:2]} {kind}"] += 1
    else:
        calls[f"function {r['function']}"] += 1
print("driver calls:", sum(calls.values()))
for key, n in sorted(calls.items()):
    print(f"  {key}: {n}")
PY
