#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Transcript runner: runs the real ferrox binary for every tests/transcripts/**/*.case file and
compares its standard output (byte for byte) and exit status with the case's expectation.

A case file holds header lines (args:, preset:, setup:, exec:, stdin:, status:, check:, trace:,
comments starting with '#'), then a line "stdout:" followed by the expected standard output up to
the end of the file. Cases with preset: run under `kivsim run DIR --` with a fresh kivsim state
folder; with "trace: yes" as well, under `kivsim run DIR --trace $WORK/trace.jsonl --`, so that the
check: lines can read the trace of the very run whose output is compared.

Usage: run.py --cases DIR --ferrox BIN --kivsim BIN [--filter SUBSTRING] [--show] [--jobs N]
Prints one line and a diff per failing case, then "N passed, N failed"; exit status 0 only when
no case failed. --show prints the actual output and status of the matching cases instead.
"""

import argparse
import concurrent.futures
import difflib
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

CASE_TIMEOUT = 60  # seconds for each command of a case; nothing may wait for ever
REPEATABLE = ("setup", "exec", "check")
SINGLE = ("args", "preset", "stdin", "status", "trace")
VARIABLE = re.compile(r"\$(?:\{(WORK|DIR|CASE|KIVSIM|FERROX)\}|(WORK|DIR|CASE|KIVSIM|FERROX)\b)")


class CaseError(Exception):
    """A case file that cannot be read as a case."""


def parse_case(path):
    """Returns (headers, expected stdout bytes) of one case file."""
    with open(path, "rb") as f:
        data = f.read()
    headers = {key: [] for key in REPEATABLE}
    pos = 0
    while True:
        if pos >= len(data):
            raise CaseError("no 'stdout:' line")
        end = data.find(b"\n", pos)
        line_end = len(data) if end < 0 else end
        line = data[pos:line_end].decode("utf-8").rstrip("\r")
        pos = line_end + 1
        if line == "stdout:":
            return headers, data[pos:] if pos <= len(data) else b""
        stripped = line.strip()
        if not stripped or stripped.startswith("#"):
            continue
        key, sep, value = line.partition(":")
        key = key.strip()
        if not sep or key not in REPEATABLE + SINGLE:
            raise CaseError(f"unknown header line {line!r}")
        value = value[1:] if value.startswith(" ") else value
        if key in REPEATABLE:
            headers[key].append(value)
        elif key in headers:
            raise CaseError(f"header {key!r} given twice")
        else:
            headers[key] = value


def decode_stdin(text):
    """C escapes of a stdin: header (\\n \\t \\r \\0 \\\\ \\xHH) to bytes."""
    out = bytearray()
    simple = {"n": b"\n", "t": b"\t", "r": b"\r", "0": b"\0", "\\": b"\\"}
    i = 0
    raw = text.encode("utf-8")
    while i < len(raw):
        c = raw[i : i + 1]
        if c != b"\\":
            out += c
            i += 1
            continue
        nxt = raw[i + 1 : i + 2].decode("ascii", "replace")
        if nxt in simple:
            out += simple[nxt]
            i += 2
        elif nxt == "x" and re.fullmatch(rb"[0-9A-Fa-f]{2}", raw[i + 2 : i + 4] or b""):
            out.append(int(raw[i + 2 : i + 4], 16))
            i += 4
        else:
            raise CaseError(f"bad escape in stdin: {text!r}")
    return bytes(out)


def expand(text, env):
    return VARIABLE.sub(lambda m: env[m.group(1) or m.group(2)], text)


def visible(data):
    """Lines of output with tabs, carriage returns and other control bytes made visible."""
    text = data.decode("utf-8", "backslashreplace")
    lines = []
    for line in text.splitlines(keepends=True):
        body = line[:-1] if line.endswith("\n") else line
        body = body.replace("\t", "\\t").replace("\r", "\\r")
        body = re.sub(r"[\x00-\x08\x0b-\x1f\x7f]", lambda m: f"\\x{ord(m.group()):02x}", body)
        lines.append(body + ("\n" if line.endswith("\n") else "  <no line end>\n"))
    return lines


def run_case(case_path, cases_dir, ferrox, kivsim):
    """Runs one case; returns (passed, report text, actual stdout, actual status)."""
    name = os.path.relpath(case_path, cases_dir)
    try:
        headers, expected = parse_case(case_path)
        stdin = decode_stdin(headers.get("stdin", ""))
        if "status" not in headers:
            raise CaseError("no 'status:' line")
        want_status = int(headers["status"].strip())
    except (CaseError, ValueError, UnicodeDecodeError) as exc:
        return False, f"FAIL {name}: bad case file: {exc}\n", b"", None

    root = tempfile.mkdtemp(prefix="ferrox-case-")
    try:
        work = os.path.join(root, "work")
        state = os.path.join(root, "state")
        os.mkdir(work)
        env_vars = {
            "WORK": work,
            "DIR": state,
            "CASE": os.path.dirname(os.path.abspath(case_path)),
            "KIVSIM": kivsim,
            "FERROX": ferrox,
        }
        env = dict(os.environ, **env_vars)

        def step(argv, what, **kw):
            try:
                return subprocess.run(argv, cwd=work, env=env, capture_output=True, timeout=CASE_TIMEOUT, **kw)
            except subprocess.TimeoutExpired:
                raise CaseError(f"{what} did not finish within {CASE_TIMEOUT} s")
            except OSError as exc:
                raise CaseError(f"{what} could not run: {exc}")

        try:
            command = [ferrox] + shlex.split(expand(headers.get("args", ""), env_vars))
            preset = headers.get("preset", "").strip()
            trace = headers.get("trace", "no").strip()
            if trace not in ("yes", "no"):
                raise CaseError(f"trace: must be yes or no, not {trace!r}")
            if (headers["setup"] or trace == "yes") and not preset:
                raise CaseError("setup: and trace: lines need a preset: line")
            if preset:
                if not os.access(kivsim, os.X_OK):
                    raise CaseError(f"kivsim binary {kivsim} does not exist")
                done = step([kivsim, "init", state, "--preset", preset], "kivsim init")
                if done.returncode != 0:
                    raise CaseError(f"kivsim init failed: {done.stderr.decode(errors='replace')}")
                for line in headers["setup"]:
                    done = step([kivsim] + shlex.split(expand(line, env_vars)), f"setup {line!r}")
                    if done.returncode != 0:
                        raise CaseError(f"setup {line!r} failed: {done.stderr.decode(errors='replace')}")
                traced = ["--trace", os.path.join(work, "trace.jsonl")] if trace == "yes" else []
                command = [kivsim, "run", state] + traced + ["--"] + command
            for line in headers["exec"]:
                done = step(["bash", "-c", line], f"exec {line!r}")
                if done.returncode != 0:
                    raise CaseError(f"exec {line!r} failed: {done.stderr.decode(errors='replace')}")
            done = step(command, "ferrox", input=stdin)
            actual, status, stderr = done.stdout, done.returncode, done.stderr
            failures = []
            for line in headers["check"]:
                checked = step(["bash", "-c", line], f"check {line!r}")
                if checked.returncode != 0:
                    failures.append(f"check failed: {line}\n{checked.stdout.decode(errors='replace')}"
                                    f"{checked.stderr.decode(errors='replace')}")
        except CaseError as exc:
            return False, f"FAIL {name}: {exc}\n", b"", None
    finally:
        shutil.rmtree(root, ignore_errors=True)

    if status != want_status:
        failures.insert(0, f"exit status {status}, expected {want_status}")
    if actual != expected:
        diff = difflib.unified_diff(visible(expected), visible(actual), "expected", "actual")
        failures.append("stdout differs:\n" + "".join(diff))
    if failures and stderr:
        failures.append("stderr:\n" + stderr.decode(errors="replace"))
    if failures:
        return False, f"FAIL {name}: " + "\n".join(failures) + "\n", actual, status
    return True, "", actual, status


def main():
    parser = argparse.ArgumentParser(description="Run the ferrox transcript cases.")
    parser.add_argument("--cases", required=True, help="folder searched for *.case files")
    parser.add_argument("--ferrox", required=True, help="the ferrox binary")
    parser.add_argument("--kivsim", required=True, help="the kivsim binary (for cases with preset:)")
    parser.add_argument("--filter", default="", help="run only cases whose path contains this")
    parser.add_argument("--show", action="store_true", help="print actual output instead of comparing")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2, help="cases run at the same time")
    opts = parser.parse_args()

    cases_dir = os.path.abspath(opts.cases)
    ferrox = os.path.abspath(opts.ferrox)
    kivsim = os.path.abspath(opts.kivsim)
    cases = sorted(
        os.path.join(dirpath, f)
        for dirpath, _, files in os.walk(cases_dir)
        for f in files
        if f.endswith(".case") and opts.filter in os.path.relpath(os.path.join(dirpath, f), cases_dir)
    )

    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, opts.jobs)) as pool:
        results = list(pool.map(lambda c: run_case(c, cases_dir, ferrox, kivsim), cases))

    passed = failed = 0
    for case, (ok, report, actual, status) in zip(cases, results):
        if opts.show:
            name = os.path.relpath(case, cases_dir)
            sys.stdout.write(f"=== {name}: status {status}\n")
            if status is None:
                sys.stdout.write(report)
            sys.stdout.write("".join(visible(actual)))
            continue
        if ok:
            passed += 1
        else:
            failed += 1
            sys.stdout.write(report)
    if opts.show:
        return 0
    print(f"{passed} passed, {failed} failed")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
