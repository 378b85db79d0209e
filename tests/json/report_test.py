#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""The "-json" report against the console run, case by case.

Each case runs ferrox twice on two fresh kivsim hosts made alike: once as given, once with
"-json". The report must be one JSON document that the schema accepts (and that jq and node parse
too), its texts joined, with the bytes of "raw_bytes" put back, must be the console run's standard
output byte for byte, both exit statuses and the report's must agree, the messages of an
all-adapter command must name their adapter, and the case's own check must hold on the report.

usage: report_test.py --ferrox BIN --kivsim BIN --schema FILE [--filter SUBSTRING]
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

import jsonschema

ARGS = None


def kivsim(*words):
    subprocess.run([ARGS.kivsim, *words], check=True, stdout=subprocess.DEVNULL)


def make_host(work, case):
    host = os.path.join(work, "host")
    kivsim("init", host, "--preset", case.get("preset", "default"))
    for line in case.get("setup", []):
        kivsim(line[0], host, *line[1:])
    for line in case.get("exec", []):
        subprocess.run(["bash", "-c", line.replace("$KIVSIM", ARGS.kivsim)], cwd=work, check=True)
    for index, page, edit in case.get("pages", []):
        patch_page(host, work, index, page, edit)
    return host


def patch_page(host, work, index, page, edit):
    """Saves a page of adapter index, lets edit change its bytes, and loads it into every copy."""
    path = os.path.join(work, f"{page}-{index}.bin")
    kivsim("page", host, str(index), page, "--save", path)
    data = bytearray(open(path, "rb").read())
    edit(data)
    open(path, "wb").write(bytes(data))
    kivsim("page", host, str(index), page, "--load", path)


def run(case, with_json):
    work = tempfile.mkdtemp(prefix="ferrox-json-")
    host = make_host(work, case)
    args = [a.replace("$WORK", work) for a in case["args"]]
    if with_json:
        args = case.get("json_args", ["-json"] + args)
        args = [a.replace("$WORK", work) for a in args]
    return ferrox(host, work, args), work


def ferrox(host, work, args):
    return subprocess.run([ARGS.kivsim, "run", host, "--", ARGS.ferrox, *args], cwd=work,
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=120)


def with_raw_bytes(doc):
    """The document with each string of "raw_bytes" replaced by its exact bytes."""
    doc = json.loads(json.dumps(doc))
    for raw in doc["raw_bytes"]:
        parts = raw["pointer"].split("/")[1:]
        node = doc
        for part in parts[:-1]:
            node = node[int(part) if isinstance(node, list) else part]
        last = int(parts[-1]) if isinstance(node, list) else parts[-1]
        node[last] = bytes.fromhex(raw["hex"])
    return doc


def joined_texts(doc):
    texts = [m["text"] for m in with_raw_bytes(doc)["messages"]]
    return b"".join(t if isinstance(t, bytes) else t.encode("utf-8") for t in texts)


def other_parsers(out):
    """Problems jq and node have with the document (each only where it is installed)."""
    problems = []
    for tool, argv in (("jq", ["jq", "-e", ".json_format_version"]),
                       ("node", ["node", "-e", "JSON.parse(require('fs').readFileSync(0, 'utf8'))"])):
        if shutil.which(argv[0]):
            r = subprocess.run(argv, input=out, capture_output=True)
            if r.returncode != 0:
                problems.append(f"{tool} refuses the document: {r.stderr[:200]!r}")
    return problems


def adapters_of_messages(doc):
    """Every message of an all-adapter command names an adapter that the command visited."""
    problems = []
    for m in doc["messages"]:
        c = doc["commands"][m["command"]] if m["command"] is not None else None
        if c is not None and c["option"] in ("-fwall", "-biosall", "-resetall"):
            if m.get("adapter") not in [a["index"] for a in c["adapters"]] + [None]:
                problems.append(f"message {m} names no adapter of its command")
        elif "adapter" in m:
            problems.append(f"message {m} of another command names an adapter")
    return problems


