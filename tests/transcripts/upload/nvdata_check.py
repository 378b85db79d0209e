#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Checks an "-unvdata" file against the firmware region it came from.

usage: nvdata_check.py FILE FIRMWARE

Walks the firmware's extended image chain from the main header (NextImageHeaderOffset at 0x30),
takes the first NVDATA image (type 0x03) and requires FILE to be exactly its ImageSize bytes from
its 64-byte extended header on. Exit status 0 when it is.
"""
import sys


def u32(b, off):
    return int.from_bytes(b[off:off + 4], "little")


def main(argv):
    got, fw = open(argv[1], "rb").read(), open(argv[2], "rb").read()
    off, seen = u32(fw, 0x30), 0
    while off != 0 and off + 64 <= len(fw) and seen < 64:
        if fw[off] == 0x03:
            want = fw[off:off + u32(fw, off + 8)]
            if got != want:
                print(f"file holds {len(got)} bytes, the NVDATA image at 0x{off:X} is {len(want)}")
                return 1
            return 0
        off, seen = u32(fw, off + 12), seen + 1
    print("no NVDATA image in the firmware")
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
