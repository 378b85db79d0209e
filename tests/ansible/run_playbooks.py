#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""The Ansible collection of contrib/ansible run by ansible-playbook against kivsim hosts.

Every host of an inventory is localhost with its own kivsim state folder; the modules run ferrox
under "kivsim run DIR --" through their command prefix. rollout.yml is the role, host by host;
modules.yml runs each module once per host and keeps its failure, for the failure cases.

The cases: every failure of the tool fails both modules cleanly; arguments the module refuses;
check mode asks the tool (and a file one adapter refuses fails the host, nothing written); a
downgrade is refused, then allowed; a mixed host flashed whole through "files", and one where a
file is missing or refused, with nothing flashed; a refused file stops the serial play; a second
rollout reports every adapter unchanged; the index as -listall prints it; "-noreset"; a
boot-services file compared by its x86 version.

usage: run_playbooks.py --ferrox BIN --kivsim BIN [--rehearse]
  --rehearse: no checks; roll 11.05.00.00 over three fresh hosts (a mixed one, one already at
  12.00.00.00, one more) in one run of rollout.yml and show the play.
"""
import argparse
import json
import os
import stat
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
COLLECTIONS = os.path.join(ROOT, "contrib", "ansible")
ARGS = None
FAILURES = []

# The kivsim default preset: adapter 0 is device 0x0072 (Birch(B2)), adapter 1 device 0x0087
# (Larch_2(D1)), each refusing the other's firmware.
BIRCH = ("--device", "0x0072", "--revision", "3", "--subsystem", "0x1000:0x3020")
LARCH = ("--device", "0x0087", "--revision", "5", "--subsystem", "0x1000:0x3050")


def kivsim(*words):
    subprocess.run([ARGS.kivsim, *words], check=True, stdout=subprocess.DEVNULL)


def firmware(work, version, identity=BIRCH):
    path = os.path.join(work, "fw-%s-%s.bin" % (identity[1], version))
    if not os.path.exists(path):
        kivsim("image", "firmware", "-o", path, "--fw-version", version, *identity)
    return path


def host(work, name, preset="single"):
    folder = os.path.join(work, name)
    kivsim("init", folder, "--preset", preset)
    return folder


def regions(folder, name="firmware"):
    """The region NAME of every adapter of the host, in index order."""
    shown = json.loads(subprocess.run([ARGS.kivsim, "show", folder, "--json"], check=True,
                                      capture_output=True, text=True).stdout)
    out = []
    for n in range(len(shown["adapters"])):
        path = "%s.%d.%s.bin" % (folder, n, name)
        kivsim("region", folder, str(n), name, "--save", path)
        with open(path, "rb") as f:
            out.append(f.read())
    return out


def simulated(folder, **extra):
    """Host variables that run ferrox under kivsim on FOLDER."""
    return dict({"ferrox_program": ARGS.ferrox, "ferrox_command_prefix": [ARGS.kivsim, "run", folder, "--"]}, **extra)


def inventory(work, hosts):
    """hosts: (name, host variables) in play order."""
    doc = {"adapters": {"hosts": {}}}
    for name, variables in hosts:
        doc["adapters"]["hosts"][name] = dict(variables, ansible_connection="local",
                                              ansible_python_interpreter=sys.executable)
    path = os.path.join(work, "inventory-%d.yml" % len(os.listdir(work)))
    with open(path, "w") as f:
        json.dump(doc, f)
    return path


def play(inv, *extra, playbook="rollout.yml", callback="json"):
    env = dict(os.environ, ANSIBLE_COLLECTIONS_PATH=COLLECTIONS, ANSIBLE_STDOUT_CALLBACK=callback,
               ANSIBLE_NOCOLOR="1", ANSIBLE_HOST_KEY_CHECKING="False", ANSIBLE_RETRY_FILES_ENABLED="False",
               ANSIBLE_LOCAL_TEMP=os.path.join(os.path.dirname(inv), "ansible-tmp"))
    proc = subprocess.run(["ansible-playbook", "-i", inv, os.path.join(HERE, playbook), *extra],
                          env=env, capture_output=True, text=True, timeout=900)
    if callback != "json":
        return proc, None
    try:
        return proc, json.loads(proc.stdout)
    except ValueError:
        return proc, None


def task_result(doc, task_name, host_name):
    """The result of one task on one host, or None when it did not run there."""
    for p in (doc or {}).get("plays", []):
        for t in p["tasks"]:
            if t["task"]["name"].split(" : ")[-1] == task_name and host_name in t["hosts"]:
                return t["hosts"][host_name]
    return None


FLASH = "Flash the adapters that do not hold the file's version"
CONFIRM = "Confirm that every adapter considered now lists the version it should hold"


def check(cond, text):
    if not cond:
        FAILURES.append(text)


def results(r):
    return [a["result"] for a in (r or {}).get("adapters", [])]


def clean_failure(r):
    """A failure through fail_json: no traceback, no module failure."""
    return (r is not None and r.get("failed") and "exception" not in r and "MODULE FAILURE" not in r.get("msg", "")
            and "Traceback" not in r.get("module_stderr", ""))


def fake_ferrox(work, name, script):
    path = os.path.join(work, name)
    with open(path, "w") as f:
        f.write("#!/bin/sh\n" + script + "\n")
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)
    return path


def case_clean_failures(work):
    """Every way the tool can fail fails both modules through fail_json, with its texts and status."""
    def printing(name, text, rc=0):
        return {"ferrox_program": fake_ferrox(work, name, "printf '%%s\\n' '%s'; exit %d" % (text, rc))}

    rows = [  # name, host variables, text in msg, rc
        ("no adapters", simulated(host(work, "empty", "empty")), "Command Not allowed without an adapter", 1),
        ("no program", {"ferrox_program": os.path.join(work, "missing", "ferrox")}, "cannot run", None),
        ("killed", {"ferrox_program": fake_ferrox(work, "killed", "kill -KILL $$")}, "killed by signal 9", -9),
        ("not JSON", printing("garbage", "garbage"), "no readable JSON report", 0),
        ("wrong shape", printing("shape", '{"json_format_version":[1,1],"messages":{},"commands":[]}'),
         "no readable JSON report", 0),
        ("other major", printing("major", '{"json_format_version":[2,0],"messages":[],"commands":[]}'),
         "unsupported report format 2.0", 0),
        ("interrupted", printing("stopped", '{"json_format_version":[1,1],"interrupted":{"signal":"SIGTERM"},'
                                            '"messages":[],"commands":[]}', 1), "interrupted by SIGTERM", 1),
        ("listing failed", printing("listing", '{"json_format_version":[1,1],"messages":[{"severity":"error",'
                                               '"command":0,"text":"\\tERROR: listing refused\\n"}],'
                                               '"commands":[{"option":"-listall","result":"failed"}]}', 1),
         "ERROR: listing refused", 1),
    ]
    hosts = [("fail%d" % n, dict({"ferrox_command_prefix": [], "firmware_rollout_file": firmware(work, "12.0.0.0")},
                                 **variables)) for n, (_, variables, _, _) in enumerate(rows)]
    proc, doc = play(inventory(work, hosts), playbook="modules.yml")
    check(doc is not None, f"clean failures: no report of the play: {proc.stdout[-1500:]} {proc.stderr[-1500:]}")
    for n, (name, _, text, rc) in enumerate(rows):
        for task in ("List the adapters", "Flash the adapters"):
            r = task_result(doc, task, "fail%d" % n)
            check(clean_failure(r) and text in r.get("msg", "") and r.get("rc") == rc,
                  f"{name}: {task} fails cleanly with {text!r} and rc {rc}: {r}")
    r = task_result(doc, "Flash the adapters", "fail%d" % (len(rows) - 1))
    check(r is not None and r.get("failures") == ["ERROR: listing refused"] and r.get("adapters") == [],
          f"a failed listing hands back the tool's texts: {r}")


def case_bad_arguments(work):
    """Arguments refused before the tool runs, each with its own message; nothing written."""
    folder = host(work, "args", "default")
    before = regions(folder)
    new = firmware(work, "12.0.0.0")
    rows = [  # module arguments (through the role's variables), text in msg
        ({"firmware_rollout_file": new, "firmware_rollout_adapter": "0x1"}, "decimal digits"),
        ({"firmware_rollout_file": new, "firmware_rollout_adapter": "-1"}, "decimal digits"),
        ({"firmware_rollout_file": new, "firmware_rollout_adapter": "one"}, "decimal digits"),
        ({"firmware_rollout_file": new, "firmware_rollout_adapter": 7}, "no adapter 7 on this host"),
        ({"firmware_rollout_file": ""}, "file is empty"),
        ({"firmware_rollout_files": {}}, "files is empty"),
        ({}, "one of the following is required: file, files"),
        ({"firmware_rollout_files": {"0x0072": new}, "firmware_rollout_file": new}, "mutually exclusive"),
    ]
    hosts = [("arg%d" % n, simulated(folder, **variables)) for n, (variables, _) in enumerate(rows)]
    proc, doc = play(inventory(work, hosts), playbook="modules.yml")
    for n, (variables, text) in enumerate(rows):
        r = task_result(doc, "Flash the adapters", "arg%d" % n)
        check(clean_failure(r) and text in r.get("msg", ""), f"{variables} is refused with {text!r}: {r}")
    check(regions(folder) == before, "refused arguments write nothing")


def case_check_mode(work):
    """Check mode runs the tool's dry run: would_flash only when the tool accepts the file."""
    single, mixed = host(work, "check_single"), host(work, "check_mixed", "default")
    before = regions(single) + regions(mixed)
    proc, doc = play(inventory(work, [("check_single", simulated(single, firmware_rollout_file=firmware(work, "12.0.0.0"))),
                                      ("check_mixed", simulated(mixed, firmware_rollout_file=firmware(work, "12.0.0.0")))]),
                     "--check")
    r = task_result(doc, FLASH, "check_single")
    check(r is not None and not r.get("failed") and r["changed"] and results(r) == ["would_flash"],
          f"check mode: the tool accepts the file: {r}")
    r = task_result(doc, FLASH, "check_mixed")
    check(clean_failure(r) and results(r) == ["would_flash", "would_fail"] and not r["changed"],
          f"check mode: adapter 1's device refuses the file and the host fails: {r}")
    reason = (r or {}).get("adapters", [{}, {}])[1].get("reason") or ""
    check("does not support Target Adapter Device ID" in reason and "adapter 1" in r.get("msg", "")
          and reason in r.get("failures", []) and r.get("rc") == 1,
          f"would_fail carries the tool's reason, the host its texts and exit status: {r}")
    check(regions(single) + regions(mixed) == before, "check mode wrote nothing")


