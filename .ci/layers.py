#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Checks the include graph of src/ against docs/ARCHITECTURE.md.

Reads the layer table (rank, folder) and the table of allowed edges beyond the layer order from
the architecture page, derives the folder-level graph from every #include of src/ (quoted or in
angle brackets, in every file on disk, whether git tracks it yet or not), and fails naming the
file and the include of every edge the page does not allow. Headers are
included by their file name, so each name must belong to exactly one folder.
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SRC = os.path.join(ROOT, "src")
DOC = os.path.join(ROOT, "docs", "ARCHITECTURE.md")
# Both forms: a header of src/ named in angle brackets is found on the include path as well.
INCLUDE = re.compile(r'^\s*#\s*include\s+(?:"([^"]+)"|<([^>]+)>)', re.M)


def section_rows(text, heading):
    """Cells of the table under the '## heading' line, header and rule rows left out."""
    lines = text.split("\n")
    start = lines.index("## " + heading) + 1
    rows = []
    for line in lines[start:]:
        if line.startswith("## "):
            break
        if line.startswith("|") and not set(line) <= set("|- "):
            rows.append([c.strip().strip("`") for c in line.strip().strip("|").split("|")])
    return rows[1:]


def folder_of(path):
    """Layer folder of a file of src/: an inc/ folder belongs to the folder above it."""
    folder = os.path.relpath(os.path.dirname(path), SRC).replace(os.sep, "/")
    return folder[: -len("/inc")] if folder.endswith("/inc") else folder


def main():
    text = open(DOC, encoding="utf-8").read()
    rank = {row[1]: int(row[0]) for row in section_rows(text, "Layers")}
    extra = {(r[0], r[1], r[2]) for r in section_rows(text, "Allowed edges beyond the layer order")}

    sources, owner, problems = [], {}, []
    for base, _, files in os.walk(SRC):
        for name in sorted(files):
            path = os.path.join(base, name)
            if name.endswith((".h", ".cpp")):
                sources.append(path)
            if name.endswith(".h"):
                if name in owner and owner[name] != folder_of(path):
                    problems.append(f"{name}: header name used in {owner[name]} and {folder_of(path)}")
                owner[name] = folder_of(path)
    for path in sources:
        src_folder = folder_of(path)
        if src_folder not in rank:
            problems.append(f"{os.path.relpath(path, ROOT)}: folder {src_folder} is not in the layer table")
            continue
        for quoted, angled in INCLUDE.findall(open(path, encoding="utf-8").read()):
            include = quoted or angled
            spelled = f'"{quoted}"' if quoted else f"<{angled}>"
            header = os.path.basename(include)
            to = owner.get(header)
            if to is None or to == src_folder:
                continue  # not a header of src/ (a test's, say), or the folder's own
            if header.endswith("_testing.h") and (src_folder, to, "any") not in extra:
                # Test hooks: only the module that defines them (its folder, or the folder that
                # implements that interface) includes them, to check the definitions; the tests
                # reach them from outside src/.
                problems.append(f'{os.path.relpath(path, ROOT)}: #include {spelled} is a test'
                                f" header of {to}")
                continue
            # pal/linux is private to itself: callers go through pal/.
            down = rank[to] < rank[src_folder] and to != "pal/linux"
            if down or (src_folder, to, "any") in extra or (src_folder, to, header) in extra:
                continue
            problems.append(f'{os.path.relpath(path, ROOT)}: #include {spelled} ({src_folder} -> {to})'
                            " is not allowed by docs/ARCHITECTURE.md")
    for p in problems:
        print(p)
    if problems:
        print(f"layers: {len(problems)} include(s) outside the allowed graph")
        return 1
    print(f"layers: {len(sources)} files of src/ keep to docs/ARCHITECTURE.md")
    return 0


if __name__ == "__main__":
    sys.exit(main())
