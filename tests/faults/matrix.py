#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""The fault matrix: every operation of the table below that talks to a controller is run once
cleanly under kivsim, with a trace, to learn its controller commands; then once per command K of
each faulted adapter with `fail-ioctl=K`, once per function it uses with `status=FN:0x0004`, and,
when it resets an adapter, once with `reset-fail`. Every faulted run must

  - end as that failure should: a failed step fails its command (exit 1, the run's failure
    closing), an all-adapter loop closes as a failed run; a step allowed to fail quietly (the
    boot-services version read at start-up, a listing cell) leaves the run as it was, with the
    row's documented text;
  - show no success line for the step that failed nor any later step of that adapter;
  - leave every region and every page copy of every adapter either exactly as before the run or
    exactly as the clean run left it;
  - and, in a sanitizer build, make the sanitizers report nothing.

ferrox's standard output and kivsim's trace go to one file in the order they happen (ferrox
flushes each text as it is shown, kivsim appends each call when it returns), so the matrix knows
which lines came after the failing request.

--mode json runs every run with "-json" instead: each faulted run must then report the command
that failed as "failed" (or "exception") with at least one error text of its own, and exit 1; a
quiet fault leaves the report's exit status as the clean run's; every report passes the schema.

--mode dryrun runs each row whose clean run changes an adapter once more with "-dryrun" (and once
with "-json -dryrun"): the trace must hold no changing request (download, clean, persistent clear,
page write, reset), every region and page copy must be byte-identical, the requests before the
real run's first change must come first in the dry run too, every text before each stop must be
the real run's, and the report must give each stopped command (or adapter) "dry_run".

    matrix.py --ferrox build/ferrox --kivsim build/sim/kivsim [--mode console|json|dryrun]
              [--schema FILE] [--filter TEXT] [--jobs N] [--subset]