def case_downgrade(work):
    """A downgrade fails the host before anything is written; allow_downgrade lets it go on."""
    folder = host(work, "down")
    before = regions(folder)
    old = firmware(work, "10.5.0.0")
    proc, doc = play(inventory(work, [("down", simulated(folder, firmware_rollout_file=old))]))
    r = task_result(doc, FLASH, "down")
    msg = (r or {}).get("msg", "")
    check(clean_failure(r) and results(r) == ["would_fail"] and all(t in msg for t in (
        "adapter 0", "11.00.00.00", "10.05.00.00", "allow_downgrade")), f"a downgrade is refused: {r}")
    check(regions(folder) == before, "a refused downgrade writes nothing")
    proc, doc = play(inventory(work, [("down", simulated(folder, firmware_rollout_file=old,
                                                         firmware_rollout_allow_downgrade=True))]))
    r = task_result(doc, FLASH, "down")
    check(proc.returncode == 0 and r is not None and r["changed"] and results(r) == ["downgraded"]
          and r["adapters"][0]["after"] == "10.05.00.00" and task_result(doc, CONFIRM, "down") is not None,
          f"allow_downgrade flashes and says downgraded: {r} {proc.stdout[-1500:] if proc.returncode else ''}")


def case_mixed_host(work):
    """One task flashes a mixed host whole through "files"; a second run changes nothing."""
    folder = host(work, "mixed", "default")
    files = {"0x0072": firmware(work, "12.0.0.0"), "Larch_2(D1)": firmware(work, "12.0.0.0", LARCH)}
    inv = inventory(work, [("mixed", simulated(folder, firmware_rollout_files=files))])
    proc, doc = play(inv)
    r = task_result(doc, FLASH, "mixed")
    check(proc.returncode == 0 and r is not None and results(r) == ["flashed", "flashed"]
          and [a["file"] for a in r["adapters"]] == [files["0x0072"], files["Larch_2(D1)"]]
          and [a["after"] for a in r["adapters"]] == ["12.00.00.00"] * 2,
          f"a mixed host flashed whole: {r} {proc.stdout[-1500:] if proc.returncode else ''}")
    proc, doc = play(inv)
    r = task_result(doc, FLASH, "mixed")
    check(proc.returncode == 0 and r is not None and not r["changed"] and results(r) == ["unchanged", "unchanged"],
          f"a second run reports every adapter unchanged: {r}")


