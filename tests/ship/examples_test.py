#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""The example settings files shipped in /usr/share/doc/ferrox/examples/, programmed on kivsim.

Each example is handed to the real ferrox ("-o -vpd" or "-o -eth") on a fresh single-adapter
host; the run must succeed, and the NVRAM copy of the page it writes must be the page saved before
the run with exactly the bytes the example describes put in (the expected bytes are written out
here, worked out by hand from the file). The VPD examples are also read back with "-showvpd",
which walks the block by its resource lengths to the end tag. Standard library only.
"""
import argparse
import os
import subprocess
import sys
import tempfile
import unittest

ARGS = None

# Manufacturing page 1: a 4-byte header, then the VPD field.
VPD_AT = 4
FULL_VPD = (
    "822400" + "Vantix SAS-2 8-port host bus adapter".encode().hex()
    + "902d00"
    + "504e0b" + b"H8P-2008-01".hex() + "454302" + b"B2".hex()
    + "534e0c" + b"VX0123456789".hex() + "4d4e04" + b"1000".hex()
    + "525601bd"
    + "911300" + "594110" + "00" * 16
    + "78")
MINIMAL_VPD = "821000" + b"Vantix SAS-2 HBA".hex() + "900400" + "52560166" + "78"

# Ethernet page 1: the offsets of its fields.
FLAGS, MEDIA, MAC, IP, MASK, GATEWAY, DNS1, DNS2, HOST = 12, 16, 20, 28, 44, 60, 76, 92, 124


def host_name(name):
    return name.encode().hex() + "00" * (32 - len(name))


CASES = {  # example: (option, page, bytes put in: {offset: hex}, lines -showvpd shows)
    "full.vpd": ("-vpd", "man1", {VPD_AT: FULL_VPD},
                 [" Product Name   : Vantix SAS-2 8-port host bus adapter",
                  " PN             : H8P-2008-01", " EC             : B2",
                  " SN             : VX0123456789", " MN             : 1000",
                  " RV             : 0xbd ", " YA             : "]),
    "minimal.vpd": ("-vpd", "man1", {VPD_AT: MINIMAL_VPD},
                    [" Product Name   : Vantix SAS-2 HBA", " RV             : 0x66 "]),
    # IPv4: only the first word of each 16-byte address field, a << 24 | b << 16 | c << 8 | d.
    "ipv4.eth": ("-eth", "eth1", {
        FLAGS: "25000000", MEDIA: "80", MAC: "0100002c1b02",
        IP: "0a0200c0", MASK: "00ffffff", GATEWAY: "010200c0", DNS1: "350200c0",
        DNS2: "356433c6", HOST: host_name("hba-rack4-slot2")}, None),
    # IPv6: four words, the one of the first two groups last.
    "ipv6.eth": ("-eth", "eth1", {
        FLAGS: "2b000000", MEDIA: "83", MAC: "0200002c1b02",
        IP: "0a000000" "00000000" "10000000" "b80d0120",
        MASK: "00000000" "00000000" "ffffffff" "ffffffff",
        GATEWAY: "01000000" "00000000" "10000000" "b80d0120",
        DNS1: "01000000" "00000000" "53000000" "b80d0120",
        DNS2: "02000000" "00000000" "53000000" "b80d0120",
        HOST: host_name("hba-rack4-slot3")}, None),
}


def run(*args):
    return subprocess.run(list(args), capture_output=True, text=True)


class Examples(unittest.TestCase):
    def fresh_host(self, folder):
        self.folder, self.host = folder, os.path.join(folder, "host")
        made = run(ARGS.kivsim, "init", self.host, "--preset", "single")
        self.assertEqual(made.returncode, 0, made.stderr)

    def nvram_page(self, page):
        path = os.path.join(self.folder, page + ".bin")
        saved = run(ARGS.kivsim, "page", self.host, "0", page, "--copy", "nvram", "--save", path)
        self.assertEqual(saved.returncode, 0, saved.stderr)
        with open(path, "rb") as f:
            return f.read()

    def ferrox(self, *args):
        return run(ARGS.kivsim, "run", self.host, "--", ARGS.ferrox, *args)

    def test_every_example_is_a_case(self):
        self.assertEqual(sorted(os.listdir(ARGS.examples)), sorted(CASES))

    def test_each_example_programs_its_page(self):
        for name, (option, page, changes, shown) in CASES.items():
            with self.subTest(example=name), tempfile.TemporaryDirectory() as folder:
                self.fresh_host(folder)
                before = self.nvram_page(page)
                done = self.ferrox("-o", option, os.path.join(ARGS.examples, name))
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                self.assertNotIn("ERROR", done.stdout)
                expected = bytearray(before)
                for offset, data in changes.items():
                    data = bytes.fromhex(data)
                    expected[offset:offset + len(data)] = data
                self.assertEqual(self.nvram_page(page).hex(), bytes(expected).hex())
                if shown is not None:
                    listed = self.ferrox("-o", "-showvpd")
                    self.assertEqual(listed.returncode, 0, listed.stdout)
                    lines = listed.stdout.splitlines()
                    start = lines.index(shown[0])
                    self.assertEqual(lines[start:start + len(shown)], shown)


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for name in ("ferrox", "kivsim", "examples"):
        parser.add_argument("--" + name, required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=1)


if __name__ == "__main__":
    main()