# Checks on the report. Each takes the document and returns a list of problems.
def command(doc, option):
    found = [c for c in doc["commands"] if c["option"] == option]
    return found[-1] if found else None


def expect(problems, cond, text):
    if not cond:
        problems.append(text)


def listall_default(doc):
    p = []
    c = command(doc, "-listall")
    ads = c["data"]["adapters"]
    expect(p, [a["index"] for a in ads] == [0, 1], f"indexes {[a['index'] for a in ads]}")
    expect(p, ads[0]["controller"] == "Birch(B2)", f"controller {ads[0]['controller']!r}")
    expect(p, [a["device_id"] for a in ads] == [0x72, 0x87], f"device IDs {[a['device_id'] for a in ads]}")
    expect(p, ads[0]["pci_address"] == "00:01:00:00", "pci address")
    expect(p, ads[0]["firmware_version"] == "11.00.00.00", "firmware version")
    expect(p, ads[0]["nvdata_version"] == "0b.00.02.00", "nvdata version")
    expect(p, ads[0]["bios_version"] == "07.21.00.00", "bios version")
    expect(p, ads[0]["sas_address"] is None, "-listall reads no SAS address")
    expect(p, c["adapter"] == 0 and c["result"] == "success", "command result")
    implied = doc["commands"][1]
    expect(p, implied["option"] == "-c" and implied["implied"] and implied["parameters"] == ["0"],
           "implied choice")
    return p


def listall_erased(doc):
    ads = command(doc, "-listall")["data"]["adapters"]
    p = []
    expect(p, ads[0]["firmware_version"] is None and ads[0]["nvdata_version"] is None,
           f"an erased firmware region gives null versions, never dashes: {ads[0]}")
    expect(p, ads[1]["firmware_version"] == "11.00.00.00", "the other adapter keeps its version")
    return p


def listall_hp(doc):
    ads = command(doc, "-listall")["data"]["adapters"]
    return [] if all(a["board_name"] for a in ads) else ["board form gives the board names"]


def list_one(doc):
    a = command(doc, "-list")["data"]["adapters"][0]
    p = []
    want = {"index": 1, "controller": "Larch_2(D1)", "device_id": 0x87, "sas_address": "500605b-0-0123-45b0",
            "product_id": "0x2213", "product_family": "IT", "firmware_version": "11.00.00.00",
            "nvdata_version_default": "0b.00.02.00", "nvdata_vendor": "VANTIX  ",
            "uefi_version": "07.01.04.05", "fcode_version": "01.00.56.00", "board_name": "SAS2 8i",
            "board_assembly": "H3-25163-02A", "board_tracer": "SV91234567"}
    for key, value in want.items():
        expect(p, a[key] == value, f"{key}: {a[key]!r} != {value!r}")
    return p


def list_undetermined(doc):
    a = command(doc, "-list")["data"]["adapters"][0]
    p = []
    for key in ("sas_address", "nvdata_version_default", "nvdata_version_persistent"):
        expect(p, a[key] is None, f"{key} undetermined is null, got {a[key]!r}")
    return p


def sasadd(doc):
    c = command(doc, "-listsasadd")
    return [] if c["data"] == {"sas_address": "500605b-0-0123-45a0"} else [f"data {c['data']}"]


def sasadd_missing(doc):
    c = command(doc, "-listsasadd")
    p = []
    expect(p, c["result"] == "failed" and c["data"] == {"sas_address": None}, f"command {c}")
    expect(p, any(m["severity"] == "error" and m["command"] == doc["commands"].index(c)
                  for m in doc["messages"]), "its error text is marked error and belongs to it")
    return p


def version(doc):
    c = command(doc, "-ver")
    return [] if c["data"] == {"version": "17.00.00.00", "version_date": "2013.07.19"} else [str(c)]


def not_found(doc):
    c = command(doc, "-listsasadd")
    p = []
    expect(p, c["result"] == "not_found" and c["ioc_status"] is None, f"command {c}")
    expect(p, doc["ferrox"]["exit_status"] == 1, "the run fails")
    return p