def case_mixed_host_refused(work):
    """A mixed host where one adapter's file is missing or refused: nothing flashed on it."""
    birch, larch = firmware(work, "12.0.0.0"), firmware(work, "12.0.0.0", LARCH)
    rows = [  # files, text in adapter 1's reason
        ({"0x0072": birch}, "names no file for device 0x0087"),
        ({"0x0072": birch, "0x0087": birch}, "does not support Target Adapter Device ID"),
        ({"0x0072": birch, "135": os.path.join(work, "absent.bin")}, "cannot read"),
        ({"0x0072": birch, "0x0087": larch, "Larch_2(D1)": birch}, "more than one file"),
    ]
    hosts = [("part%d" % n, simulated(host(work, "part%d" % n, "default"), firmware_rollout_files=files))
             for n, (files, _) in enumerate(rows)]
    before = [regions(v["ferrox_command_prefix"][2]) for _, v in hosts]
    proc, doc = play(inventory(work, hosts), playbook="modules.yml")
    for n, (files, text) in enumerate(rows):
        r = task_result(doc, "Flash the adapters", "part%d" % n)
        reason = ((r or {}).get("adapters") or [{}, {}])[1].get("reason") or ""
        check(clean_failure(r) and results(r) == ["would_flash", "would_fail"] and text in reason
              and not r["changed"], f"{files}: the host fails before its first flash: {r}")
        check(regions(hosts[n][1]["ferrox_command_prefix"][2]) == before[n], f"{files}: nothing written")


