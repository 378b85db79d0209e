#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""The Debian packages, built from the build folder with CPack, unpacked and run outside it.

Builds ferrox and ferrox-sim into a temporary folder, checks their control fields and contents
(dpkg-deb) and runs lintian on them (no error and no warning allowed; the info tags are printed),
unpacks both into one temporary root, checks the hardening of the unpacked binaries (readelf) and
runs the unpacked ferrox and kivsim from there: the tool's version, and a listing of a simulated
host whose preload library kivsim finds in the unpacked tree. Nothing is installed on the
machine. Standard library only.
"""
import argparse
import glob
import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

ARGS = None
# Whether the build folder was configured with the hardening flags (--hardened ON).
HARDENED = "--hardened" in sys.argv and sys.argv[sys.argv.index("--hardened") + 1] == "ON"


def run(*args, **kw):
    return subprocess.run(list(args), capture_output=True, text=True, **kw)


class Packages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="ferrox-package-")
        built = run(ARGS.cpack, "--config", ARGS.config, "-B", cls.folder)
        if built.returncode != 0:
            raise AssertionError("cpack failed:\n" + built.stdout + built.stderr)
        cls.debs = {}
        for deb in glob.glob(os.path.join(cls.folder, "*.deb")):
            name = run("dpkg-deb", "-f", deb, "Package").stdout.strip()
            cls.debs[name] = deb
        cls.root = os.path.join(cls.folder, "root")
        for deb in cls.debs.values():
            subprocess.run(["dpkg-deb", "-x", deb, cls.root], check=True)
        # The unpacked programs must find everything in the unpacked tree alone.
        cls.env = {k: v for k, v in os.environ.items() if not k.startswith("KIVSIM_")}

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder)

    def field(self, package, name):
        return run("dpkg-deb", "-f", self.debs[package], name).stdout.strip()

    def usr(self, *parts):
        return os.path.join(self.root, "usr", *parts)

    def test_two_packages_with_their_control_fields(self):
        self.assertEqual(sorted(self.debs), ["ferrox", "ferrox-sim"])
        cases = [("ferrox", "Section", "admin"), ("ferrox-sim", "Section", "devel"),
                 ("ferrox", "Priority", "optional"), ("ferrox-sim", "Priority", "optional"),
                 ("ferrox", "Suggests", "ferrox-sim"),
                 ("ferrox-sim", "Recommends", "ferrox (= " + self.field("ferrox", "Version") + ")")]
        for package, name, value in cases:
            with self.subTest(package=package, field=name):
                self.assertEqual(self.field(package, name), value)
        for package in self.debs:
            with self.subTest(package=package, field="Depends"):
                depends = self.field(package, "Depends")
                for library in ("libc6", "libstdc++6"):
                    self.assertIn(library, depends)
            with self.subTest(package=package, field="Description"):
                self.assertGreater(len(self.field(package, "Description").splitlines()), 2)

    def test_contents(self):
        completions = os.path.join(ARGS.datadir, "bash-completion", "completions")

        def doc(package, *names):
            return {os.path.join(ARGS.datadir, "doc", package, name)
                    for name in ("copyright", "changelog.gz", "README.md") + names}

        examples = [os.path.join("examples", name)
                    for name in ("full.vpd", "minimal.vpd", "ipv4.eth", "ipv6.eth")]
        expected = {
            "ferrox": {os.path.join(ARGS.sbindir, "ferrox"),
                       os.path.join(ARGS.mandir, "man8", "ferrox.8.gz"),
                       os.path.join(ARGS.mandir, "man5", "ferrox-files.5.gz"),
                       os.path.join(completions, "ferrox")}
                      | doc("ferrox", "json.md", "json-report.schema.json", *examples),
            "ferrox-sim": {os.path.join(ARGS.bindir, "kivsim"),
                           os.path.join(ARGS.preload_dir, "libkivsim_preload.so"),
                           os.path.join(ARGS.mandir, "man1", "kivsim.1.gz"),
                           os.path.join(completions, "kivsim")} | doc("ferrox-sim"),
        }
        for package, files in expected.items():
            with self.subTest(package=package):
                listing = run("dpkg-deb", "-c", self.debs[package]).stdout.splitlines()
                # "-rwxr-xr-x root/root 1234 2024-01-01 00:00 ./usr/sbin/ferrox"
                found = {line.split(None, 5)[5][len("./usr/"):] for line in listing
                         if line.startswith("-")}
                self.assertEqual(found, files)

    def test_no_maintainer_scripts(self):
        # A postrm would keep a removed package in state rc; nothing here needs ldconfig.
        for package, deb in self.debs.items():
            with self.subTest(package=package):
                control = run("dpkg-deb", "-I", deb).stdout
                for script in ("preinst", "postinst", "prerm", "postrm", "triggers"):
                    self.assertNotRegex(control, r"\b%s\b" % script)

    def test_copyright_and_changelog(self):
        version = self.field("ferrox", "Version")
        maintainer = self.field("ferrox", "Maintainer")
        for package in self.debs:
            with self.subTest(package=package):
                self.assertEqual(self.field(package, "Maintainer"), maintainer)
                with open(self.usr(ARGS.datadir, "doc", package, "copyright")) as f:
                    copyright = f.read()
                self.assertTrue(copyright.startswith(
                    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"))
                self.assertRegex(copyright, r"(?m)^Files: \*\nCopyright: .+\nLicense: Apache-2.0$")
                self.assertIn("/usr/share/common-licenses/Apache-2.0", copyright)
                with gzip.open(self.usr(ARGS.datadir, "doc", package, "changelog.gz"), "rt") as f:
                    changelog = f.read()
                self.assertTrue(changelog.startswith(f"ferrox ({version}) "), changelog)
                self.assertIn(f"\n -- {maintainer}  ", changelog)

    # Packages are made from hardened builds; a sanitizer build's are for its own tests only.
    @unittest.skipUnless(shutil.which("lintian"), "lintian is not installed")
    @unittest.skipUnless(HARDENED, "not a hardened build")
    def test_lintian_finds_no_error_and_no_warning(self):
        root = ["--allow-root"] if os.geteuid() == 0 else []
        checked = run("lintian", *root, "--info", "--pedantic", *sorted(self.debs.values()))
        tags = [line for line in checked.stdout.splitlines() if re.match(r"^[A-Z]: ", line)]
        for line in tags:
            if line.startswith(("I: ", "P: ")):
                print("lintian: " + line, file=sys.stderr)
        self.assertEqual([t for t in tags if t.startswith(("E: ", "W: "))], [], checked.stdout)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)

    @unittest.skipUnless(HARDENED, "not a hardened build")
    def test_binaries_are_hardened(self):
        binaries = [self.usr(ARGS.sbindir, "ferrox"), self.usr(ARGS.bindir, "kivsim"),
                    self.usr(ARGS.preload_dir, "libkivsim_preload.so")]
        for binary in binaries:
            with self.subTest(binary=os.path.basename(binary)):
                dynamic = run("readelf", "-d", "-W", binary).stdout
                segments = run("readelf", "-l", "-W", binary).stdout
                symbols = run("readelf", "--dyn-syms", "-W", binary).stdout
                self.assertRegex(dynamic, r"\(FLAGS\)\s+.*\bBIND_NOW\b")
                self.assertIn("GNU_RELRO", segments)
                self.assertRegex(symbols, r"\bUND __stack_chk_fail\b")
                self.assertRegex(symbols, r"\bUND __\w+_chk\b")
                if not binary.endswith(".so"):
                    self.assertRegex(dynamic, r"\(FLAGS_1\)\s+.*\bPIE\b")

    def test_manual_pages_are_gzipped_roff(self):
        for page in (os.path.join("man8", "ferrox.8.gz"), os.path.join("man5", "ferrox-files.5.gz"),
                     os.path.join("man1", "kivsim.1.gz")):
            with self.subTest(page=page):
                with gzip.open(self.usr(ARGS.mandir, page), "rt") as f:
                    self.assertIn("\n.TH ", "\n" + f.read())

    def test_paths_the_pages_name_are_installed(self):
        named = set()
        for page in (os.path.join("man8", "ferrox.8.gz"), os.path.join("man5", "ferrox-files.5.gz")):
            with gzip.open(self.usr(ARGS.mandir, page), "rt") as f:
                text = f.read().replace("\\-", "-").replace("\\&", "")
            named |= set(re.findall(r"/usr/share/doc/ferrox/[\w./-]*[\w/]", text))
        self.assertIn("/usr/share/doc/ferrox/json.md", named)
        for path in sorted(named):
            with self.subTest(path=path):
                self.assertTrue(os.path.exists(self.root + path))

    def test_unpacked_ferrox_shows_its_version(self):
        ferrox = run(self.usr(ARGS.sbindir, "ferrox"), "-ver", env=self.env)
        self.assertEqual(ferrox.returncode, 0, ferrox.stdout + ferrox.stderr)
        self.assertIn("\tFerrox Version is: ", ferrox.stdout)

    def test_unpacked_kivsim_runs_unpacked_ferrox(self):
        kivsim, ferrox = self.usr(ARGS.bindir, "kivsim"), self.usr(ARGS.sbindir, "ferrox")
        host = os.path.join(self.folder, "host")
        made = run(kivsim, "init", host, "--preset", "default", env=self.env)
        self.assertEqual(made.returncode, 0, made.stderr)
        listed = run(kivsim, "run", host, "--", ferrox, "-listall", env=self.env)
        self.assertEqual(listed.returncode, 0, listed.stdout + listed.stderr)
        rows = [line for line in listed.stdout.splitlines() if line[:2] in ("0 ", "1 ")]
        self.assertEqual(len(rows), 2, listed.stdout)

    def test_kivsim_names_where_it_looked_when_the_preload_library_is_missing(self):
        # A copy of the unpacked kivsim in a tree of its own without the library.
        bare = os.path.join(self.folder, "bare", ARGS.bindir)
        os.makedirs(bare)
        shutil.copy2(self.usr(ARGS.bindir, "kivsim"), bare)
        kivsim = os.path.join(bare, "kivsim")
        host = os.path.join(self.folder, "bare-host")
        self.assertEqual(run(kivsim, "init", host, env=self.env).returncode, 0)
        refused = run(kivsim, "run", host, "--", "true", env=self.env)
        self.assertEqual(refused.returncode, 125)
        installed = os.path.normpath(os.path.join(self.folder, "bare", ARGS.preload_dir))
        self.assertIn("kivsim: preload library not found (looked for " +
                      os.path.join(bare, "libkivsim_preload.so") + ", " +
                      os.path.join(installed, "libkivsim_preload.so") + ")", refused.stderr)


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for name in ("cpack", "config", "sbindir", "bindir", "preload-dir", "mandir", "datadir",
                 "hardened"):
        parser.add_argument("--" + name, required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=1)


if __name__ == "__main__":
    main()
