#!/usr/bin/env python3
"""The Ansible collection of contrib/ansible run by ansible-playbook against kivsim hosts.

Every host of an inventory is localhost with its own kivsim state folder; the modules run ferrox
under "kivsim run DIR --" through their command prefix. The cases: check mode writes nothing; a
host whose adapter refuses the file stops the serial play and the next host is left as it was; a
rollout flashes and confirms, and a second one changes nothing; "-noreset" reports reset_needed; a
boot-services file is compared by its x86 version.

usage: run_playbooks.py --ferrox BIN --kivsim BIN [--rehearse N]
  --rehearse N: no checks; roll a new firmware over N fresh hosts in one run and show the play.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
COLLECTIONS = os.path.join(ROOT, "contrib", "ansible")
ARGS = None
FAILURES = []


def kivsim(*words):
    subprocess.run([ARGS.kivsim, *words], check=True, stdout=subprocess.DEVNULL)


def image(path, *options):
    kivsim("image", *options[:1], "-o", path, *options[1:])
    return path


def host(work, name, preset="single"):
    folder = os.path.join(work, name)
    kivsim("init", folder, "--preset", preset)
    return folder


def region(folder, name="firmware"):
    out = folder + "." + name + ".bin"
    kivsim("region", folder, "0", name, "--save", out)
    with open(out, "rb") as f:
        return f.read()


def inventory(work, hosts):
    """hosts: (name, state folder, firmware file, extra vars) in play order."""
    lines = ["[adapters]"]
    for name, folder, file, extra in hosts:
        prefix = json.dumps([ARGS.kivsim, "run", folder, "--"])
        words = [name, "ansible_connection=local", "ansible_python_interpreter=" + sys.executable,
                 "firmware_rollout_file=" + file, "ferrox_program=" + ARGS.ferrox,
                 "'ferrox_command_prefix=%s'" % prefix]
        words += ["%s=%s" % kv for kv in extra.items()]
        lines.append(" ".join(words))
    path = os.path.join(work, "inventory.ini")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    return path


def play(inv, *extra, callback="json"):
    env = dict(os.environ, ANSIBLE_COLLECTIONS_PATH=COLLECTIONS, ANSIBLE_STDOUT_CALLBACK=callback,
               ANSIBLE_NOCOLOR="1", ANSIBLE_HOST_KEY_CHECKING="False", ANSIBLE_RETRY_FILES_ENABLED="False",
               ANSIBLE_LOCAL_TEMP=os.path.join(os.path.dirname(inv), "ansible-tmp"))
    proc = subprocess.run(["ansible-playbook", "-i", inv, os.path.join(HERE, "rollout.yml"), *extra],
                          env=env, capture_output=True, text=True, timeout=300)
    if callback != "json":
        return proc, None
    try:
        return proc, json.loads(proc.stdout)
    except ValueError:
        return proc, None


def task_result(doc, task_name, host_name):
    """The result of one task on one host, or None when it did not run there."""
    for p in doc["plays"]:
        for t in p["tasks"]:
            if t["task"]["name"].split(" : ")[-1] == task_name and host_name in t["hosts"]:
                return t["hosts"][host_name]
    return None


FLASH = "Flash the adapters that do not hold the file's version"


def check(cond, text):
    if not cond:
        FAILURES.append(text)


def case_check_mode(work, new):
    a = host(work, "check_a")
    before = region(a)
    proc, doc = play(inventory(work, [("check_a", a, new, {})]), "--check")
    check(proc.returncode == 0, f"check mode: exit {proc.returncode}: {proc.stdout[-2000:]}")
    r = task_result(doc, FLASH, "check_a") if doc else None
    check(r is not None and r["changed"] and [x["result"] for x in r["adapters"]] == ["would_flash"],
          f"check mode reports what would change: {r}")
    check(region(a) == before, "check mode wrote nothing")


def case_refused_stops_play(work, new, refused):
    bad, good = host(work, "stop_bad"), host(work, "stop_good")
    good_before = region(good)
    inv = inventory(work, [("stop_bad", bad, refused, {}), ("stop_good", good, new, {})])
    proc, doc = play(inv)
    check(proc.returncode != 0, "a refused file fails the play")
    r = task_result(doc, FLASH, "stop_bad") if doc else None
    check(r is not None and r.get("failed") and any("ERROR" in t or "Failed" in t or "not" in t
                                                     for t in r.get("failures", [])),
          f"the failed host carries ferrox's failure texts: {r}")
    check(doc is not None and task_result(doc, FLASH, "stop_good") is None, "the play stopped before the next host")
    check(region(good) == good_before, "the next host was left as it was")


def case_rollout_then_nothing(work, new):
    a = host(work, "roll_a")
    inv = inventory(work, [("roll_a", a, new, {})])
    proc, doc = play(inv)
    check(proc.returncode == 0, f"rollout: exit {proc.returncode}: {proc.stdout[-2000:]}")
    r = task_result(doc, FLASH, "roll_a") if doc else None
    check(r is not None and r["changed"] and not r["reset_needed"] and r["file_version"] == "12.00.00.00"
          and [x["result"] for x in r["adapters"]] == ["flashed"], f"rollout result: {r}")
    proc, doc = play(inv)
    r = task_result(doc, FLASH, "roll_a") if doc else None
    check(proc.returncode == 0 and r is not None and not r["changed"]
          and [x["result"] for x in r["adapters"]] == ["unchanged"], f"second rollout changes nothing: {r}")


RESET = "Reset the adapters flashed without a reset, where asked"


def case_noreset(work, new):
    a, b = host(work, "noreset_a"), host(work, "noreset_b")
    proc, doc = play(inventory(work, [("noreset_a", a, new, {"firmware_rollout_reset": "false"}),
                                      ("noreset_b", b, new, {"firmware_rollout_reset": "false",
                                                             "firmware_rollout_reset_after": "true"})]))
    r = task_result(doc, FLASH, "noreset_a") if doc else None
    check(proc.returncode == 0 and r is not None and r["changed"] and r["reset_needed"],
          f"-noreset reports reset_needed: {r}")
    reset_a = task_result(doc, RESET, "noreset_a") if doc else None
    reset_b = task_result(doc, RESET, "noreset_b") if doc else None
    check(reset_a is not None and reset_a.get("skipped"), f"no reset unless asked: {reset_a}")
    check(reset_b is not None and not reset_b.get("failed") and reset_b.get("changed")
          and len(reset_b.get("results", [])) == 1, f"the reset asked for runs once per flashed adapter: {reset_b}")


def case_boot(work):
    a = host(work, "boot_a")
    boot = image(os.path.join(work, "boot.bin"), "boot", "--x86-version", "7.40.0.0", "--file-sum", "0")
    inv = inventory(work, [("boot_a", a, boot, {"firmware_rollout_kind": "boot"})])
    proc, doc = play(inv)
    r = task_result(doc, FLASH, "boot_a") if doc else None
    check(proc.returncode == 0 and r is not None and r["changed"] and r["file_version"] == "07.40.00.00",
          f"boot file flashed by its x86 version: {r} {proc.stdout[-1500:] if proc.returncode else ''}")
    proc, doc = play(inv)
    r = task_result(doc, FLASH, "boot_a") if doc else None
    check(proc.returncode == 0 and r is not None and not r["changed"], f"boot file a second time: {r}")


def rehearse(work, count, new):
    hosts = [("host%d" % i, host(work, "host%d" % i), new, {}) for i in range(1, count + 1)]
    proc, _ = play(inventory(work, hosts), callback="default")
    sys.stdout.write(proc.stdout)
    sys.stderr.write(proc.stderr)
    return proc.returncode


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--ferrox", required=True)
    parser.add_argument("--kivsim", required=True)
    parser.add_argument("--rehearse", type=int, default=0)
    ARGS = parser.parse_args()
    ARGS.ferrox, ARGS.kivsim = os.path.abspath(ARGS.ferrox), os.path.abspath(ARGS.kivsim)
    work = tempfile.mkdtemp(prefix="ferrox-ansible-")
    new = image(os.path.join(work, "fw-12.bin"), "firmware", "--fw-version", "12.0.0.0")
    if ARGS.rehearse:
        return rehearse(work, ARGS.rehearse, new)
    refused = image(os.path.join(work, "fw-other-device.bin"), "firmware", "--fw-version", "12.0.0.0",
                    "--device", "0x0099")
    case_check_mode(work, new)
    case_refused_stops_play(work, new, refused)
    case_rollout_then_nothing(work, new)
    case_noreset(work, new)
    case_boot(work)
    for f in FAILURES:
        print("FAIL " + f)
    print("%s" % ("all playbook checks passed" if not FAILURES else "%d failed" % len(FAILURES)))
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