def failed_flash(doc):
    c = command(doc, "-f")
    p = []
    expect(p, c["result"] == "failed" and c["ioc_status"] == 7 and c["ioc_log_info"] == 0, f"command {c}")
    expect(p, c["parameters"][0].endswith("fw.bin"), "the file is its parameter")
    return p


def command_file(doc):
    p = []
    expect(p, [c["option"] for c in doc["commands"]] == ["-json", "-c", "-listall"], "commands of the file")
    expect(p, doc["ferrox"]["argv"][1].startswith("@"), "argv is the process's")
    return p


def no_adapter(doc):
    p = []
    expect(p, [c["option"] for c in doc["commands"]] == ["-json", "-ver"], "commands")
    expect(p, "No Vantix SAS adapters found" in "".join(m["text"] for m in doc["messages"]), "texts")
    return p


def help_unpaged(doc):
    texts = "".join(m["text"] for m in doc["messages"])
    p = []
    expect(p, "Press ENTER" not in texts, "the help is not paged")
    expect(p, "\t-json:" in texts and "\t-dflash x y:" in texts, "every row shown, -json's too")
    return p


def log_file(doc):
    # The log gets the console texts in the report mode too: its first line is the command line,
    # then every text shown from "-l" on.
    logging = command(doc, "-l")
    log = open(logging["parameters"][0], encoding="utf-8").read()
    first, rest = log.split("\n", 1)
    after = doc["commands"].index(logging)
    at = next(i for i, m in enumerate(doc["messages"]) if m["command"] is not None and m["command"] > after)
    shown = "".join(m["text"] for m in doc["messages"][at:])
    p = []
    expect(p, first == " ".join(doc["ferrox"]["argv"]) + " ", f"log's first line {first!r}")
    expect(p, rest == shown, f"log {rest!r}")
    return p


def verdicts(doc):
    return [(c["option"], c["result"], c["data"]) for c in doc["commands"] if c["option"].startswith("-test")]


def tests_pass(doc):
    want = [("-testfw", "success", {"expected": "11.00.00.00", "found": "11.00.00.00", "passed": True}),
            ("-testbios", "success", {"expected": "07.21.00.00", "found": "07.21.00.00", "passed": True}),
            ("-testls", "success", {"expected": "6.0 Gbps", "found": "6.0 Gbps", "passed": True}),
            ("-testprodid", "success", {"expected": "0x2213", "found": "0x2213", "passed": True}),
            ("-testssid", "success", {"expected": "1000:3020", "found": "1000:3020", "passed": True})]
    return [] if verdicts(doc) == want else [f"verdicts {verdicts(doc)}"]


def test_fails(doc):
    want = [("-testfw", "failed", {"expected": "12.00.00.00", "found": "11.00.00.00", "passed": False})]
    return [] if verdicts(doc) == want else [f"verdicts {verdicts(doc)}"]


def one_verdict(want):
    def check(doc):
        return [] if verdicts(doc) == [want] else [f"verdicts {verdicts(doc)}, want {[want]}"]
    return check


# Manufacturing page 1: header, then the VPD block: the product name, a read-only resource (part
# number, serial number, checksum) and a read-write resource (a text and a binary keyword).
def vpd_block(end_tag=True):
    def resource(tag, entries):
        body = b"".join(k + bytes([len(v)]) + v for k, v in entries)
        return bytes([tag]) + len(body).to_bytes(2, "little") + body
    name = b"SAS2 HBA 8i"
    block = bytes([0x82]) + len(name).to_bytes(2, "little") + name
    block += resource(0x90, [(b"PN", b"H3-25163"), (b"SN", b"SV9123"), (b"RV", b"\x5a")])
    block += resource(0x91, [(b"V1", b"rack 7"), (b"YA", b"\x00\xff")])
    return block + (b"\x78" if end_tag else b"")