def case_refused_stops_play(work):
    bad, good = host(work, "stop_bad"), host(work, "stop_good")
    good_before = regions(good)
    refused = firmware(work, "12.0.0.0", ("--device", "0x0099"))
    inv = inventory(work, [("stop_bad", simulated(bad, firmware_rollout_file=refused)),
                           ("stop_good", simulated(good, firmware_rollout_file=firmware(work, "12.0.0.0")))])
    proc, doc = play(inv)
    check(proc.returncode != 0, "a refused file fails the play")
    r = task_result(doc, FLASH, "stop_bad")
    check(clean_failure(r) and results(r) == ["would_fail"] and r["adapters"][0]["reason"],
          f"the failed host carries the tool's reason: {r}")
    check(doc is not None and task_result(doc, FLASH, "stop_good") is None, "the play stopped before the next host")
    check(regions(good) == good_before, "the next host was left as it was")


def case_rollout_then_nothing(work):
    folder = host(work, "roll_a")
    inv = inventory(work, [("roll_a", simulated(folder, firmware_rollout_file=firmware(work, "12.0.0.0")))])
    proc, doc = play(inv)
    r = task_result(doc, FLASH, "roll_a")
    check(proc.returncode == 0 and r is not None and r["changed"] and not r["reset_needed"]
          and r["file_version"] == "12.00.00.00" and results(r) == ["flashed"]
          and r["adapters"][0]["before"] == "11.00.00.00" and r["adapters"][0]["pci_address"] == "00:01:00:00",
          f"rollout result: {r} {proc.stdout[-1500:] if proc.returncode else ''}")
    proc, doc = play(inv)
    r = task_result(doc, FLASH, "roll_a")
    check(proc.returncode == 0 and r is not None and not r["changed"] and results(r) == ["unchanged"],
          f"second rollout changes nothing: {r}")


