#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Checks a boot-services region saved after a flash against the pieces it must be made of.

usage: region_check.py REGION PIECE...
  PIECE = FILE:OFFSET:LENGTH[:rom[:DEVICE_ID]]   (numbers in decimal or 0x-hex)

The region must be exactly the pieces back to back. An application piece must equal its source
bytes. A ROM piece must equal its source except for three places: its Indicator byte (PCI data
structure + 21), which must be 0x80 on the last ROM piece and 0 on the others; its last byte, the
balancing byte, so that the piece sums to 0 modulo 256; and, when DEVICE_ID is given, the DeviceId
field (PCI data structure + 6), which must hold that value. Exit status 0 when all holds.
"""
import sys


def number(text):
    return int(text, 0)


def fail(message):
    print(f"region_check: {message}", file=sys.stderr)
    sys.exit(1)


def main(argv):
    if len(argv) < 3:
        fail("usage: region_check.py REGION PIECE...")
    region = open(argv[1], "rb").read()
    pieces = []
    for arg in argv[2:]:
        fields = arg.split(":")
        source = open(fields[0], "rb").read()
        offset, length = number(fields[1]), number(fields[2])
        rom = len(fields) > 3 and fields[3] == "rom"
        device = number(fields[4]) if len(fields) > 4 else None
        if offset + length > len(source):
            fail(f"{arg}: beyond the end of {fields[0]} ({len(source)} bytes)")
        pieces.append((arg, source[offset:offset + length], rom, device))

    total = sum(len(p[1]) for p in pieces)
    if total != len(region):
        fail(f"region holds {len(region)} bytes, the pieces {total}")
    last_rom = max((i for i, p in enumerate(pieces) if p[2]), default=-1)

    pos = 0
    for i, (arg, want, rom, device) in enumerate(pieces):
        got = region[pos:pos + len(want)]
        if rom:
            pcir = got[24] | (got[25] << 8)
            indicator = pcir + 21
            free = {indicator, len(want) - 1}
            if device is not None:
                free |= {pcir + 6, pcir + 7}
                found = got[pcir + 6] | (got[pcir + 7] << 8)
                if found != device:
                    fail(f"{arg}: DeviceId 0x{found:04X}, expected 0x{device:04X}")
            flag = 0x80 if i == last_rom else 0x00
            if got[indicator] != flag:
                fail(f"{arg}: Indicator 0x{got[indicator]:02X}, expected 0x{flag:02X}")
            if sum(got) % 256 != 0:
                fail(f"{arg}: bytes sum to 0x{sum(got) % 256:02X}, not 0")
            diff = [k for k in range(len(want)) if k not in free and got[k] != want[k]]
        else:
            diff = [k for k in range(len(want)) if got[k] != want[k]]
        if diff:
            fail(f"{arg}: {len(diff)} bytes differ, first at piece offset 0x{diff[0]:X} (region 0x{pos + diff[0]:X})")
        pos += len(want)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
