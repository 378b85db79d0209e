#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Whole-process figures of "ferrox -f" with a 1 MiB firmware image against kivsim's `single` host:
# wall time (hyperfine, each run on a fresh host), peak resident memory (/usr/bin/time, of the
# ferrox process, which carries the simulated host through the preload library) over RUNS runs,
# and the driver calls of one traced run, by kind.
#   bench/fwflash.sh [BUILD_DIR] [RUNS]      (defaults: build, 10)
set -euo pipefail
build=${1:-build}
runs=${2:-10}
kivsim=$build/sim/kivsim
ferrox=$build/ferrox
if [ ! -x "$kivsim" ] || [ ! -x "$ferrox" ]; then
  echo "fwflash.sh: build $build first (ferrox and kivsim)" >&2
  exit 2
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A 1 MiB image: the default chain after a main image grown to fill the rest.
"$kivsim" image firmware -o "$work/probe.bin"
probe=$(stat -c %s "$work/probe.bin")
main=$((0xC0000 + 1048576 - probe))
"$kivsim" image firmware --main-size "$main" -o "$work/fw.bin"
size=$(stat -c %s "$work/fw.bin")
[ "$size" -eq 1048576 ] || { echo "fwflash.sh: image is $size bytes, not 1 MiB" >&2; exit 1; }

fresh="rm -rf $work/host && $kivsim init $work/host --preset single >/dev/null"
hyperfine --runs "$runs" --prepare "$fresh" --export-json "$work/wall.json" --style none \
  "$kivsim run $work/host -- $ferrox -f $work/fw.bin" >/dev/null
for _ in $(seq "$runs"); do
  bash -c "$fresh"
  /usr/bin/time -f "%M" -a -o "$work/rss" "$kivsim" run "$work/host" -- "$ferrox" -f "$work/fw.bin" >/dev/null
done

rm -rf "$work/host"
"$kivsim" init "$work/host" --preset single >/dev/null
"$kivsim" run "$work/host" --trace "$work/trace" -- "$ferrox" -f "$work/fw.bin" >/dev/null

python3 - "$work/wall.json" "$work/trace" "$size" "$work/rss" <<'PY'
import json, statistics, sys
wall = json.load(open(sys.argv[1]))["results"][0]["times"]
rss = [int(line) for line in open(sys.argv[4]) if line.strip()]
size = int(sys.argv[3])
print(f"image: {size} bytes; runs: {len(wall)}")
print(f"wall time: median {statistics.median(wall) * 1000:.1f} ms (min {min(wall) * 1000:.1f}, max {max(wall) * 1000:.1f})")
print(f"peak RSS: median {statistics.median(rss) / 1024:.1f} MiB (max {max(rss) / 1024:.1f}); "
      f"goal under {(4 * size + 8 * 1048576) / 1048576:.0f} MiB")
names = {"0x03": "IOC facts", "0x09": "firmware download", "0x12": "firmware upload",
         "0x17": "toolbox clean", "0x04": "configuration"}
counts, uploads = {}, {}
for line in open(sys.argv[2]):
    r = json.loads(line)
    if r["call"] != "ioctl":
        continue
    if r["request"] == "0xC05C4C11":
        key = "adapter information (discovery)"
    elif r["request"] == "0xC00C4C18":
        key = "hard reset"
    else:
        key = names.get(r["function"], "function " + r["function"])
        if r["function"] == "0x12":
            kind = "size query" if r["data_in_length"] == 0 else "piece"
            itype = r["message"][0:2]
            uploads[(itype, kind)] = uploads.get((itype, kind), 0) + 1
    counts[key] = counts.get(key, 0) + 1
print("driver calls (ioctl):", sum(counts.values()))
for key, n in counts.items():
    print(f"  {key}: {n}")
for (itype, kind), n in sorted(uploads.items()):
    print(f"    upload type 0x{itype}: {n} {kind}{'s' if n > 1 else ''}")
PY
