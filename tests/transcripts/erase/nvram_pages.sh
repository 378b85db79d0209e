#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# NVRAM copies of BIOS page 3 and manufacturing page 5 of adapter 0 around a clean:
#   nvram_pages.sh change DIR    each NVRAM copy gets its last byte changed (current and default stay)
#   nvram_pages.sh cleaned DIR   BIOS page 3's NVRAM copy is its default again, manufacturing page 5's
#                                is still the changed one, and both current copies are the defaults
set -euo pipefail
what=$1 dir=$2
save() { "$KIVSIM" page "$dir" 0 "$1" --copy "$2" --save "$WORK/$1.$2"; }
for page in bios3 man5; do
  save "$page" default
  case $what in
    change)
      python3 -c 'import sys; b = bytearray(open(sys.argv[1], "rb").read()); b[-1] ^= 0x5A; open(sys.argv[2], "wb").write(b)' \
        "$WORK/$page.default" "$WORK/$page.changed"
      "$KIVSIM" page "$dir" 0 "$page" --copy nvram --load "$WORK/$page.changed"
      ;;
    cleaned)
      save "$page" nvram
      save "$page" current
      cmp "$WORK/$page.current" "$WORK/$page.default" || { echo "$page: current copy changed"; exit 1; }
      if [ "$page" = man5 ]; then
        cmp "$WORK/man5.nvram" "$WORK/man5.changed" || { echo "man5: NVRAM copy was cleaned"; exit 1; }
      else
        cmp "$WORK/$page.nvram" "$WORK/$page.default" || { echo "$page: NVRAM copy not cleaned"; exit 1; }
      fi
      ;;
  esac
done