def case_adapter_index(work):
    """"01" is adapter 1, as -listall prints it; adapter 0 is left alone."""
    folder = host(work, "index", "default")
    before = regions(folder)
    inv = inventory(work, [("index", simulated(folder, firmware_rollout_file=firmware(work, "12.0.0.0", LARCH),
                                               firmware_rollout_adapter="01"))])
    proc, doc = play(inv)
    r = task_result(doc, FLASH, "index")
    check(proc.returncode == 0 and r is not None and [a["index"] for a in r["adapters"]] == [1]
          and results(r) == ["flashed"], f"adapter \"01\" is adapter 1: {r}")
    after = regions(folder)
    check(after[0] == before[0] and after[1] != before[1], "only adapter 1 was flashed")


RESET = "Reset the adapters flashed without a reset, where asked"


def case_noreset(work):
    a, b = host(work, "noreset_a"), host(work, "noreset_b")
    new = firmware(work, "12.0.0.0")
    proc, doc = play(inventory(work, [("noreset_a", simulated(a, firmware_rollout_file=new, firmware_rollout_reset=False)),
                                      ("noreset_b", simulated(b, firmware_rollout_file=new, firmware_rollout_reset=False,
                                                              firmware_rollout_reset_after=True))]))
    r = task_result(doc, FLASH, "noreset_a")
    check(proc.returncode == 0 and r is not None and r["changed"] and r["reset_needed"],
          f"-noreset reports reset_needed: {r}")
    reset_a, reset_b = task_result(doc, RESET, "noreset_a"), task_result(doc, RESET, "noreset_b")
    check(reset_a is not None and reset_a.get("skipped"), f"no reset unless asked: {reset_a}")
    check(reset_b is not None and not reset_b.get("failed") and reset_b.get("changed")
          and len(reset_b.get("results", [])) == 1, f"the reset asked for runs once per flashed adapter: {reset_b}")


def case_boot(work):
    folder = host(work, "boot_a")
    boot = os.path.join(work, "boot.bin")
    kivsim("image", "boot", "-o", boot, "--x86-version", "7.40.0.0", "--file-sum", "0")
    inv = inventory(work, [("boot_a", simulated(folder, firmware_rollout_file=boot, firmware_rollout_kind="boot"))])
    proc, doc = play(inv)
    r = task_result(doc, FLASH, "boot_a")
    check(proc.returncode == 0 and r is not None and r["changed"] and r["file_version"] == "07.40.00.00",
          f"boot file flashed by its x86 version: {r} {proc.stdout[-1500:] if proc.returncode else ''}")
    proc, doc = play(inv)
    r = task_result(doc, FLASH, "boot_a")
    check(proc.returncode == 0 and r is not None and not r["changed"], f"boot file a second time: {r}")


def rehearse(work):
    """Three hosts, one file per device kind: a mixed host, a host already at 12.00.00.00 (a
    refused downgrade, which stops the serial play), and a host the play never reaches."""
    files = {"0x0072": firmware(work, "11.5.0.0"), "0x0087": firmware(work, "11.5.0.0", LARCH)}
    newer = host(work, "host2")
    kivsim("region", newer, "0", "firmware", "--load", firmware(work, "12.0.0.0"))
    hosts = [("host1", simulated(host(work, "host1", "default"), firmware_rollout_files=files)),
             ("host2", simulated(newer, firmware_rollout_files=files)),
             ("host3", simulated(host(work, "host3"), firmware_rollout_files=files))]
    proc, _ = play(inventory(work, hosts), callback="default")
    sys.stdout.write(proc.stdout)
    sys.stderr.write(proc.stderr)
    return proc.returncode


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--ferrox", required=True)
    parser.add_argument("--kivsim", required=True)
    parser.add_argument("--rehearse", action="store_true")
    ARGS = parser.parse_args()
    ARGS.ferrox, ARGS.kivsim = os.path.abspath(ARGS.ferrox), os.path.abspath(ARGS.kivsim)
    work = tempfile.mkdtemp(prefix="ferrox-ansible-")
    if ARGS.rehearse:
        return rehearse(work)
    for case in (case_clean_failures, case_bad_arguments, case_check_mode, case_downgrade, case_mixed_host,
                 case_mixed_host_refused, case_refused_stops_play, case_rollout_then_nothing, case_adapter_index,
                 case_noreset, case_boot):
        case(work)
    for f in FAILURES:
        print("FAIL " + f)
    print("all playbook checks passed" if not FAILURES else "%d playbook checks failed" % len(FAILURES))
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
