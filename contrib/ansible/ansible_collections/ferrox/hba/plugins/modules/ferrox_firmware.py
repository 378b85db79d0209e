#!/usr/bin/python
# -*- coding: utf-8 -*-
# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 Ferrox developers
#
# Licensed under the Apache License, Version 2.0 (the "License");
# you may not use this file except in compliance with the License.
# You may obtain a copy of the License at
#
#     http://www.apache.org/licenses/LICENSE-2.0
#
# Unless required by applicable law or agreed to in writing, software
# distributed under the License is distributed on an "AS IS" BASIS,
# WITHOUT WARRANTIES OR CONDITIONS OF ANY KIND, either express or implied.
# See the License for the specific language governing permissions and
# limitations under the License.

# Flashes a firmware or boot-services file onto one adapter or all of them through ferrox, all or
# nothing per host: every adapter that would change passes a dry run of the tool first, and the
# first flash starts only when none would refuse.

from __future__ import (absolute_import, division, print_function)
__metaclass__ = type

DOCUMENTATION = r"""
module: ferrox_firmware
short_description: Flash firmware or boot services onto SAS adapters through ferrox
version_added: "1.0.0"
author:
  - Ferrox developers (!UNKNOWN)
description:
  - Reads the adapters with C(ferrox -json -listall) and the version of each adapter's file (a
    firmware image's header version word, or a boot-services file's x86 BIOS version).
  - An adapter already at its file's version is left alone (C(unchanged)).
  - An adapter whose version is newer than its file's is refused (C(would_fail)) unless
    I(allow_downgrade) is true.
  - Every other adapter goes through C(ferrox -json -dryrun -c N -f FILE) (or C(-b FILE)), which
    runs all the tool's checks of the file against that adapter and writes nothing.
  - All or nothing per host. When any adapter would refuse, nothing is flashed on the host and the
    host fails with every adapter's reason. Otherwise each adapter is flashed with one
    C(ferrox -json -c N -f FILE) (or C(-b FILE)), in index order; a flash that fails stops there
    and fails the host.
  - In check mode the dry runs are the whole task, so C(would_flash) means the tool itself accepted
    the file for that adapter; C(would_fail) fails the host in check mode too.
  - Every failure of the tool (no program, no adapters, a listing that fails, a report that does
    not parse, a run killed by a signal) fails the host with the tool's texts and exit status.
options:
  file:
    description:
      - The firmware image (C(kind=firmware)) or boot-services image (C(kind=boot)) on the host,
        for every adapter targeted.
      - Exactly one of I(file) and I(files) is given.
    type: path
  files:
    description:
      - One file per kind of adapter, for a host with mixed adapters.
      - Each key is a PCI device ID, in hexadecimal with C(0x) (quote it, C("0x0072"), since YAML
        reads an unquoted C(0x0072) as the number 114, which then reaches the module as the decimal
        C(114), also accepted), or a controller name exactly as C(-listall) shows it (C(Birch(B2))).
      - Each value is the file for the adapters that the key names.
      - An adapter targeted that no key names, or that two keys give different files, fails the
        host before anything is flashed.
    type: dict
  kind:
    description: What the file holds.
    type: str
    choices: [firmware, boot]
    default: firmware
  adapter:
    description:
      - The adapter's index as C(ferrox -listall) prints it, in decimal (an integer, or a string of
        decimal digits such as C("12")), or C(all).
      - The module passes it to C(ferrox -c) in hexadecimal itself.
    type: raw
    default: all
  allow_downgrade:
    description:
      - Flash an adapter whose version is newer than the file's; it is reported C(downgraded).
      - When false, such an adapter fails the host before anything is flashed on it.
    type: bool
    default: false
  reset:
    description: Reset each flashed adapter (ferrox does after a firmware flash); false passes
      C(-noreset) and reports I(reset_needed).
    type: bool
    default: true
  ferrox:
    description: The ferrox program.
    type: str
    default: ferrox
  command_prefix:
    description: Words run before ferrox, for example C([kivsim, run, HOST, --]) on a simulated host.
    type: list
    elements: str
    default: []
attributes:
  check_mode:
    description: Runs the tool's dry run for each adapter that would change and writes nothing.
    support: full
  diff_mode:
    description: Gives no diff.
    support: none
notes:
  - Needs a ferrox whose JSON report is format 1.1 or later and that knows C(-dryrun).
"""

