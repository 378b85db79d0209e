#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Checks that the committed seed corpus is what make_corpus writes now: same targets, same seed
names, same bytes. To bring it up to date: build/tests/fuzz/make_corpus tests/fuzz/corpus

    corpus_current.py MAKE_CORPUS CORPUS_DIR
"""
import filecmp
import os
import subprocess
import sys
import tempfile


def files(top):
    return sorted(os.path.relpath(os.path.join(d, f), top) for d, _, fs in os.walk(top) for f in fs)


def main():
    generator, committed = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as fresh:
        subprocess.run([generator, fresh], check=True)
        want, have = files(fresh), files(committed)
        problems = ["missing from the corpus: " + f for f in sorted(set(want) - set(have))]
        problems += ["not made by the generator: " + f for f in sorted(set(have) - set(want))]
        problems += ["differs: " + f for f in sorted(set(want) & set(have))
                     if not filecmp.cmp(os.path.join(fresh, f), os.path.join(committed, f), shallow=False)]
    for p in problems:
        print(p)
    if problems:
        print("run: build/tests/fuzz/make_corpus tests/fuzz/corpus")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
