#!/usr/bin/python
# Lists the host's adapters through "ferrox -json -listfull" and returns them as facts.

DOCUMENTATION = r"""
module: ferrox_info
short_description: List the SAS adapters of a host through ferrox
description:
  - Runs C(ferrox -json -listfull) once and returns every adapter's full record (the fields of
    C(-listall) and of C(-list)).
options:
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
adapters:
  description: One entry per adapter, the report's adapter fields (index, controller, pci_address,
    sas_address, firmware_version, nvdata_version, bios_version, uefi_version, board_name,
    board_assembly, board_tracer, ...; null when not known).
  type: list
  returned: always
ansible_facts:
  description: C(ferrox_adapters), the same list.
  type: dict
  returned: always
"""

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.ferrox.hba.plugins.module_utils.ferrox import (
    FerroxError, failure_texts, listed_adapters, run_report)


def main():
    module = AnsibleModule(
        argument_spec=dict(
            ferrox=dict(type="str", default="ferrox"),
            command_prefix=dict(type="list", elements="str", default=[]),
        ),
        supports_check_mode=True,
    )
    try:
        report, rc = run_report(module, ["-listfull"])
        if rc != 0:
            module.fail_json(msg="ferrox -listfull failed", failures=failure_texts(report), rc=rc)
        adapters = listed_adapters(report)
    except FerroxError as e:
        module.fail_json(msg=str(e))
    module.exit_json(changed=False, adapters=adapters, ansible_facts={"ferrox_adapters": adapters})


if __name__ == "__main__":
    main()
