#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Page files and traces of the transcripts: changes a saved page, prints its phys or bytes,
checks that a run left every other page copy as it was, compares a page saved after a run with
the one saved before it, and counts the page writes and hard resets of a `kivsim run --trace`
file (rows are read by their keys; keys they do not name are ignored).

usage:
  pages.py set FILE FIELD=VALUE...      change a page file in place (fields below)
  pages.py phys FILE                    one line per phy: man5 "WWID DEVICENAME", sasiounit0
                                        "PORT RATE", sasiounit1 "PORT" (hex)
  pages.py bytes FILE OFFSET LENGTH     the bytes of a field, in hex
  pages.py snapshot OUT                 every page copy of adapter 0 of $DIR into folder OUT
  pages.py unchanged OUT [PAGE.COPY...] every page copy of adapter 0 of $DIR equals the one in
                                        OUT, except those named (e.g. man5.nvram)
  pages.py diff BEFORE AFTER [OFFSET:HEX ...]   AFTER is BEFORE with exactly these bytes put in
                                                (no pairs: the page did not change at all)
  pages.py patch FILE OFFSET:HEX ...            puts the bytes into FILE (to make a page to load)
  pages.py writes TRACE COUNT                   the run made COUNT page writes
  pages.py resets TRACE COUNT                   the run made COUNT hard resets
  pages.py sent TRACE PAGE                      the one page write sent PAGE with the attribute
                                                bits of its page type byte (3) cleared

FIELD of set: numphys=N (man5, sasiounit0, sasiounit1: the count and the page size; new phys are
copies of the last one), port[I]=V (sasiounit1 and sasiounit0), rate[I]=V (sasiounit0 negotiated
link rate byte), word[I]=V (the U32 at byte 4 * I), size=N (the page cut or padded with zeros to N
bytes, its header's length with it). Numbers in decimal or 0x-hex; OFFSET is decimal or 0x-hex,
HEX a run of hexadecimal byte pairs. $KIVSIM and $DIR come from the transcript runner. Exit status
0 when all holds; otherwise the reason on standard error and status 1.
"""
import json
import os
import re
import struct
import subprocess
import sys

PAGES = ["man0", "man1", "man2", "man5", "iounit0", "iounit1", "iounit7", "bios3", "sasiounit0",
         "sasiounit1", "eth0", "eth1"]
COPIES = ["current", "nvram", "default"]
# Page kind by (type, number): where NumPhys sits, where the phy entries start and their size.
LAYOUTS = {
    (0x09, 5): ("man5", 4, 16, 16),
    (0x0F, 0): ("sasiounit0", 12, 16, 20),
    (0x0F, 1): ("sasiounit1", 16, 20, 12),
}
CONFIG_FUNCTION = "0x04"
WRITE_ACTIONS = (0x02, 0x04)  # write current, write NVRAM
HARD_RESET = "0xC00C4C18"


def fail(message):
    print(f"pages.py: {message}", file=sys.stderr)
    sys.exit(1)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def layout(page):
    kind = LAYOUTS.get((page[3] & 0x0F, page[2]))
    if kind is None:
        fail(f"page type 0x{page[3]:02X} number {page[2]} has no phys")
    return kind


def set_length(page):
    """The header's length field after a resize (extended pages at 4, standard ones at 1)."""
    words = len(page) // 4
    if page[3] & 0x0F == 0x0F:
        page[4:6] = struct.pack("<H", words)
    else:
        page[1] = words


def set_fields(path, assignments):
    page = bytearray(read(path))
    for item in assignments:
        m = re.fullmatch(r"(numphys|port|rate|word|size)(?:\[(\d+)\])?=(\w+)", item)
        if m is None:
            fail(f"cannot read {item!r}")
        field, index, value = m.group(1), int(m.group(2) or 0), int(m.group(3), 0)
        if field == "word":
            page[4 * index:4 * index + 4] = struct.pack("<I", value)
            continue
        if field == "size":
            page = page[:value] + bytearray(max(0, value - len(page)))
            set_length(page)
            continue
        name, count_at, first, size = layout(page)
        if field == "numphys":
            last = bytes(page[first + (page[count_at] - 1) * size:first + page[count_at] * size])
            del page[first:]
            for _ in range(value):
                page += last
            page[count_at] = value
            set_length(page)
        elif field == "port":
            page[first + index * size] = value
        elif field == "rate" and name == "sasiounit0":
            page[first + index * size + 3] = value
        else:
            fail(f"{field} is not a field of {name}")
    open(path, "wb").write(bytes(page))


def print_phys(path):
    page = read(path)
    name, count_at, first, size = layout(page)
    for i in range(page[count_at]):
        entry = page[first + i * size:first + (i + 1) * size]
        if name == "man5":
            wwid, device = struct.unpack("<QQ", entry)
            print(f"{wwid:016X} {device:016X}")
        elif name == "sasiounit0":
            print(f"{entry[0]:02X} {entry[3]:02X}")
        else:
            print(f"{entry[0]:02X}")


def save(page, copy, path):
    """Saves one copy with kivsim; False when the page has no such copy (an erased page)."""
    result = subprocess.run([os.environ["KIVSIM"], "page", os.environ["DIR"], "0", page, "--copy", copy,
                             "--save", path], capture_output=True)
    return result.returncode == 0


def snapshot(folder):
    os.makedirs(folder, exist_ok=True)
    for page in PAGES:
        for copy in COPIES:
            path = os.path.join(folder, f"{page}.{copy}.bin")
            if not save(page, copy, path) and os.path.exists(path):
                os.remove(path)


def unchanged(folder, allowed):
    changed = []
    now = folder + ".now"
    snapshot(now)
    for page in PAGES:
        for copy in COPIES:
            name = f"{page}.{copy}"
            before, after = (os.path.join(f, name + ".bin") for f in (folder, now))
            same = os.path.exists(before) == os.path.exists(after) and (
                not os.path.exists(before) or open(before, "rb").read() == open(after, "rb").read())
            if not same and name not in allowed:
                changed.append(name)
    if changed:
        fail("changed: " + " ".join(changed))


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
    if verb == "set":
        set_fields(args[0], args[1:])
    elif verb == "phys":
        print_phys(args[0])
    elif verb == "bytes" and len(args) == 3:
        offset, length = int(args[1], 0), int(args[2], 0)
        print(read(args[0])[offset:offset + length].hex().upper())
    elif verb == "snapshot":
        snapshot(args[0])
    elif verb == "unchanged":
        unchanged(args[0], set(args[1:]))
    elif verb == "diff":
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