EXAMPLES = r"""
- name: Flash a firmware file onto every adapter not at its version
  ferrox.hba.ferrox_firmware:
    file: /srv/firmware/fw-12.00.00.00.bin

- name: Flash a host with two kinds of adapters, each with its own file
  ferrox.hba.ferrox_firmware:
    files:
      "0x0072": /srv/firmware/birch-12.bin
      Larch_2(D1): /srv/firmware/larch-12.bin

- name: Go back to an older firmware on adapter 12 (decimal, as -listall prints it)
  ferrox.hba.ferrox_firmware:
    file: /srv/firmware/fw-11.05.00.00.bin
    adapter: 12
    allow_downgrade: true

- name: Flash boot services without resetting, and say whether a reset is due
  ferrox.hba.ferrox_firmware:
    file: /srv/firmware/boot.rom
    kind: boot
    reset: false
  register: flash
"""

RETURN = r"""
changed:
  description: Whether any adapter was flashed (in check mode, would be).
  type: bool
  returned: always
file_version:
  description: The version of I(file), as the listings print it.
  type: str
  returned: when I(file) is given and its version could be read
  sample: "12.00.00.00"
adapters:
  description: One entry per adapter targeted, in index order.
  type: list
  elements: dict
  returned: always
  contains:
    index:
      description: The adapter's index, as C(-listall) prints it.
      type: int
      sample: 1
    pci_address:
      description: The adapter's PCI address, as listed.
      type: str
      sample: "00:03:00:00"
    controller:
      description: The adapter's controller name, as listed.
      type: str
      sample: Larch_2(D1)
    file:
      description: The file meant for this adapter; null when I(files) names none.
      type: str
    before:
      description: The version the adapter listed before the task; null when not known.
      type: str
      sample: "11.00.00.00"
    after:
      description: The version the adapter holds after the task (the file's once flashed, the
        listed one when nothing was written); null after a failed flash.
      type: str
      sample: "12.00.00.00"
    result:
      description:
        - C(flashed), C(downgraded) (flashed with I(allow_downgrade)), C(unchanged) (already at the
          file's version), C(would_flash) (the dry run accepted the file; nothing written),
          C(would_fail) (refused before anything was written), or C(failed) (the flash failed).
        - When the host fails before its first flash, every adapter keeps its dry run's result.
      type: str
      sample: flashed
    reason:
      description: Why the adapter would fail or failed (the tool's first error text, or the
        module's own refusal); null otherwise.
      type: str
reset_needed:
  description: True when firmware was written without a reset, so the new version runs only after one.
  type: bool
  returned: always
rc:
  description: The exit status of the run of ferrox that failed the host (of the last dry run refused).
  type: int
  returned: failure
failures:
  description: ferrox's failure texts of the runs that failed the host (every dry run refused), in order.
  type: list
  elements: str
  returned: always
"""

import re

from ansible.module_utils.basic import AnsibleModule
from ansible.module_utils.common.validation import check_type_path
from ansible_collections.ferrox.hba.plugins.module_utils.ferrox import (
    FerroxError, adapter_index, boot_file_x86_version, command_entry, failure_texts, ferrox_argument_spec,
    firmware_file_version, first_reason, listed_adapters, run_report, version_key)

VERSION_FIELD = {"firmware": "firmware_version", "boot": "bios_version"}
FLASH_OPTION = {"firmware": "-f", "boot": "-b"}
VERSION_READER = {"firmware": firmware_file_version, "boot": boot_file_x86_version}