def set_vpd(end_tag):
    def edit(page):
        block = vpd_block(end_tag)
        page[4:4 + 256] = block + bytes(256 - len(block))
    return edit


def showvpd(doc):
    c = command(doc, "-showvpd")
    want = {"programmed": True, "product_name": "SAS2 HBA 8i", "complete": True,
            "read_only": [{"keyword": "PN", "value": "H3-25163", "form": "text"},
                          {"keyword": "SN", "value": "SV9123", "form": "text"},
                          {"keyword": "RV", "value": "5a", "form": "hex"}],
            "read_write": [{"keyword": "V1", "value": "rack 7", "form": "text"},
                           {"keyword": "YA", "value": "00ff", "form": "hex"}]}
    return [] if c["data"] == want else [f"data {c['data']}"]


def showvpd_incomplete(doc):
    c = command(doc, "-showvpd")
    p = []
    expect(p, c["result"] == "failed" and c["data"]["complete"] is False, f"command {c}")
    expect(p, len(c["data"]["read_write"]) == 2, "the keywords read before the walk left the field")
    return p


def showvpd_unprogrammed(doc):
    d = command(doc, "-showvpd")["data"]
    want = {"programmed": False, "product_name": None, "complete": True, "read_only": [], "read_write": []}
    return [] if d == want else [f"data {d}"]


def set_eth_ipv6(page):
    page[12:16] = (0x3).to_bytes(4, "little")        # enabled, IPv6 addresses
    page[16] = 0x83                                   # full duplex, 1 Gb/s
    page[20:26] = bytes([0x66, 0x55, 0x44, 0x33, 0x22, 0x00])  # shown last byte first
    groups = {28: [0x2001, 0xdb8, 0, 0, 0, 0, 0, 1],      # the longest run of zeros goes
              44: [0xffff, 0xffff, 0xffff, 0xffff, 0, 0, 0, 0],
              60: [0x2001, 0xdb8, 0, 1, 0, 0, 0, 1],      # of two equal runs, the first
              76: [0, 0, 0, 0, 0, 0, 0, 0],
              92: [0x2001, 0xdb8, 1, 2, 3, 4, 5, 6],      # no run of two: nothing is shortened
              108: [0xfe80, 0, 0, 0, 0x0202, 0xb3ff, 0xfe1e, 0x8329]}
    for at, g in groups.items():
        words = [(g[6 - 2 * i] << 16) | g[7 - 2 * i] for i in range(4)]  # the first groups last
        page[at:at + 16] = b"".join(w.to_bytes(4, "little") for w in words)
    page[124:124 + 32] = b"bay7-hba".ljust(32, b"\0")


def showeth_ipv6(doc):
    d = command(doc, "-showeth")["data"]
    want = {"host_name": "bay7-hba", "enabled": True, "ipv6": True, "duplex": "full",
            "connection": "Connected at 1 Gb/s", "mac_address": "00:22:33:44:55:66",
            "ip_address": "2001:db8::1", "subnet_mask": "ffff:ffff:ffff:ffff::",
            "gateway_address": "2001:db8:0:1::1", "dns1_address": "::",
            "dns2_address": "2001:db8:1:2:3:4:5:6", "dhcp_address": "fe80::202:b3ff:fe1e:8329"}
    return [f"{k}: {d.get(k)!r} != {v!r}" for k, v in want.items() if d.get(k) != v]


def showeth_disabled(doc):
    d = command(doc, "-showeth")["data"]
    p = []
    expect(p, d["enabled"] is False and d["ip_address"] is None and d["mac_address"] is None, f"data {d}")
    expect(p, isinstance(d["interfaces"], int) and isinstance(d["host_name"], str), f"data {d}")
    return p


def phy_rate(index, rate):
    def edit(page):
        page[16 + 20 * index + 3] = rate << 4
    return edit


