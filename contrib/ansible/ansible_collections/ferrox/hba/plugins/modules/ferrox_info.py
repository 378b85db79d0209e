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

# Lists the host's adapters through one "ferrox -json -listfull" and returns their full records.

from __future__ import (absolute_import, division, print_function)
__metaclass__ = type

DOCUMENTATION = r"""
module: ferrox_info
short_description: List the SAS adapters of a host through ferrox
version_added: "1.0.0"
author:
  - Ferrox developers (!UNKNOWN)
description:
  - Runs C(ferrox -json -listfull) once and returns every adapter's full record (the fields of
    C(-listall) and of C(-list)).
  - Changes nothing on the host; it runs the same in check mode.
  - Every failure of the tool (no program, no adapters, a listing that fails, a report that does
    not parse, a run killed by a signal) fails the host with the tool's texts and exit status.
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
attributes:
  check_mode:
    description: Runs in check mode, where it lists the adapters as in a normal run.
    support: full
  diff_mode:
    description: Gives no diff; it changes nothing.
    support: none
notes:
  - The records are the C(-listfull) records of the tool's JSON report, format 1.2 or later of
    major version 1.
"""

EXAMPLES = r"""
- name: List the adapters
  ferrox.hba.ferrox_info:
  register: hba

- name: Show each adapter's firmware
  ansible.builtin.debug:
    msg: "{{ item.index }} {{ item.controller }} {{ item.firmware_version }}"
  loop: "{{ hba.adapters }}"

- name: List the adapters of a simulated host
  ferrox.hba.ferrox_info:
    ferrox: /usr/sbin/ferrox
    command_prefix: [kivsim, run, /srv/kivsim/host1, --]
  register: hba
"""

RETURN = r"""
adapters:
  description:
    - One record per adapter, in index order, as the report's C(-listfull) gives them (fields the
      tool could not read, or shows as unknown, are null).
  type: list
  elements: dict
  returned: success
  contains:
    index:
      description: The adapter's index, as C(-listall) prints it and C(ferrox_firmware)'s C(adapter) takes it.
      type: int
      sample: 0
    controller:
      description: The chip name and revision.
      type: str
      sample: Birch(B2)
    device_id:
      description: The PCI device ID.
      type: int
      sample: 114
    pci_address:
      description: The PCI address, C(SS:BB:DD:FF) in hexadecimal.
      type: str
      sample: "00:01:00:00"
    firmware_version:
      description: The firmware version in flash, or null.
      type: str
      sample: "11.00.00.00"
    bios_version:
      description: The x86 boot services version in flash, or null.
      type: str
      sample: "07.21.00.00"
    sas_address:
      description: The SAS address of phy 0, or null.
      type: str
      sample: "500605b-0-0123-45a0"
    nvdata_version_default:
      description: The NVDATA version (default), or null.
      type: str
      sample: "0b.00.02.00"
    nvdata_version_persistent:
      description: The NVDATA version (persistent), or null.
      type: str
      sample: "0b.00.02.00"
    uefi_version:
      description: The UEFI driver version in flash, or null.
      type: str
      sample: "07.01.04.05"
    fcode_version:
      description: The FCode version in flash, or null.
      type: str
      sample: "01.00.56.00"
    board_name:
      description: The board name of manufacturing page 0, or null.
      type: str
      sample: "SAS2 8i"
    board_assembly:
      description: The board assembly number, or null.
      type: str
      sample: "H3-25163-02A"
    board_tracer:
      description: The board tracer number, or null.
      type: str
      sample: "SV91234567"
rc:
  description: The tool's exit status.
  type: int
  returned: always
  sample: 0
failures:
  description: The tool's failure texts, in order.
  type: list
  elements: str
  returned: failure
  sample: ["ERROR: Command Not allowed without an adapter!"]
"""

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.ferrox.hba.plugins.module_utils.ferrox import (
    FerroxError, ferrox_argument_spec, listed_adapters, run_report)


def main():
    module = AnsibleModule(argument_spec=ferrox_argument_spec(), supports_check_mode=True)
    try:
        report, rc = run_report(module, ["-listfull"])
        adapters = listed_adapters(report, rc, "-listfull")
    except FerroxError as e:
        module.fail_json(msg=str(e), rc=e.rc, failures=e.failures)
    module.exit_json(changed=False, adapters=adapters, rc=rc)


if __name__ == "__main__":
    main()