--subset runs, for each row, only the first and last command of each kind of request and every
status and reset fault (a quicker look while working on an operation). Prints one line per row (commands, faults,
seconds) and every failed check; exit status 0 only when every check held.
"""
import argparse
import concurrent.futures
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

TIMEOUT = 120
COMMAND = "0xC0484C14"
RESET = "0xC00C4C18"
BANNER_LINES = 2
FAIL_END = "\tUnable to Process Commands.\n\tExiting Ferrox.\n"
OK_END = "\tFinished Processing Commands Successfully.\n\tExiting Ferrox.\n"
# Texts that report something as done or found good.
SUCCESS = re.compile(r"Success|[Vv]erified|PASSED|Updated|Programmed|Parsed|\bValid\b|Compatible|compatible with"
                     r"|Will Not Run Until|Reset Completed")
NOT_SUCCESS = re.compile(r"ERROR|Error|Fail|FAIL|not |Not |Unable")
TRACE_ENTRY = re.compile(rb'\{"seq":\d+,[^\n]*\}\n')
SANITIZER = re.compile(r"AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer|runtime error:")

FERROX = KIVSIM = None
MODE = "console"
SCHEMA = None
DRY_STOP = "\t\tDry run: stopping before the first change to the adapter; nothing was written.\n"
# Requests that change a controller: firmware download, toolbox clean, SAS IO unit control.
CHANGING_FUNCTIONS = (0x09, 0x17, 0x1B)
CONFIG = 0x04


# ---- the table ----------------------------------------------------------------------------------
# name: the row; preset: kivsim host; setup: kivsim verbs run after init ($DIR, $WORK); files:
# images made with `kivsim image` ($WORK/NAME); args: ferrox's arguments ($FILES: the transcripts'
# VPD and Ethernet files); stdin: what is typed at
# its prompts; adapters: the adapters
# faulted; status: the clean run's exit status (0 unless the row says); quiet(f): True when the fault f may fail quietly (f.kind, f.function, f.sub,
# f.startup, f.k); text(f): a line the quiet run must show; later_allowed: success lines a later
# step may show after a failure because its Part says so; segment: a text that starts the part of
# the output belonging to the next adapter (all-adapter loops); loop: an all-adapter loop; patch:
# (adapter, page, offset, bytes, copies) written into a page before the run.

def startup_boot_read(f):
    """The boot-services version read while adapters are discovered: it may fail quietly."""
    return f.startup and f.function == 0x12 and (f.kind == "status" or f.sub == 0x02)


def always(f):
    return True


FW = ("fw.bin", ["firmware"])
FW12 = ("fw12.bin", ["firmware", "--fw-version", "12.0.0.0"])
BOOT = ("x86.bin", ["boot", "--kind", "x86", "--x86-version", "7.22.0.0"])
# A whole region, as the region upload writes it: "-b" writes it back as it is.
REGION = ("region.bin", ["boot", "--kind", "region", "--no-fcode", "--x86-version", "7.22.0.0"])

ROWS = [
    dict(name="firmware flash", preset="single", files=[FW12], args=["-f", "$WORK/fw12.bin"]),
    dict(name="firmware flash, force", preset="single", files=[FW12], args=["-o", "-force", "-f", "$WORK/fw12.bin"]),
    dict(name="firmware flash, no reset", preset="single", files=[FW12], args=["-noreset", "-f", "$WORK/fw12.bin"]),
    dict(name="-fwall", preset="fleet:2", files=[FW12], args=["-fwall", "$WORK/fw12.bin"], adapters=[0, 1],
         loop=True, segment="\tAttempting to flash firmware to Vantix SAS"),
    dict(name="boot-services flash", preset="single", files=[BOOT], args=["-b", "$WORK/x86.bin"]),
    dict(name="boot-services region restore", preset="single", files=[REGION],
         args=["-b", "$WORK/region.bin"]),
    dict(name="-biosall", preset="fleet:2", files=[BOOT], args=["-biosall", "$WORK/x86.bin"], adapters=[0, 1],
         loop=True, segment="\tAttempting to flash Boot Service to Vantix SAS"),
    # A listing cell that cannot be read shows dashes and the table goes on.
    dict(name="-listall", preset="default", args=["-listall"], adapters=[0, 1], quiet=always,
         text=lambda f: None if startup_boot_read(f) else "-----------"),
    dict(name="-listall, board names", preset="hp", args=["-listall"], quiet=always,
         text=lambda f: None if startup_boot_read(f) else "-----------"),
    # "-list": a page it cannot read gives its "Undetermined" lines (or none) and no failure.
    dict(name="-list", preset="single", args=["-list"], quiet=lambda f: f.function == 0x04),
    dict(name="-listsasadd", preset="single", args=["-o", "-listsasadd"],
         quiet=lambda f: f.startup or f.function != 0x04),
    # Erase and uploads. Only code 3's clean reaches a controller; the other codes need a host
    # boot, which this platform does not offer, so those runs fail even without a fault.
    dict(name="-e 3", preset="single", args=["-o", "-e", "3"]),
    dict(name="-e 3, no reset", preset="single", args=["-o", "-noreset", "-e", "3"]),
    dict(name="-e 2", preset="single", args=["-o", "-e", "2"], status=1),
    dict(name="-dflash", preset="single", files=[FW12, ("flash.bin", None)],
         setup=[["region", "$DIR", "0", "complete", "--save", "$WORK/flash.bin"]],
         args=["-o", "-dflash", "$WORK/flash.bin", "$WORK/fw12.bin"], status=1),
    dict(name="-ufirmware", preset="single", args=["-ufirmware", "$WORK/out.bin"]),
    dict(name="-ufwbackup", preset="single", args=["-o", "-ufwbackup", "$WORK/out.bin"]),
    dict(name="-ubios", preset="single", args=["-ubios", "$WORK/out.bin"]),
    dict(name="-umpb", preset="single", args=["-o", "-umpb", "$WORK/out.bin"]),
    dict(name="-uflash", preset="single", args=["-o", "-uflash", "$WORK/out.bin"]),
    dict(name="-unvdata", preset="single", args=["-o", "-unvdata", "$WORK/out.bin"]),
    # Manufacturing data: each is a read, a change and a write of its page (and a reset).
    dict(name="-sasadd", preset="single", args=["-o", "-sasadd", "5ABCDEF012345678"]),
    dict(name="-sasaddhi", preset="single", args=["-o", "-sasaddhi", "5ABCDEF"], stdin="012345678\n"),
    dict(name="-sasadd -devicename", preset="single",
         args=["-o", "-devicename", "-noreset", "-sasadd", "5ABCDEF012345678"]),
    dict(name="-sasadd -method port", preset="single",
         args=["-o", "-noreset", "-sasadd", "500605B000000010", "-method", "port"]),
    dict(name="-assem", preset="single", args=["-o", "-assem", "H3-25163-02B-XYZ"]),
    dict(name="-tracer", preset="single", args=["-o", "-tracer", "ABCDE"]),
    dict(name="-sbr", preset="single", args=["-sbr"]),
    # Manufacturing page 2 differing from its default: "-sbr" writes the default to NVRAM.
    dict(name="-sbr, page 2 differs", preset="single", args=["-sbr"],
         patch=[("0", "man2", 16, b"\x00\x01\x00\x00", ["current", "nvram"])]),
    # VPD and Ethernet settings: each file is read, its page written (and, for "-eth", a reset).
    dict(name="-vpd", preset="single", args=["-o", "-vpd", "$FILES/edge20.vpd"]),
    dict(name="-showvpd", preset="single", args=["-o", "-showvpd"]),
    # A failed page write is still followed by the reset, whose own line says it went through.
    dict(name="-eth", preset="single", args=["-o", "-eth", "$FILES/settings.eth"],
         later_allowed=["\tAdapter Successfully Reset"]),
    dict(name="-showeth", preset="single", args=["-o", "-showeth"]),
    # Pass/fail tests and resets.
    dict(name="-testfw", preset="single", args=["-o", "-testfw", "11.00.00.00"]),
    dict(name="-testbios", preset="single", args=["-o", "-testbios", "07.21.00.00"]),
    dict(name="-testls", preset="single", args=["-o", "-testls", "0", "3"]),
    dict(name="-testlsall", preset="single", args=["-o", "-testlsall"]),
    dict(name="-testprodid", preset="single", args=["-o", "-testprodid", "2213"]),
    dict(name="-reset", preset="single", args=["-o", "-reset"]),
    dict(name="-resetall", preset="default", args=["-o", "-resetall"], adapters=[0, 1], loop=True,
         segment="\n\tAttempting to Reset adapter Vantix SAS"),
    dict(name="-ver", preset="single", args=["-ver"], quiet=always),
    dict(name="-c 1", preset="default", args=["-o", "-c", "1", "-ver"], adapters=[0, 1], quiet=always),
    dict(name="-cpci", preset="default", args=["-o", "-cpci", "00:03:00:00", "-ver"], adapters=[1], quiet=always),
    dict(name="-testssid", preset="single", args=["-o", "-testssid", "1000:3020"], quiet=always),
]


# ---- one run ------------------------------------------------------------------------------------

class Fault:
    def __init__(self, kind, adapter, rule, k=0, function=None, sub=None, startup=False):
        self.kind, self.adapter, self.rule, self.k = kind, adapter, rule, k
        self.function, self.sub, self.startup = function, sub, startup

    def __str__(self):
        return "adapter %d %s" % (self.adapter, self.rule)


# Data files the transcripts keep (VPD and Ethernet settings), named $FILES/NAME in a row.
FILES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "transcripts", "mfgdata", "files")


def substitute(words, work):
    return [w.replace("$WORK", work).replace("$FILES", FILES) for w in words]


def make_host(row, work):
    host = os.path.join(work, "host")
    shutil.rmtree(host, ignore_errors=True)
    subprocess.run([KIVSIM, "init", host, "--preset", row["preset"]], check=True, timeout=TIMEOUT)
    for verb in row.get("setup", []):
        subprocess.run([KIVSIM] + [w.replace("$DIR", host) for w in substitute(verb, work)], check=True,
                       timeout=TIMEOUT)
    for adapter, page, offset, data, copies in row.get("patch", []):
        path = os.path.join(work, "patched.bin")
        subprocess.run([KIVSIM, "page", host, adapter, page, "--save", path], check=True, timeout=TIMEOUT)
        raw = bytearray(open(path, "rb").read())
        raw[offset:offset + len(data)] = data
        open(path, "wb").write(raw)
        for copy in copies:
            subprocess.run([KIVSIM, "page", host, adapter, page, "--copy", copy, "--load", path], check=True,
                           timeout=TIMEOUT)
    return host


def snapshot(host):
    """Hash of every region and every page copy of every adapter, from the state folder."""
    state = json.load(open(os.path.join(host, "state.json")))
    marks = {}
    for i, a in enumerate(state["adapters"]):
        for name, region in a["regions"].items():
            digest = None
            if region:
                with open(os.path.join(host, region["file"]), "rb") as f:
                    digest = hashlib.sha1(f.read()).hexdigest()
            marks["adapter %d region %s" % (i, name)] = digest
        pack = open(os.path.join(host, a["pages"]["file"]), "rb").read() if a["pages"].get("file") else b""
        for page, copies in a["pages"].get("copies", {}).items():
            for copy in ("current", "nvram", "default"):
                span = copies.get(copy)
                digest = hashlib.sha1(pack[span[0]:span[0] + span[1]]).hexdigest() if span else None
                marks["adapter %d page %s %s" % (i, page, copy)] = digest
    return marks


MODE_ARGS = {"console": [], "json": ["-json"], "dryrun": ["-dryrun"], "json-dryrun": ["-json", "-dryrun"]}


def run_ferrox(row, work, host, mode=None):
    """One run: (exit status, events, output text, stderr). Events are ("text", str) and
    ("call", trace entry) in the order they happened."""
    combined = os.path.join(work, "combined")
    if os.path.exists(combined):
        os.remove(combined)
    front = MODE_ARGS[mode or MODE]
    with open(combined, "ab") as out:
        r = subprocess.run([KIVSIM, "run", host, "--trace", combined, "--", FERROX] + front + substitute(row["args"], work),
                           input=row.get("stdin", "").encode("latin-1"), stdout=out, stderr=subprocess.PIPE,
                           timeout=TIMEOUT, cwd=work)
    data = open(combined, "rb").read()
    events, text, pos = [], [], 0
    for m in TRACE_ENTRY.finditer(data):
        if m.start() > pos:
            events.append(("text", data[pos:m.start()].decode("latin-1")))
        events.append(("call", json.loads(m.group(0))))
        pos = m.end()
    if pos < len(data):
        events.append(("text", data[pos:].decode("latin-1")))
    output = "".join(e[1] for e in events if e[0] == "text")
    return r.returncode, events, output, r.stderr.decode("latin-1", "replace")


def commands(events, adapter):
    """The controller commands to one adapter, in order, each with whether it came at start-up
    (before the tool showed anything after its banner)."""
    shown, found = "", []
    for kind, e in events:
        if kind == "text":
            shown += e
        elif e["call"] == "ioctl" and e.get("request") == COMMAND and e.get("adapter_number") == adapter:
            message = bytes.fromhex(e.get("message", ""))
            startup = shown.count("\n") <= BANNER_LINES
            found.append((int(e["function"], 16), message[0] if message else None, startup))
    return found


def resets(events, adapter):
    return any(k == "call" and e["call"] == "ioctl" and e.get("request") == RESET and e.get("adapter_number") == adapter
               for k, e in events)


def struck(events, fault):
    """Indexes of the events where the fault struck, in order."""
    found = []
    for i, (kind, e) in enumerate(events):
        if kind != "call" or e["call"] != "ioctl" or e.get("adapter_number") != fault.adapter:
            continue
        if fault.kind == "ioctl" and e.get("request") == COMMAND and e["result"] == -1:
            found.append(i)
        if fault.kind == "reset" and e.get("request") == RESET and e["result"] == -1:
            found.append(i)
        if fault.kind == "status" and e.get("request") == COMMAND and int(e.get("function", "0"), 16) == fault.function:
            reply = bytes.fromhex(e.get("reply", ""))
            if len(reply) >= 16 and (reply[14] | reply[15] << 8) & 0x7FFF == 0x0004:
                found.append(i)
    return found


def at_startup(events, index):
    """True when the event came before the tool showed anything after its banner."""
    return "".join(e for k, e in events[:index] if k == "text").count("\n") <= BANNER_LINES


def check_run(row, fault, clean, before, after, status, events, output, stderr):
    problems = []
    hits = struck(events, fault)
    at = hits[0] if hits else None
    # A fault counts as one of start-up when every request it struck came before the operation
    # (in the report mode, as the clean run placed those requests).
    if MODE == "console":
        fault.startup = bool(hits) and all(at_startup(events, i) for i in hits)
    quiet = row.get("quiet", startup_boot_read)(fault) or startup_boot_read(fault)
    # An adapter whose IOC facts failed at discovery is still listed; only the firmware transfers
    # and the toolbox refuse it, so an operation that uses none of them does not notice.
    quiet = quiet or (fault.startup and fault.function == 0x03 and not clean["transfers"])
    if SANITIZER.search(stderr):
        problems.append("sanitizer report:\n" + stderr)
    if MODE == "json":
        problems += check_report(clean, quiet, fault, at, status, output)
    elif quiet:
        if status != clean["status"] or not output.endswith(OK_END if clean["status"] == 0 else FAIL_END):
            problems.append("a quiet failure changed the run's outcome (status %d)" % status)
        want = row.get("text", lambda f: None)(fault)
        if want and at is not None and want not in output:
            problems.append("the documented text %r is missing" % want)
    else:
        if at is None:
            problems.append("the fault never struck")
        if status != 1 or not output.endswith(FAIL_END):
            problems.append("the run did not end as a failed run (status %d)" % status)
    if at is not None and not quiet and MODE == "console":
        later = "".join(e for k, e in events[at + 1:] if k == "text")
        if at_startup(events, at):
            # Nothing of the operation has run yet: its own checks of the file may pass; from its
            # first failure on, nothing may.
            first = next((m.start() for m in re.finditer(r"[^\n]*\n", later) if NOT_SUCCESS.search(m.group(0))), None)
            later = later[first:] if first is not None else ""
        if row.get("segment") and row["segment"] in later:
            later = later[:later.index(row["segment"])]
        for line in later.splitlines():
            if line in row.get("later_allowed", []):
                continue
            if SUCCESS.search(line) and not NOT_SUCCESS.search(line):
                problems.append("success line after the failure: %r" % line)
    for key, mark in after.items():
        if mark != before.get(key) and mark != clean["after"].get(key):
            problems.append("%s is neither as before nor as a completed run leaves it" % key)
    return problems


def report_of(output):
    """The run's report, checked against the schema; (document, problems)."""
    try:
        doc = json.loads(output)
    except ValueError as e:
        return None, ["not one JSON document: %s: %r" % (e, output[:300])]
    problems = []
    if SCHEMA is not None:
        import jsonschema
        try:
            jsonschema.validate(doc, SCHEMA)
        except jsonschema.ValidationError as e:
            problems.append("schema: %s at %s" % (e.message, list(e.absolute_path)))
    return doc, problems


