#!/usr/bin/env python3
"""Page checks of the manufacturing data cases: a page saved after the run against the one saved
before it, and the configuration page writes and hard resets of a `kivsim run --trace` file.

usage:
  pages.py diff BEFORE AFTER [OFFSET:HEX ...]   AFTER is BEFORE with exactly these bytes put in
                                                (no pairs: the page did not change at all)
  pages.py patch FILE OFFSET:HEX ...            puts the bytes into FILE (to make a page to load)
  pages.py writes TRACE COUNT                   the run made COUNT page writes
  pages.py resets TRACE COUNT                   the run made COUNT hard resets
  pages.py sent TRACE PAGE                      the one page write sent PAGE with the attribute
                                                bits of its page type byte (3) cleared
OFFSET is decimal or 0x-hex, HEX a run of hexadecimal byte pairs. Exit status 0 when all holds;
otherwise the reason on stdout and status 1.
"""
import json
import sys

CONFIG_FUNCTION = "0x04"
WRITE_ACTIONS = (0x02, 0x04)  # write current, write NVRAM
HARD_RESET = "0xC00C4C18"


def fail(message):
    print(f"pages.py: {message}")
    sys.exit(1)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def patched(data, pairs):
    out = bytearray(data)
    for pair in pairs:
        offset, _, hexbytes = pair.partition(":")
        try:
            start, new = int(offset, 0), bytes.fromhex(hexbytes)
        except ValueError:
            fail(f"{pair}: not OFFSET:HEX")
        if start + len(new) > len(out):
            fail(f"{pair}: beyond the {len(out)} bytes of the page")
        out[start:start + len(new)] = new
    return bytes(out)


def trace_rows(path):
    with open(path) as f:
        return [json.loads(line) for line in f if line.strip()]


def page_writes(rows):
    return [r for r in rows if r.get("function") == CONFIG_FUNCTION and int(r["message"][0:2], 16) in WRITE_ACTIONS]


def expect_count(what, found, wanted):
    if found != int(wanted):
        fail(f"{found} {what}, expected {wanted}")


def main(argv):
    if len(argv) < 3:
        fail(__doc__)
    verb, args = argv[1], argv[2:]
    if verb == "diff":
        before, after = read(args[0]), read(args[1])
        want = patched(before, args[2:])
        if len(after) != len(want):
            fail(f"page holds {len(after)} bytes, expected {len(want)}")
        diff = [i for i in range(len(want)) if after[i] != want[i]]
        if diff:
            i = diff[0]
            fail(f"{len(diff)} bytes differ, first at {i}: 0x{after[i]:02x}, expected 0x{want[i]:02x}\n"
                 f"  page:     {after.hex()}\n  expected: {want.hex()}")
    elif verb == "patch":
        data = patched(read(args[0]), args[1:])
        with open(args[0], "wb") as f:
            f.write(data)
    elif verb == "writes":
        expect_count("page writes", len(page_writes(trace_rows(args[0]))), args[1])
    elif verb == "resets":
        rows = trace_rows(args[0])
        expect_count("hard resets", sum(1 for r in rows if r.get("request") == HARD_RESET), args[1])
    elif verb == "sent":
        writes = page_writes(trace_rows(args[0]))
        expect_count("page writes", len(writes), 1)
        sent = bytes.fromhex(writes[0].get("data_out", ""))
        want = bytearray(read(args[1]))
        want[3] &= 0x0F
        if sent != bytes(want):
            fail(f"sent {sent.hex()}\n  expected {bytes(want).hex()}")
    else:
        fail(f"unknown verb {verb!r}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
