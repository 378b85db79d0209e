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

# Shared by the ferrox modules: running "ferrox -json ..." (under an optional command prefix such
# as "kivsim run HOST --"), reading its report without trusting its shape, and reading the version
# words of image files. Every failure here is a FerroxError, which the modules turn into fail_json.

from __future__ import (absolute_import, division, print_function)
__metaclass__ = type

import json
import re
import struct

REPORT_MAJOR = 1


class FerroxError(Exception):
    """A run of ferrox that failed, or a report that cannot be read: the message, and what the
    host's result shows of the run (its exit status and the tool's failure texts)."""

    def __init__(self, msg, rc=None, failures=None):
        super(FerroxError, self).__init__(msg)
        self.rc = rc
        self.failures = failures or []


def ferrox_argument_spec():
    """The options both modules share: how ferrox is run on the host."""
    return dict(
        ferrox=dict(type="str", default="ferrox"),
        command_prefix=dict(type="list", elements="str", default=[]),
    )


def run_report(module, args):
    """Runs ferrox with "-json" and ARGS; returns (report, exit status). A run that gives no
    report (no program, killed by a signal, output that is not the report) is a FerroxError."""
    cmd = list(module.params["command_prefix"] or []) + [module.params["ferrox"], "-json"] + list(args)
    try:
        # No expansion of "$" or "~": file names reach ferrox exactly as given.
        rc, out, err = module.run_command(cmd, data="", binary_data=True, expand_user_and_vars=False,
                                          handle_exceptions=False)
    except OSError as e:
        raise FerroxError("cannot run %s: %s" % (cmd[0], e))
    if rc < 0:
        raise FerroxError("ferrox was killed by signal %d: %s" % (-rc, err.strip()), rc=rc)
    report = parse_report(out, rc, err)
    return report, rc


def parse_report(out, rc, err=""):
    """The report in OUT, checked for the parts the modules read, so that later reads cannot fail."""
    try:
        report = json.loads(out)
    except ValueError:
        report = None
    if not well_formed(report):
        raise FerroxError("ferrox gave no readable JSON report (exit status %d): %s %s"
                          % (rc, out.strip()[:500], err.strip()[:500]), rc=rc)
    version = report["json_format_version"]
    if version[0] != REPORT_MAJOR:
        raise FerroxError("unsupported report format %d.%d (this module reads %d.x)"
                          % (version[0], version[1], REPORT_MAJOR), rc=rc)
    return report


def well_formed(report):
    if not isinstance(report, dict):
        return False
    version = report.get("json_format_version")
    if not (isinstance(version, list) and len(version) == 2 and all(isinstance(v, int) for v in version)):
        return False
    messages, commands = report.get("messages"), report.get("commands")
    if not (isinstance(messages, list) and isinstance(commands, list)):
        return False
    if not all(isinstance(m, dict) and isinstance(m.get("text"), str) for m in messages):
        return False
    return all(isinstance(c, dict) and isinstance(c.get("result"), str) for c in commands)


def failure_texts(report):
    """The error texts, and every text of a command that did not succeed, in order."""
    bad = set(i for i, c in enumerate(report["commands"]) if c["result"] not in ("success", "dry_run"))
    return [m["text"].strip() for m in report["messages"]
            if (m.get("severity") == "error" or m.get("command") in bad) and m["text"].strip()]


def interruption(report):
    """ "interrupted by SIGTERM" when the run was stopped by a signal, else None."""
    stop = report.get("interrupted")
    if isinstance(stop, dict) and stop.get("signal"):
        return "interrupted by %s" % stop["signal"]
    return None


def listed_adapters(report, rc, option="-listall"):
    """The adapter records of the report's OPTION ("-listall" or "-listfull"); a FerroxError when
    the listing failed."""
    if rc == 0:
        for command in report["commands"]:
            data = command.get("data")
            if command.get("option") == option and isinstance(data, dict):
                adapters = data.get("adapters")
                if isinstance(adapters, list) and all(isinstance(a, dict) and isinstance(a.get("index"), int)
                                                      for a in adapters):
                    return adapters
    texts = failure_texts(report)
    why = interruption(report) or (" / ".join(texts) if texts else "the report holds no adapter listing")
    raise FerroxError("ferrox %s failed (exit status %d): %s" % (option, rc, why), rc=rc, failures=texts)


def command_entry(report, option):
    """The last entry of OPTION in the report's commands, or None when it did not run."""
    found = [c for c in report["commands"] if c.get("option") == option]
    return found[-1] if found else None


def first_reason(report):
    """The first error text of the run; failing that, the first text of a command that did not
    succeed; None when there is neither."""
    texts = [m["text"].strip() for m in report["messages"] if m.get("severity") == "error" and m["text"].strip()]
    texts = texts or failure_texts(report)
    return texts[0] if texts else interruption(report)


def adapter_index(value):
    """The "adapter" option: "all" (None), or an index as "-listall" prints it (decimal), given as
    an integer or a string of decimal digits. Anything else is a ValueError with the reason."""
    if isinstance(value, bool):
        raise ValueError("adapter must be an adapter index or \"all\", not %r" % value)
    if isinstance(value, int) and value >= 0:
        return value
    if isinstance(value, str) and value == "all":
        return None
    if isinstance(value, str) and re.match(r"[0-9]+\Z", value):
        return int(value, 10)
    raise ValueError("adapter must be \"all\" or an adapter index as ferrox -listall prints it "
                     "(decimal digits, such as 0 or 12), not %r" % (value,))


def version_text(word):
    """A version word as the listings print it: Major first, decimal parts."""
    return "%02d.%02d.%02d.%02d" % ((word >> 24) & 0xFF, (word >> 16) & 0xFF, (word >> 8) & 0xFF, word & 0xFF)


def version_key(text):
    """A listed version ("MM.mm.uu.dd", decimal parts) as a tuple that orders like the versions;
    None for anything else (an adapter whose version is not known)."""
    if not isinstance(text, str) or not re.match(r"[0-9]+(\.[0-9]+){3}\Z", text):
        return None
    return tuple(int(part, 10) for part in text.split("."))


def firmware_file_version(data):
    """FWVersion of a firmware image: the little-endian word at offset 20 of its header."""
    if len(data) < 24:
        raise FerroxError("firmware file too short for an image header")
    return version_text(struct.unpack_from("<I", data, 20)[0])


def boot_file_x86_version(data):
    """Version of the first x86 image of a boot-services ROM chain: the PCI structure's code
    revision (Major, Minor) and the two bytes after the structure (Unit, Dev)."""
    offset = 0
    while offset + 0x1A <= len(data) and data[offset:offset + 2] == b"\x55\xaa":
        pci = offset + struct.unpack_from("<H", data, offset + 0x18)[0]
        if pci + 24 > len(data) or data[pci:pci + 4] != b"PCIR":
            break
        revision = data[pci + 12]
        length = struct.unpack_from("<H", data, pci + 16)[0] * 512
        code_revision = struct.unpack_from("<H", data, pci + 18)[0]
        code_type, indicator = data[pci + 20], data[pci + 21]
        if code_type == 0:
            at = pci + (24 if revision <= 2 else 28)
            if at + 2 > len(data):
                break
            return version_text((code_revision << 16) | (data[at] << 8) | data[at + 1])
        if length == 0 or indicator & 0x80:
            break
        offset += length
    raise FerroxError("boot-services file holds no x86 image")