def testlsall_down(doc):
    c = command(doc, "-testlsall")
    phys = c["data"]["phys"]
    p = []
    shown = [m["text"] for m in doc["messages"] if m["text"].startswith("\tPhy ")]
    expect(p, [f"\tPhy {x['phy']}: {x['link_rate']}\n" for x in phys] == shown, "one entry per line shown")
    expect(p, phys[1] == {"phy": 1, "link_rate": "Link Down", "enabled": False}, f"phy 1 {phys[1]}")
    expect(p, phys[2] == {"phy": 2, "link_rate": "Link Down", "enabled": True}, f"phy 2 {phys[2]}")
    expect(p, phys[0] == {"phy": 0, "link_rate": "6.0 Gbps", "enabled": True}, f"phy 0 {phys[0]}")
    return p


def listfull_mixed(doc, host, work):
    """Each record of -listfull holds what -list reports for that adapter, and -listall's fields;
    the console shows -listall's table."""
    p = []
    records = command(doc, "-listfull")["data"]["adapters"]
    listall = ferrox(host, work, ["-listall"]).stdout
    expect(p, joined_texts(doc) == listall, "the table is -listall's, byte for byte")
    listall_doc = json.loads(ferrox(host, work, ["-json", "-listall"]).stdout)
    expect(p, len(records) == 3, f"{len(records)} records")
    for r, short in zip(records, command(listall_doc, "-listall")["data"]["adapters"]):
        one = json.loads(ferrox(host, work, ["-json", "-o", "-c", str(r["index"]), "-list"]).stdout)
        full = command(one, "-list")["data"]["adapters"][0]
        for key, value in full.items():
            if value is not None:
                expect(p, r[key] == value, f"adapter {r['index']} {key}: {r[key]!r}, -list {value!r}")
        for key in ("operational", "nvdata_version", "bios_version", "firmware_version"):
            expect(p, r[key] == short[key], f"adapter {r['index']} {key}: {r[key]!r}, -listall {short[key]!r}")
    expect(p, records[1]["sas_address"] == "500605b-0-0123-45b0", f"adapter 1 {records[1]['sas_address']}")
    expect(p, records[2]["sas_address"] is None and records[2]["board_name"] == "SAS2 8i",
           "a page read that fails leaves only its field null")
    expect(p, len({r["controller"] for r in records}) == 3, "three different adapters")
    return p


def fwall_two_faulted(doc):
    c = command(doc, "-fwall")
    p = []
    results = [(a["index"], a["result"]) for a in c["adapters"]]
    expect(p, results == [(0, "success"), (1, "failed"), (2, "success"), (3, "failed")], f"results {results}")
    expect(p, c["result"] == "failed" and c["adapter"] is None, f"command {c['result']}, adapter {c['adapter']}")
    expect(p, doc["ferrox"]["exit_status"] == 1, "the run fails")
    a1, a3 = c["adapters"][1], c["adapters"][3]
    expect(p, a1["ioc_status"] == 4 and a1["reason"] == "\t\tFirmware Download Failed!\n\n", f"adapter 1 {a1}")
    expect(p, a3["reason"] is not None and a3["reason"] in [m["text"] for m in doc["messages"]
                                                            if m.get("adapter") == 3 and m["severity"] == "error"],
           f"adapter 3 {a3}")
    expect(p, [a["pci_address"] for a in c["adapters"]] == ["00:01:00:00", "00:02:00:00", "00:03:00:00", "00:04:00:00"],
           "pci addresses")
    expect(p, c["adapters"][0]["reason"] is None, "a flashed adapter has no reason")
    return p


def biosall_skipped(doc):
    c = command(doc, "-biosall")
    results = [a["result"] for a in c["adapters"]]
    p = []
    expect(p, results == ["skipped", "skipped"] and c["result"] == "success", f"results {results}, {c['result']}")
    expect(p, doc["ferrox"]["exit_status"] == 0, "nothing left to do is no failure")
    return p


def resetall_refused(doc):
    c = command(doc, "-resetall")
    p = []
    expect(p, [a["result"] for a in c["adapters"]] == ["success", "failed"], f"adapters {c['adapters']}")
    expect(p, c["adapters"][1]["reason"] == "\t\tAdapter reset Failed!.\n\n", "reason")
    expect(p, c["result"] == "failed", "command result")
    return p


