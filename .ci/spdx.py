#!/usr/bin/env python3
"""Puts the project's licence line at the head of every source file, or checks that it is there.

Every file git tracks that is C++, Python, shell or CMake gets the line
"SPDX-License-Identifier: Apache-2.0" in its own comment syntax: as the first line, or right
after the "#!" line (and a Python coding line) where the file has one. A file that already names
an SPDX licence near its head is left as it is, so running the sweep again changes nothing.

  .ci/spdx.py            add the line wherever it is missing and name each file changed
  .ci/spdx.py --check    change nothing; name every file without the line and exit 1 if any
  .ci/spdx.py --shell    name the shell files (for shellcheck), which the sweep knows by kind
"""
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LICENSE = "Apache-2.0"
TAG = "SPDX-License-Identifier:"
HEAD_LINES = 5  # the line is looked for among the first lines only

# The kinds of source file, by file name suffix; files without one are told by their name or their
# "#!" line.
BY_SUFFIX = {".cpp": "c++", ".h": "c++", ".c": "c++", ".def": "c++", ".py": "python", ".sh": "shell",
             ".cmake": "cmake"}
BY_NAME = {"CMakeLists.txt": "cmake"}
# Shell files without a suffix: the bash completions are sourced, never run, so they have no "#!".
SHELL_FILES = {"dist/completion/ferrox", "dist/completion/kivsim"}
SHELL_SHEBANG = re.compile(r"^#!.*\b(ba|da|k)?sh\b")
PYTHON_SHEBANG = re.compile(r"^#!.*\bpython3?\b")
CODING = re.compile(r"^#.*coding[:=]")
COMMENT = {"c++": "//", "python": "#", "shell": "#", "cmake": "#"}


def tracked_files():
    out = subprocess.run(["git", "ls-files", "-z"], cwd=ROOT, check=True, capture_output=True)
    return [name for name in out.stdout.decode().split("\0") if name]


def kind_of(path, first_line):
    """The kind of source file, or None when it is not a source file of ours."""
    name = os.path.basename(path)
    if name in BY_NAME:
        return BY_NAME[name]
    suffix = os.path.splitext(name)[1]
    if suffix in BY_SUFFIX:
        return BY_SUFFIX[suffix]
    if path in SHELL_FILES or (not suffix and SHELL_SHEBANG.match(first_line)):
        return "shell"
    if not suffix and PYTHON_SHEBANG.match(first_line):
        return "python"
    return None


def sources():
    """(path, kind, lines) of every tracked source file, lines with their line ends."""
    for path in tracked_files():
        full = os.path.join(ROOT, path)
        if not os.path.isfile(full) or os.path.islink(full):
            continue
        try:
            with open(full, encoding="utf-8", newline="") as f:
                lines = f.read().splitlines(keepends=True)
        except UnicodeDecodeError:
            continue
        kind = kind_of(path, lines[0] if lines else "")
        if kind is not None:
            yield path, kind, lines


def has_line(lines):
    return any(TAG in line for line in lines[:HEAD_LINES])


def insert_at(lines):
    """Index of the line the licence line goes before: after a "#!" line and a coding line."""
    at = 0
    if lines and lines[0].startswith("#!"):
        at = 1
    if len(lines) > at and CODING.match(lines[at]):
        at += 1
    return at


def sweep(check):
    pending = []
    for path, kind, lines in sources():
        if has_line(lines):
            continue
        pending.append(path)
        if check:
            continue
        at = insert_at(lines)
        if at and not lines[at - 1].endswith("\n"):
            lines[at - 1] += "\n"
        lines.insert(at, f"{COMMENT[kind]} {TAG} {LICENSE}\n")
        with open(os.path.join(ROOT, path), "w", encoding="utf-8", newline="") as f:
            f.write("".join(lines))
    return pending


def main():
    args = sys.argv[1:]
    if args == ["--shell"]:
        print("\n".join(path for path, kind, _ in sources() if kind == "shell"))
        return 0
    if args not in ([], ["--check"]):
        print("usage: .ci/spdx.py [--check | --shell]", file=sys.stderr)
        return 2
    check = args == ["--check"]
    pending = sweep(check)
    for path in pending:
        print(("no licence line: " if check else "licence line added: ") + path)
    return 1 if check and pending else 0


if __name__ == "__main__":
    sys.exit(main())