def check_report(clean, quiet, fault, at, status, output):
    """A faulted run in the report mode: the failure is a failed command with an error text."""
    doc, problems = report_of(output)
    if doc is None:
        return problems
    if doc["ferrox"]["exit_status"] != status:
        problems.append("the report's exit status %d is not the process's %d" % (doc["ferrox"]["exit_status"], status))
    if quiet:
        if status != clean["status"]:
            problems.append("a quiet failure changed the run's outcome (status %d)" % status)
        return problems
    if at is None:
        problems.append("the fault never struck")
    if status != 1:
        problems.append("the run did not fail (status %d)" % status)
    failed = [i for i, c in enumerate(doc["commands"]) if c["result"] in ("failed", "exception")]
    if not failed:
        problems.append("no command is reported failed: %s" % [(c["option"], c["result"]) for c in doc["commands"]])
    for i in failed:
        if not any(m["command"] == i and m["severity"] == "error" for m in doc["messages"]):
            problems.append("the failed command %s has no error text: %r" % (
                doc["commands"][i]["option"], [m["text"] for m in doc["messages"] if m["command"] == i]))
    return problems


def changing(events):
    """The changing requests of a run's trace: (event index, adapter, what)."""
    found = []
    for i, (kind, e) in enumerate(events):
        if kind != "call" or e["call"] != "ioctl":
            continue
        if e.get("request") == RESET:
            found.append((i, e.get("adapter_number"), "reset"))
        elif e.get("request") == COMMAND:
            function = int(e.get("function", "0"), 16)
            if function in CHANGING_FUNCTIONS or (function == CONFIG and e.get("data_out")):
                found.append((i, e.get("adapter_number"), "function 0x%02X" % function))
    return found