def dryrun_fwall(doc):
    c = command(doc, "-fwall")
    p = []
    results = [a["result"] for a in c["adapters"]]
    expect(p, results == ["dry_run", "failed", "dry_run", "failed"], f"results {results}")
    expect(p, c["result"] == "failed" and doc["ferrox"]["exit_status"] == 1, "refusals fail the run")
    expect(p, all(a["reason"] for a in c["adapters"] if a["result"] == "failed"), "each refusal has its reason")
    return p


def dryrun_flash(doc):
    c = command(doc, "-f")
    p = []
    expect(p, c["result"] == "dry_run" and c["ioc_status"] == 0, f"command {c}")
    expect(p, doc["ferrox"]["exit_status"] == 0, "a dry run that would succeed succeeds")
    return p


def raw_name(doc):
    p = []
    fixed = with_raw_bytes(doc)
    name = fixed["ferrox"]["argv"][-1]
    expect(p, isinstance(name, bytes) and name.endswith(b"missing\xe9\xff.bin"), f"argument {name!r}")
    expect(p, "\ufffd" in doc["ferrox"]["argv"][-1], "the text shows the replacement character")
    expect(p, any(isinstance(m["text"], bytes) and b"missing\xe9\xff.bin" in m["text"] for m in fixed["messages"]),
           "the message naming the file gets its bytes back")
    at = next(i for i, arg in enumerate(doc["ferrox"]["argv"]) if arg.endswith("caf\u00e9.log"))
    expect(p, f"/ferrox/argv/{at}" not in [r["pointer"] for r in doc["raw_bytes"]], "a genuine é is kept, not listed")
    return p