def read_version(path, kind, cache):
    """The version of the image in PATH (cached per path); a FerroxError when it cannot be read."""
    if path not in cache:
        try:
            with open(path, "rb") as f:
                cache[path] = VERSION_READER[kind](f.read())
        except (IOError, OSError) as e:
            cache[path] = FerroxError("cannot read %s: %s" % (path, e.strerror or e))
        except FerroxError as e:
            cache[path] = FerroxError("%s: %s" % (path, e))
    if isinstance(cache[path], FerroxError):
        raise cache[path]
    return cache[path]


def mapping_key(key):
    """A key of "files": ("device", ID) for "0x..." hexadecimal or decimal digits, else
    ("controller", NAME)."""
    text = str(key)
    if re.match(r"0[xX][0-9a-fA-F]+\Z", text):
        return ("device", int(text[2:], 16))
    if re.match(r"[0-9]+\Z", text):
        return ("device", int(text, 10))
    return ("controller", text)


def files_for(adapter, files):
    """The distinct files that the "files" mapping names for ADAPTER."""
    found = []
    for key, path in files.items():
        kind, value = mapping_key(key)
        wanted = adapter.get("device_id") if kind == "device" else adapter.get("controller")
        if wanted == value and path not in found:
            found.append(path)
    return found


def new_entry(adapter, kind):
    before = adapter.get(VERSION_FIELD[kind])
    return dict(index=adapter["index"], pci_address=adapter.get("pci_address"), controller=adapter.get("controller"),
                file=None, before=before, after=before, result=None, reason=None)


def name(entry):
    return "adapter %d (%s)" % (entry["index"], entry["pci_address"])


def plan(entry, adapter, p, versions):
    """Decides an adapter before any run of the tool: unchanged, refused (would_fail), or to be
    dry-run. Returns the file's version for an adapter to dry-run, else None."""
    if p["file"] is not None:
        paths = [p["file"]]
    else:
        paths = files_for(adapter, p["files"])
    if len(paths) != 1:
        entry["result"] = "would_fail"
        device = adapter.get("device_id")
        kind = "device 0x%04x, %s" % (device, entry["controller"]) if isinstance(device, int) else \
            "%s (the report gives no device ID)" % entry["controller"]
        entry["reason"] = ("files names no file for %s" % kind if not paths
                           else "files names more than one file for it: %s" % ", ".join(paths))
        return None
    entry["file"] = paths[0]
    try:
        target = read_version(entry["file"], p["kind"], versions)
    except FerroxError as e:
        entry["result"], entry["reason"] = "would_fail", str(e)
        return None
    before = version_key(entry["before"])
    if before == version_key(target):
        entry["result"] = "unchanged"
        return None
    if before is not None and before > version_key(target) and not p["allow_downgrade"]:
        entry["result"] = "would_fail"
        entry["reason"] = ("its %s %s is newer than %s of %s: not flashed unless allow_downgrade is true"
                           % (p["kind"], entry["before"], target, entry["file"]))
        return None
    return target


def flash_args(entry, p):
    args = ["-c", "%x" % entry["index"], FLASH_OPTION[p["kind"]], entry["file"]]
    if not p["reset"] and p["kind"] == "firmware":
        args.append("-noreset")
    return args


def dry_run(module, entry, p, result):
    """Asks the tool whether the adapter would take its file: would_flash, or would_fail with the
    tool's reason (its texts and exit status also go to the host's result)."""
    report, rc = run_report(module, ["-dryrun"] + flash_args(entry, p))
    command = command_entry(report, FLASH_OPTION[p["kind"]])
    if rc == 0 and command is not None and command["result"] == "dry_run":
        entry["result"] = "would_flash"
    else:
        entry["result"] = "would_fail"
        entry["reason"] = first_reason(report) or "ferrox -dryrun ended with exit status %d" % rc
        result["rc"] = rc
        result["failures"].extend(failure_texts(report))