def first_change(events):
    """Index of the event that begins the run's first change. A page write begins with the header
    request the library sends for it, right before the write itself."""
    first = changing(events)[0][0]
    calls = [i for i, (k, e) in enumerate(events[:first]) if k == "call" and e["call"] == "ioctl"]
    if events[first][1].get("function") is not None and int(events[first][1]["function"], 16) == CONFIG and calls:
        before = events[calls[-1]][1]
        if before.get("request") == COMMAND and int(before.get("function", "0"), 16) == CONFIG \
                and before.get("message", "")[:2] == "00":
            return calls[-1]
    return first


def requests(events, upto=None):
    """The controller requests (adapter, request, message) of the events before index upto."""
    return [(e.get("adapter_number"), e.get("request"), e.get("message")) for k, e in events[:upto]
            if k == "call" and e["call"] == "ioctl"]


def segments(text, row):
    """The text cut where each adapter of an all-adapter loop begins (the whole text otherwise)."""
    mark = row.get("segment")
    if not mark:
        return [text]
    parts = text.split(mark)
    return [parts[0]] + [mark + p for p in parts[1:]]


def check_dry_run(row, clean, before, after, status, events, output, stderr):
    problems = []
    if SANITIZER.search(stderr):
        problems.append("sanitizer report:\n" + stderr)
    for i, adapter, what in changing(events):
        problems.append("the dry run sent a changing request to adapter %s: %s" % (adapter, what))
    for key, mark in after.items():
        if mark != before.get(key):
            problems.append("%s changed in the dry run" % key)
    if DRY_STOP not in output:
        problems.append("the dry run never stopped")
    first = first_change(clean["events"])
    real_reads, dry_reads = requests(clean["events"], first), requests(events)
    if dry_reads[:len(real_reads)] != real_reads:
        problems.append("the requests before the first change differ from the real run's")
    real, dry = segments(clean["output"], row), segments(output, row)
    if len(real) != len(dry):
        problems.append("the dry run visited %d adapters, the real run %d" % (len(dry) - 1, len(real) - 1))
    for n, (r, d) in enumerate(zip(real, dry)):
        shown = d.split(DRY_STOP)[0]
        if DRY_STOP not in d and n == len(dry) - 1:
            shown = shown[:shown.rfind("\t", 0, shown.rfind("\t"))]  # the closing lines may differ
        if not r.startswith(shown):
            problems.append("text before the stop differs from the real run's:\n%r\n%r" % (shown[-400:], r[:len(shown)][-400:]))
    return problems