CASES = [
    {"name": "listall", "args": ["-listall"], "check": listall_default},
    {"name": "listall_not_operational", "args": ["-listall"], "setup": [["set", "0", "facts_fail=1"]],
     "check": None},
    {"name": "listall_erased_firmware", "args": ["-listall"], "setup": [["region", "0", "firmware", "--erase"]],
     "check": listall_erased},
    {"name": "listall_board_form", "preset": "hp", "args": ["-listall"], "check": listall_hp},
    {"name": "list", "args": ["-o", "-c", "1", "-list"], "check": list_one},
    {"name": "list_undetermined", "args": ["-o", "-list"],
     "setup": [["page", "0", "man5", "--erase"], ["page", "0", "iounit0", "--erase"]],
     "check": list_undetermined},
    {"name": "listsasadd", "args": ["-o", "-listsasadd"], "check": sasadd},
    {"name": "listsasadd_missing", "args": ["-o", "-listsasadd"], "setup": [["page", "0", "man5", "--erase"]],
     "check": sasadd_missing},
    {"name": "ver", "args": ["-ver"], "check": version},
    {"name": "tests_pass", "args": ["-o", "-testfw", "11.00.00.00", "-testbios", "07.21.00.00", "-testls", "0", "3",
                                    "-testprodid", "2213", "-testssid", "1000:3020"], "check": tests_pass},
    # What a failed test found: the version, the product ID, the subsystem, the link rate.
    {"name": "testbios_no_image", "args": ["-o", "-testbios", "07.21.00.00"],
     "setup": [["region", "0", "boot", "--erase"]],
     "check": one_verdict(("-testbios", "failed", {"expected": "07.21.00.00", "found": None, "passed": False}))},
    {"name": "testprodid_fails", "args": ["-o", "-testprodid", "2214"],
     "check": one_verdict(("-testprodid", "failed", {"expected": "0x2214", "found": "0x2213", "passed": False}))},
    {"name": "testssid_fails", "args": ["-o", "-testssid", "1000:3050"],
     "check": one_verdict(("-testssid", "failed", {"expected": "1000:3050", "found": "1000:3020", "passed": False}))},
    {"name": "testls_link_down", "args": ["-o", "-testls", "1", "3"], "pages": [(0, "sasiounit0", phy_rate(1, 1))],
     "check": one_verdict(("-testls", "failed", {"expected": "6.0 Gbps", "found": "Link Down", "passed": False}))},
    {"name": "testls_bad_phy", "args": ["-o", "-testls", "8", "3"],
     "check": one_verdict(("-testls", "failed", {"expected": "6.0 Gbps", "found": None, "passed": False}))},
    {"name": "testfw_bad_format", "args": ["-o", "-testfw", "11.0.0"],
     "check": one_verdict(("-testfw", "failed", {"expected": "11.0.0", "found": None, "passed": False}))},
    {"name": "testnvram", "args": ["-o", "-testnvram", "20"],
     "check": one_verdict(("-testnvram", "failed", {"expected": "0x20", "found": None, "passed": False}))},
    {"name": "testlsall_link_down", "args": ["-o", "-testlsall"],
     "pages": [(0, "sasiounit0", phy_rate(1, 1)), (0, "sasiounit0", phy_rate(2, 0))], "check": testlsall_down},
    # The settings as fields.
    {"name": "showvpd", "args": ["-o", "-showvpd"], "pages": [(0, "man1", set_vpd(True))], "check": showvpd},
    {"name": "showvpd_incomplete", "args": ["-o", "-showvpd"], "pages": [(0, "man1", set_vpd(False))],
     "check": showvpd_incomplete},
    {"name": "showvpd_unprogrammed", "args": ["-o", "-showvpd"], "pages": [(0, "man1", lambda p: p.__setitem__(4, 0))],
     "check": showvpd_unprogrammed},
    {"name": "showeth_ipv6", "args": ["-o", "-showeth"], "pages": [(0, "eth0", set_eth_ipv6)], "check": showeth_ipv6},
    {"name": "showeth_disabled", "args": ["-o", "-showeth"],
     "pages": [(0, "eth0", lambda p: p.__setitem__(slice(12, 16), bytes(4)))], "check": showeth_disabled},
    # A full inventory in one run: three different adapters, the third without manufacturing page 5.
    {"name": "listfull_mixed", "args": ["-listfull"],
     "exec": ["$KIVSIM add host >/dev/null && $KIVSIM set host 2 device_id=0x0074 revision=2 subsystem_id=0x3040"
              " && $KIVSIM page host 2 man5 --erase"],
     "pages": [(2, "man0", lambda p: p.__setitem__(slice(28, 44), b"SAS2 8i".ljust(16, b"\0")))],
     "check": listfull_mixed},
    {"name": "test_fails", "args": ["-o", "-testfw", "12.00.00.00", "-testprodid", "2213"], "check": test_fails},
    {"name": "operation_not_found", "args": ["-listsasadd", "-listall"], "check": not_found},
    {"name": "failed_flash", "preset": "single", "setup": [["fault", "0", "status=0x09:0x0007"]],
     "exec": ["$KIVSIM image firmware -o fw.bin"], "args": ["-f", "$WORK/fw.bin"], "check": failed_flash},
    {"name": "command_file", "exec": ["printf -- '-listall\\n' > cmds; printf -- '-json -listall\\n' > jcmds"],
     "args": ["@$WORK/cmds"], "json_args": ["@$WORK/jcmds"], "check": command_file},
    {"name": "no_adapter", "preset": "empty", "args": ["-ver"], "check": no_adapter},
    # The console pages the help, the report does not: the texts match once the prompts are out.
    {"name": "help_unpaged", "args": ["-o", "-h"], "check": help_unpaged,
     "console_drop": b"\nPress ENTER To Continue. Q to quit... "},
    {"name": "log_file", "args": ["-l", "$WORK/run.log", "-listall"], "check": log_file},
    # The all-adapter commands: one result per adapter, the reason of each failure.
    {"name": "fwall_two_faulted", "preset": "fleet:4", "exec": ["$KIVSIM image firmware --fw-version 12.0.0.0 -o fw.bin"],
     "setup": [["fault", "1", "status=0x09:0x0004"], ["set", "3", "device_id=0x0087", "revision=5"]],
     "args": ["-fwall", "$WORK/fw.bin"], "check": fwall_two_faulted},
    {"name": "biosall_not_older", "preset": "fleet:2",
     "exec": ["$KIVSIM image boot --kind x86 --x86-version 7.21.0.0 -o boot.bin"],
     "args": ["-biosall", "$WORK/boot.bin"], "check": biosall_skipped},
    {"name": "resetall_refused", "args": ["-o", "-resetall"], "setup": [["fault", "1", "reset-fail"]],
     "check": resetall_refused},
    # The dry run: the refusals as in a real run, the stops as successes.
    {"name": "dryrun_fwall", "preset": "fleet:4", "exec": ["$KIVSIM image firmware --fw-version 12.0.0.0 -o fw.bin"],
     "setup": [["set", "1", "device_id=0x0087", "revision=5"], ["set", "3", "device_id=0x0087", "revision=5"]],
     "args": ["-dryrun", "-fwall", "$WORK/fw.bin"], "check": dryrun_fwall},
    {"name": "dryrun_flash", "preset": "single", "exec": ["$KIVSIM image firmware --fw-version 12.0.0.0 -o fw.bin"],
     "args": ["-dryrun", "-f", "$WORK/fw.bin"], "check": dryrun_flash},
    # Bytes that are not UTF-8 come back whole; a genuine character is left alone.
    {"name": "raw_bytes", "args": ["-l", "caf\u00e9.log", "-f", "missing\udce9\udcff.bin"],
     "check": raw_name},
]


