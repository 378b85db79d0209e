#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""The licence sweep (.ci/spdx.py) on a small git repository of its own.

The sweep is copied into a scratch repository holding one file of each kind it knows and a few it
must leave alone; the test runs it there and compares every file byte for byte, then runs it a
second time (nothing may change) and in check mode. Standard library only.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SWEEP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", ".ci", "spdx.py")
LINE = "SPDX-License-Identifier: Apache-2.0"

# path: (content before, content after the sweep)
FILES = {
    "src/a.cpp": ("// What a does.\nint a;\n", f"// {LINE}\n// What a does.\nint a;\n"),
    "src/a.h": ("#pragma once\n", f"// {LINE}\n#pragma once\n"),
    "tool.py": ('#!/usr/bin/env python3\n"""Doc."""\n',
                f'#!/usr/bin/env python3\n# {LINE}\n"""Doc."""\n'),
    "coded.py": ("#!/usr/bin/python3\n# -*- coding: utf-8 -*-\nx = 1\n",
                 f"#!/usr/bin/python3\n# -*- coding: utf-8 -*-\n# {LINE}\nx = 1\n"),
    "empty/__init__.py": ("", f"# {LINE}\n"),
    "bench/run.sh": ("#!/usr/bin/env bash\nset -e\n", f"#!/usr/bin/env bash\n# {LINE}\nset -e\n"),
    "bench/lib.sh": ("# sourced\nf() { :; }\n", f"# {LINE}\n# sourced\nf() {{ :; }}\n"),
    "dev": ("#!/bin/sh\necho", f"#!/bin/sh\n# {LINE}\necho"),
    "CMakeLists.txt": ("project(x)\n", f"# {LINE}\nproject(x)\n"),
    "cmake/x.cmake": ("set(A 1)\n", f"# {LINE}\nset(A 1)\n"),
    "dist/completion/ferrox": ("complete -F _f f\n", f"# {LINE}\ncomplete -F _f f\n"),
    # Already licensed (any SPDX line near the head), or not a source file: left alone.
    "done.py": ("#!/usr/bin/env python3\n# SPDX-License-Identifier: MIT\n",) * 2,
    "README.md": ("# Title\n",) * 2,
    "notes.txt": ("text\n",) * 2,
    "data/seed": ("#!not a script\n",) * 2,
}


def git(folder, *args):
    subprocess.run(["git", *args], cwd=folder, check=True, capture_output=True)


class Sweep(unittest.TestCase):
    def setUp(self):
        self.repo = tempfile.mkdtemp(prefix="ferrox-spdx-")
        os.makedirs(os.path.join(self.repo, ".ci"))
        shutil.copy(SWEEP, os.path.join(self.repo, ".ci", "spdx.py"))
        for path, (before, _) in FILES.items():
            full = os.path.join(self.repo, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8", newline="") as f:
                f.write(before)
        # An untracked source file is none of the project's (the sweep's copy is untracked too).
        with open(os.path.join(self.repo, "scratch.cpp"), "w") as f:
            f.write("int b;\n")
        git(self.repo, "init", "-q")
        git(self.repo, "add", *FILES)

    def tearDown(self):
        shutil.rmtree(self.repo)

    def run_sweep(self, *args):
        return subprocess.run([sys.executable, os.path.join(self.repo, ".ci", "spdx.py"), *args],
                              capture_output=True, text=True)

    def contents(self):
        found = {}
        for path in FILES:
            with open(os.path.join(self.repo, path), encoding="utf-8", newline="") as f:
                found[path] = f.read()
        return found

    def test_adds_the_line_in_each_syntax_once(self):
        missing = {p for p, (before, after) in FILES.items() if before != after}
        check = self.run_sweep("--check")
        self.assertEqual(check.returncode, 1)
        self.assertEqual({line.split(": ", 1)[1] for line in check.stdout.splitlines()}, missing)

        self.assertEqual(self.run_sweep().returncode, 0)
        found = self.contents()
        for path, (_, after) in FILES.items():
            with self.subTest(path=path):
                self.assertEqual(found[path], after)
        with open(os.path.join(self.repo, "scratch.cpp")) as f:
            self.assertEqual(f.read(), "int b;\n")

        again = self.run_sweep()
        self.assertEqual((again.returncode, again.stdout), (0, ""))
        self.assertEqual(self.contents(), found)
        self.assertEqual(self.run_sweep("--check").returncode, 0)

    def test_names_the_shell_files(self):
        listed = self.run_sweep("--shell")
        self.assertEqual(set(listed.stdout.split()),
                         {"bench/run.sh", "bench/lib.sh", "dev", "dist/completion/ferrox"})


if __name__ == "__main__":
    unittest.main(verbosity=1)
