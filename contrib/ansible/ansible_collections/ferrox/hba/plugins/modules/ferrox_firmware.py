#!/usr/bin/python
# Flashes a firmware or boot-services file onto one adapter or all of them through ferrox, leaving
# alone each adapter that already holds the file's version.

DOCUMENTATION = r"""
module: ferrox_firmware
short_description: Flash firmware or boot services onto SAS adapters through ferrox
description:
  - Reads the adapters with C(ferrox -json -listall) and the file's version (a firmware image's
    header version word, or a boot-services file's x86 BIOS version), then flashes each adapter
    whose listed version differs, one C(ferrox -json -c N -f FILE) (or C(-b FILE)) per adapter.
  - Adapters already at the file's version are reported unchanged. In check mode nothing is
    written; the result says which adapters would change.
  - Any failed command fails the host, with ferrox's failure texts in C(failures).
options:
  file:
    description: The firmware image (kind firmware) or boot-services image (kind boot) on the host.
    type: path
    required: true
  kind:
    description: What the file holds.
    type: str
    choices: [firmware, boot]
    default: firmware
  adapter:
    description: The adapter index, or C(all).
    type: str
    default: all
  reset:
    description: Reset each flashed adapter (ferrox does after a firmware flash); false passes
      C(-noreset) and reports C(reset_needed).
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
"""

RETURN = r"""
changed:
  description: Whether any adapter was (or in check mode would be) flashed.
  type: bool
file_version:
  description: The file's version, as the listings print it.
  type: str
adapters:
  description: Per adapter considered, C(index), C(before) (listed version), C(changed), and
    C(result) (C(flashed), C(unchanged), C(would_flash) in check mode, C(failed)).
  type: list
reset_needed:
  description: True when firmware was written without a reset, so the new version runs only after one.
  type: bool
failures:
  description: ferrox's failure texts of the command that failed, in order.
  type: list
"""

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.ferrox.hba.plugins.module_utils.ferrox import (
    FerroxError, boot_file_x86_version, failure_texts, firmware_file_version, listed_adapters, run_report)

VERSION_FIELD = {"firmware": "firmware_version", "boot": "bios_version"}
FLASH_OPTION = {"firmware": "-f", "boot": "-b"}


def file_version(path, kind):
    with open(path, "rb") as f:
        data = f.read()
    return firmware_file_version(data) if kind == "firmware" else boot_file_x86_version(data)


def main():
    module = AnsibleModule(
        argument_spec=dict(
            file=dict(type="path", required=True),
            kind=dict(type="str", choices=["firmware", "boot"], default="firmware"),
            adapter=dict(type="str", default="all"),
            reset=dict(type="bool", default=True),
            ferrox=dict(type="str", default="ferrox"),
            command_prefix=dict(type="list", elements="str", default=[]),
        ),
        supports_check_mode=True,
    )
    p = module.params
    result = dict(changed=False, reset_needed=False, adapters=[], failures=[])
    try:
        result["file_version"] = target = file_version(p["file"], p["kind"])
        report, rc = run_report(module, ["-listall"])
        if rc != 0:
            module.fail_json(msg="ferrox -listall failed", failures=failure_texts(report), **result)
        adapters = listed_adapters(report)
        if p["adapter"] != "all":
            wanted = int(p["adapter"], 0)
            adapters = [a for a in adapters if a["index"] == wanted]
            if not adapters:
                module.fail_json(msg="no adapter %d on this host" % wanted, **result)
        for a in adapters:
            before = a[VERSION_FIELD[p["kind"]]]
            entry = dict(index=a["index"], before=before, changed=before != target)
            result["adapters"].append(entry)
            if not entry["changed"]:
                entry["result"] = "unchanged"
                continue
            result["changed"] = True
            if module.check_mode:
                entry["result"] = "would_flash"
                continue
            args = ["-c", "%x" % a["index"], FLASH_OPTION[p["kind"]], p["file"]]
            if not p["reset"] and p["kind"] == "firmware":
                args.append("-noreset")
            flash, rc = run_report(module, args)
            if rc != 0:
                entry["result"] = "failed"
                result["failures"] = failure_texts(flash)
                module.fail_json(msg="flash of adapter %d failed: %s" % (a["index"], " / ".join(result["failures"])),
                                 **result)
            entry["result"] = "flashed"
            if not p["reset"] and p["kind"] == "firmware":
                result["reset_needed"] = True
    except (FerroxError, OSError, ValueError) as e:
        module.fail_json(msg=str(e), **result)
    module.exit_json(**result)


if __name__ == "__main__":
    main()