def run_host(case):
    work = tempfile.mkdtemp(prefix="ferrox-json-")
    return make_host(work, case), work


def run_case(case, schema):
    console, _ = run(case, False)
    report, _ = run(case, True)
    problems = other_parsers(report.stdout)
    out = report.stdout.decode("utf-8")
    if out.count("\n") != 1 or not out.endswith("\n"):
        problems.append("standard output is not one line of JSON")
    try:
        doc = json.loads(out)
    except ValueError as e:
        return [f"not JSON: {e}: {out[:200]!r}"]
    try:
        jsonschema.validate(doc, schema)
    except jsonschema.ValidationError as e:
        problems.append(f"schema: {e.message} at {list(e.absolute_path)}")
    texts = joined_texts(doc)
    shown = console.stdout.replace(case["console_drop"], b"") if "console_drop" in case else console.stdout
    if texts != shown:
        problems.append(f"texts differ from the console run:\n{texts!r}\n{console.stdout!r}")
    if not (report.returncode == console.returncode == doc["ferrox"]["exit_status"]):
        problems.append(f"exit status: console {console.returncode}, -json {report.returncode}, "
                        f"report {doc['ferrox']['exit_status']}")
    problems += adapters_of_messages(doc)
    if case.get("check"):
        takes_host = case["check"].__code__.co_argcount == 3
        problems += case["check"](doc, *run_host(case)) if takes_host else case["check"](doc)
    return problems


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--ferrox", required=True)
    parser.add_argument("--kivsim", required=True)
    parser.add_argument("--schema", required=True)
    parser.add_argument("--filter", default="")
    ARGS = parser.parse_args()
    ARGS.ferrox, ARGS.kivsim = os.path.abspath(ARGS.ferrox), os.path.abspath(ARGS.kivsim)
    schema = json.load(open(ARGS.schema, encoding="utf-8"))
    jsonschema.Draft7Validator.check_schema(schema)
    failed = 0
    for case in CASES:
        if ARGS.filter not in case["name"]:
            continue
        problems = run_case(case, schema)
        if problems:
            failed += 1
            print(f"FAIL {case['name']}:\n  " + "\n  ".join(problems))
    total = len([c for c in CASES if ARGS.filter in c["name"]])
    print(f"{total - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
