#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Flash regions of adapter 0 around one ferrox run:
#   regions.sh save DIR    saves firmware, boot, backup and mpb into $WORK/<region>.before
#   regions.sh same DIR    they are still byte for byte what was saved
set -euo pipefail
what=$1 dir=$2
for region in firmware boot backup mpb; do
  case $what in
    save) "$KIVSIM" region "$dir" 0 "$region" --save "$WORK/$region.before" ;;
    same)
      "$KIVSIM" region "$dir" 0 "$region" --save "$WORK/$region.after"
      cmp "$WORK/$region.before" "$WORK/$region.after" || { echo "$region changed"; exit 1; }
      ;;
  esac
done