def check_dry_report(row, status, output):
    doc, problems = report_of(output)
    if doc is None:
        return problems
    results = []
    for c in doc["commands"]:
        results += [a["result"] for a in c.get("adapters", [])] if "adapters" in c else [c["result"]]
    if "dry_run" not in results:
        problems.append("no command or adapter is reported dry_run: %s" % results)
    stops = sum(m["text"] == DRY_STOP for m in doc["messages"])
    if stops != results.count("dry_run"):
        problems.append("%d stop lines for %d dry_run results" % (stops, results.count("dry_run")))
    if status != (1 if "failed" in results else 0):
        problems.append("exit status %d with the results %s" % (status, results))
    return problems


def run_dry(row, clean):
    problems = []
    # Nobody answers a prompt in the report mode: a row that types at one is proven on the console.
    for mode in ("dryrun",) if row.get("stdin") else ("dryrun", "json-dryrun"):
        work = tempfile.mkdtemp(prefix="ferrox-matrix-")
        try:
            make_files(row, work)
            host = make_host(row, work)
            before = snapshot(host)
            status, events, output, stderr = run_ferrox(row, work, host, mode)
            if mode == "dryrun":
                problems += check_dry_run(row, clean, before, snapshot(host), status, events, output, stderr)
            else:
                problems += check_dry_report(row, status, output)
        finally:
            shutil.rmtree(work, ignore_errors=True)
    return problems


