#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Checks the controller requests of one ferrox run from a `kivsim run --trace` file.

Usage: trace_pattern.py TRACE [--file PATH] TOKEN...

The requests are folded into tokens, in order: "facts" (IOC facts), "upload:TT" (a size query of
upload type TT followed by every piece of that region), "download:TT" (one firmware download),
"clean:FLAGS" (toolbox clean), "page" (a run of configuration requests) and "reset" (hard reset).
The tokens must equal the ones given. Besides, every upload must be read either whole, in pieces of
at most 64 KiB at increasing offsets that add up to the size the query reported, or where it is
looked at: 4 KiB pieces at 4 KiB boundaries inside the region (the last one cut at its end), none
read twice; and every download must carry the whole of --file (when given) in one request at
offset 0 with the last-segment flag.
Exit status 0 when all holds; otherwise the reason on stdout and status 1.
"""
import json
import os
import sys


def u32(hexstr, offset):
    return int.from_bytes(bytes.fromhex(hexstr[offset * 2:offset * 2 + 8]), "little")


def fold(rows, file_size):
    tokens, problems = [], []
    upload = None  # [type, size, [(offset, length, data_in_length), ...]]

    def whole(size, pieces):
        at = 0
        for offset, length, data_in in pieces:
            if offset != at or length > 0x10000 or data_in != length:
                return False
            at += length
            if at < size and length != 0x10000:
                return False
        return at == size

    def on_demand(size, pieces):
        offsets = [offset for offset, _, _ in pieces]
        return len(set(offsets)) == len(offsets) and all(
            offset % 0x1000 == 0 and offset < size and length == min(0x1000, size - offset)
            and data_in == length for offset, length, data_in in pieces)

    def close_upload():
        nonlocal upload
        if upload is not None:
            itype, size, pieces = upload
            if not whole(size, pieces) and not on_demand(size, pieces):
                problems.append(f"upload:{itype:02x} pieces {[(o, n) for o, n, _ in pieces]} "
                                f"of {size} bytes are neither the whole region nor distinct 4 KiB pieces")
            upload = None

    for r in rows:
        if r.get("call") != "ioctl":
            continue
        if r.get("request") == "0xC00C4C18":
            close_upload()
            tokens.append("reset")
            continue
        if r.get("request") != "0xC0484C14":
            continue
        fn = int(r["function"], 16)
        msg = r.get("message", "")
        if fn == 0x12:
            itype, offset, length = int(msg[0:2], 16), u32(msg, 28), u32(msg, 32)
            if length == 0:
                close_upload()
                upload = [itype, u32(r.get("reply", ""), 20), []]
                tokens.append(f"upload:{itype:02x}")
            elif upload is None or upload[0] != itype:
                problems.append(f"upload piece of type {itype:02x} without a size query")
            else:
                upload[2].append((offset, length, r.get("data_in_length")))
            continue
        close_upload()
        if fn == 0x09:
            itype, flags = int(msg[0:2], 16), int(msg[14:16], 16)
            total, offset, size = u32(msg, 12), u32(msg, 28), u32(msg, 32)
            tokens.append(f"download:{itype:02x}")
            if flags & 1 == 0 or offset != 0 or total != size or r.get("data_out_length") != size:
                problems.append(f"download of {size} bytes at {offset}, flags {flags:#x}")
            if file_size is not None and size != file_size:
                problems.append(f"download of {size} bytes, the file has {file_size}")
        elif fn == 0x17:
            tokens.append(f"clean:{u32(msg, 12):08x}")
        elif fn == 0x03:
            tokens.append("facts")
        elif fn == 0x04:
            if not tokens or tokens[-1] != "page":
                tokens.append("page")
        else:
            tokens.append(f"function:{fn:02x}")
    close_upload()
    return tokens, problems


def main(argv):
    args = argv[1:]
    if not args:
        print(__doc__)
        return 2
    trace, args = args[0], args[1:]
    file_size = None
    if len(args) >= 2 and args[0] == "--file":
        file_size = os.path.getsize(args[1])
        args = args[2:]
    with open(trace) as f:
        rows = [json.loads(line) for line in f if line.strip()]
    tokens, problems = fold(rows, file_size)
    if tokens != args:
        problems.insert(0, f"requests {' '.join(tokens)}\nexpected {' '.join(args)}")
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
