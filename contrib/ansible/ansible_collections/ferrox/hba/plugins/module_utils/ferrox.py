# Shared by the ferrox modules: running "ferrox -json ..." (under an optional command prefix such
# as "kivsim run HOST --"), reading its report, and reading the version words of image files.
import json
import struct

REPORT_MAJOR = 1


class FerroxError(Exception):
    pass


def run_report(module, args):
    """Runs ferrox with "-json" and ARGS; returns (report, exit status)."""
    cmd = list(module.params["command_prefix"] or []) + [module.params["ferrox"], "-json"] + list(args)
    rc, out, err = module.run_command(cmd, data="", binary_data=True)
    try:
        report = json.loads(out)
    except ValueError:
        raise FerroxError("ferrox gave no JSON report (exit status %d): %s %s" % (rc, out.strip(), err.strip()))
    version = report.get("json_format_version", [0, 0])
    if version[0] != REPORT_MAJOR:
        raise FerroxError("unsupported report format %s (this module reads %d.x)" % (version, REPORT_MAJOR))
    return report, rc


def failure_texts(report):
    """The error texts, and every text of a command that did not succeed, in order."""
    bad = {i for i, c in enumerate(report["commands"]) if c["result"] != "success"}
    return [m["text"].strip() for m in report["messages"]
            if (m["severity"] == "error" or m["command"] in bad) and m["text"].strip()]


def listed_adapters(report):
    for command in report["commands"]:
        if command["option"] in ("-listall", "-listfull") and command["data"]:
            return command["data"]["adapters"]
    raise FerroxError("the report holds no -listall or -listfull data")


def version_text(word):
    """A version word as the listings print it: Major first, decimal parts."""
    return "%02d.%02d.%02d.%02d" % ((word >> 24) & 0xFF, (word >> 16) & 0xFF, (word >> 8) & 0xFF, word & 0xFF)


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
