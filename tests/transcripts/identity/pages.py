#!/usr/bin/env python3
"""Page files of the identity and pass/fail transcripts: changes a saved page, prints the phys of
one, and checks that a run left every other page copy as it was.

usage:
  pages.py set FILE FIELD=VALUE...      change a page file in place (fields below)
  pages.py phys FILE                    one line per phy: man5 "WWID DEVICENAME", sasiounit0
                                        "PORT RATE", sasiounit1 "PORT" (hex)
  pages.py bytes FILE OFFSET LENGTH     the bytes of a field, in hex
  pages.py snapshot OUT                 every page copy of adapter 0 of $DIR into folder OUT
  pages.py unchanged OUT [PAGE.COPY...] every page copy of adapter 0 of $DIR equals the one in
                                        OUT, except those named (e.g. man5.nvram)

FIELD of set: numphys=N (man5, sasiounit0, sasiounit1: the count and the page size; new phys are
copies of the last one), port[I]=V (sasiounit1 and sasiounit0), rate[I]=V (sasiounit0 negotiated
link rate byte), word[I]=V (the U32 at byte 4 * I), size=N (the page cut or padded with zeros to N
bytes, its header's length with it). Numbers in decimal or 0x-hex. $KIVSIM and
$DIR come from the transcript runner. Exit status 0 when done (or when everything was unchanged).
"""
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


def fail(message):
    print(f"pages.py: {message}", file=sys.stderr)
    sys.exit(1)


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
    page = bytearray(open(path, "rb").read())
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
    page = open(path, "rb").read()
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


def main(argv):
    if len(argv) < 3:
        fail("usage: pages.py set|phys|snapshot|unchanged ...")
    verb, target, rest = argv[1], argv[2], argv[3:]
    if verb == "set":
        set_fields(target, rest)
    elif verb == "phys":
        print_phys(target)
    elif verb == "bytes" and len(rest) == 2:
        offset, length = int(rest[0], 0), int(rest[1], 0)
        print(open(target, "rb").read()[offset:offset + length].hex().upper())
    elif verb == "snapshot":
        snapshot(target)
    elif verb == "unchanged":
        unchanged(target, set(rest))
    else:
        fail(f"unknown verb {verb!r}")


if __name__ == "__main__":
    main(sys.argv)