def flash(module, entry, target, p, result):
    """Flashes one adapter; returns the failed run's (rc, texts, reason), or None when it went well."""
    report, rc = run_report(module, flash_args(entry, p))
    command = command_entry(report, FLASH_OPTION[p["kind"]])
    if command is not None and command["result"] == "success":
        downgrade = version_key(entry["before"]) is not None and version_key(entry["before"]) > version_key(target)
        entry["result"], entry["after"] = ("downgraded" if downgrade else "flashed"), target
        result["changed"] = True
        if not p["reset"] and p["kind"] == "firmware":
            result["reset_needed"] = True
    else:
        entry["result"], entry["after"] = "failed", None
        entry["reason"] = first_reason(report) or "ferrox ended with exit status %d" % rc
    if rc != 0 or entry["result"] == "failed":
        return rc, failure_texts(report), entry["reason"] or first_reason(report) or "exit status %d" % rc
    return None


def targets(adapters, wanted):
    if wanted is None:
        return adapters
    chosen = [a for a in adapters if a["index"] == wanted]
    if not chosen:
        raise FerroxError("no adapter %d on this host (ferrox -listall lists %s)"
                          % (wanted, ", ".join(str(a["index"]) for a in adapters) or "none"))
    return chosen


def refusals(entries):
    return "; ".join("%s: %s" % (name(e), e["reason"]) for e in entries if e["result"] == "would_fail")


def rollout(module, p, result):
    """Lists, plans, dry-runs and flashes; every exit of the module but the argument checks."""
    versions = {}
    if p["file"] is not None:
        try:
            result["file_version"] = read_version(p["file"], p["kind"], versions)
        except FerroxError:
            pass  # reported per adapter, with the adapter it keeps from being flashed
    report, rc = run_report(module, ["-listall"])
    wanted = targets(listed_adapters(report, rc), p["adapter"])
    planned = []
    for adapter in wanted:
        entry = new_entry(adapter, p["kind"])
        result["adapters"].append(entry)
        target = plan(entry, adapter, p, versions)
        if target is not None:
            dry_run(module, entry, p, result)
            planned.append((entry, target))
    if any(e["result"] == "would_fail" for e in result["adapters"]):
        module.fail_json(msg="nothing flashed on this host: " + refusals(result["adapters"]), **result)
    if module.check_mode:
        result["changed"] = bool(planned)
        module.exit_json(**result)
    for n, (entry, target) in enumerate(planned):
        failed = flash(module, entry, target, p, result)
        if failed:
            result["rc"], result["failures"], why = failed
            rest = len(planned) - n - 1
            module.fail_json(msg="flash of %s failed: %s%s" % (name(entry), why,
                                                               "; %d adapter(s) after it not flashed" % rest if rest else ""),
                             **result)
    module.exit_json(**result)


def checked_params(module):
    p = dict(module.params)
    try:
        p["adapter"] = adapter_index(p["adapter"])
    except ValueError as e:
        module.fail_json(msg=str(e))
    if p["file"] is not None and not p["file"]:
        module.fail_json(msg="file is empty: name the image to flash")
    if p["files"] is not None:
        if not p["files"]:
            module.fail_json(msg="files is empty: map device IDs or controller names to files")
        for key, path in p["files"].items():
            if not isinstance(path, str) or not path:
                module.fail_json(msg="files: the value of %s must name a file, not %r" % (key, path))
        p["files"] = dict((str(k), check_type_path(v)) for k, v in p["files"].items())
    return p


def main():
    argument_spec = ferrox_argument_spec()
    argument_spec.update(
        file=dict(type="path"),
        files=dict(type="dict"),
        kind=dict(type="str", choices=["firmware", "boot"], default="firmware"),
        adapter=dict(type="raw", default="all"),
        allow_downgrade=dict(type="bool", default=False),
        reset=dict(type="bool", default=True),
    )
    module = AnsibleModule(argument_spec=argument_spec, supports_check_mode=True,
                           mutually_exclusive=[("file", "files")], required_one_of=[("file", "files")])
    p = checked_params(module)
    result = dict(changed=False, reset_needed=False, adapters=[], failures=[])
    try:
        rollout(module, p, result)
    except FerroxError as e:
        result["rc"], result["failures"] = e.rc, e.failures
        module.fail_json(msg=str(e), **result)


if __name__ == "__main__":
    main()
