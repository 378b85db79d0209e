#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# roundtrip.sh DIR FLASH: a fresh host whose flash is first erased, then loaded with FLASH (a
# complete-flash upload of adapter 0 of DIR), holds every region of DIR's adapter 0 byte for byte.
set -euo pipefail
dir=$1 flash=$2 fresh=$WORK/fresh
"$KIVSIM" init "$fresh" --preset single
"$KIVSIM" region "$fresh" 0 complete --erase
"$KIVSIM" region "$fresh" 0 complete --load "$flash"
for region in mpb boot firmware backup complete; do
  "$KIVSIM" region "$dir" 0 "$region" --save "$WORK/$region.source"
  "$KIVSIM" region "$fresh" 0 "$region" --save "$WORK/$region.fresh"
  [ -s "$WORK/$region.source" ] || { echo "$region: empty on the source"; exit 1; }
  cmp "$WORK/$region.source" "$WORK/$region.fresh" || { echo "$region differs"; exit 1; }
done