def faults_of(row, clean_events, subset):
    faults = []
    for adapter in row.get("adapters", [0]):
        cmds = commands(clean_events, adapter)
        kinds = {}
        for k, (function, sub, startup) in enumerate(cmds, 1):
            kinds.setdefault((function, sub, startup), []).append(k)
        keep = set(range(1, len(cmds) + 1))
        if subset:
            keep = {ks[0] for ks in kinds.values()} | {ks[-1] for ks in kinds.values()}
        for k, (function, sub, startup) in enumerate(cmds, 1):
            if k in keep:
                faults.append(Fault("ioctl", adapter, "fail-ioctl=%d" % k, k, function, sub, startup))
        for function in sorted({c[0] for c in cmds}):
            startup = all(st for f, _, st in cmds if f == function)
            faults.append(Fault("status", adapter, "status=0x%02X:0x0004" % function, function=function,
                                startup=startup))
        if resets(clean_events, adapter):
            faults.append(Fault("reset", adapter, "reset-fail"))
    return faults


def run_fault(row, fault, clean):
    work = tempfile.mkdtemp(prefix="ferrox-matrix-")
    try:
        make_files(row, work)
        host = make_host(row, work)
        subprocess.run([KIVSIM, "fault", host, str(fault.adapter), fault.rule], check=True, timeout=TIMEOUT)
        before = snapshot(host)
        status, events, output, stderr = run_ferrox(row, work, host)
        problems = check_run(row, fault, clean, before, snapshot(host), status, events, output, stderr)
        return fault, problems, output
    finally:
        shutil.rmtree(work, ignore_errors=True)


def make_files(row, work):
    for name, words in row.get("files", []):
        if words is None:
            continue  # made by a setup verb
        subprocess.run([KIVSIM, "image"] + words + ["-o", os.path.join(work, name)], check=True, timeout=TIMEOUT)


def run_row(row, pool, subset):
    start = time.monotonic()
    work = tempfile.mkdtemp(prefix="ferrox-matrix-")
    try:
        make_files(row, work)
        host = make_host(row, work)
        # The clean run is a console run in every mode: its texts place each request before or
        # after the operation's start, which the report's texts cannot.
        status, events, output, stderr = run_ferrox(row, work, host, "console")
        transfers = any(f in (0x09, 0x12, 0x17) and not startup
                        for a in row.get("adapters", [0]) for f, _, startup in commands(events, a))
        clean = {"status": status, "events": events, "after": snapshot(host), "transfers": transfers,
                 "output": output}
    finally:
        shutil.rmtree(work, ignore_errors=True)
    problems = []
    if status != row.get("status", 0) or SANITIZER.search(stderr):
        problems.append(("clean run", "status %d\n%s%s" % (status, output, stderr)))
    if MODE == "dryrun":
        # Only the rows that change an adapter have a stop to prove.
        found = [("dry run", p) for p in run_dry(row, clean)] if changing(events) else []
        counts = {a: len(commands(events, a)) for a in row.get("adapters", [0])}
        return counts, 2 if changing(events) else 0, time.monotonic() - start, problems + found
    faults = faults_of(row, events, subset)
    for fault, found, out in pool.map(lambda f: run_fault(row, f, clean), faults):
        problems += [(str(fault), p + ("\n--- output:\n" + out if "output" not in p else "")) for p in found]
    counts = {a: len(commands(events, a)) for a in row.get("adapters", [0])}
    return counts, len(faults), time.monotonic() - start, problems


def main():
    global FERROX, KIVSIM, MODE, SCHEMA
    parser = argparse.ArgumentParser()
    parser.add_argument("--ferrox", required=True)
    parser.add_argument("--kivsim", required=True)
    parser.add_argument("--mode", choices=["console", "json", "dryrun"], default="console")
    parser.add_argument("--schema", help="the report's JSON Schema, checked in the report modes")
    parser.add_argument("--filter", default="")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    parser.add_argument("--subset", action="store_true")
    args = parser.parse_args()
    FERROX, KIVSIM = os.path.abspath(args.ferrox), os.path.abspath(args.kivsim)
    MODE = args.mode
    SCHEMA = json.load(open(args.schema, encoding="utf-8")) if args.schema else None
    failed = 0
    total = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        for row in ROWS:
            if args.filter not in row["name"]:
                continue
            if MODE == "json" and row.get("stdin"):
                # Nobody answers a prompt in the report mode: such a row fails there even unfaulted.
                print("%-28s skipped: it types at a prompt, which the report mode never reads" % row["name"])
                continue
            counts, nfaults, seconds, problems = run_row(row, pool, args.subset)
            shown = ", ".join("adapter %d: %d commands" % kv for kv in counts.items())
            kind = "dry runs" if MODE == "dryrun" else "faulted runs"
            print("%-28s %s; %d %s; %.1f s%s" % (row["name"], shown, nfaults, kind, seconds,
                                                "" if not problems else "; %d FAILED" % len(problems)))
            for where, p in problems:
                print("  FAIL %s: %s: %s" % (row["name"], where, p))
            failed += len(problems)
            sys.stdout.flush()
    print("matrix: %.1f s, %d failed checks" % (time.monotonic() - total, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
