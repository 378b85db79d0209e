// `kivsim image firmware|boot -o FILE [OPTION...]`: writes a firmware image or a boot-services
// region or file built from the defaults with the options given (listed in testkit/README.md).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "testkit.h"

namespace testkit {
namespace {

struct Usage {
  std::string message;
};

bool ParseNumber(const std::string& text, uint64_t max, uint64_t& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  unsigned long long v = std::strtoull(text.c_str(), &end, 0);
  if (errno != 0 || *end != '\0' || text[0] == '-' || v > max) return false;
  out = v;
  return true;
}

uint64_t Number(const std::string& option, const std::string& text, uint64_t max) {
  uint64_t v = 0;
  if (!ParseNumber(text, max, v))
    throw Usage{option + ": not a number up to " + std::to_string(max) + ": " + text};
  return v;
}

// A.B.C.D, each part a number of one byte in the given base.
uint32_t Version(const std::string& option, const std::string& text, int base) {
  uint32_t parts[4];
  size_t start = 0;
  for (int i = 0; i < 4; ++i) {
    size_t dot = text.find('.', start);
    std::string part = text.substr(start, i == 3 ? std::string::npos : dot - start);
    if ((i < 3 && dot == std::string::npos) || part.empty())
      throw Usage{option + ": expected A.B.C.D: " + text};
    char* end = nullptr;
    unsigned long v = std::strtoul(part.c_str(), &end, base);
    if (*end != '\0' || v > 0xFF) throw Usage{option + ": bad version part: " + part};
    parts[i] = static_cast<uint32_t>(v);
    start = dot + 1;
  }
  return MakeVersion(static_cast<uint8_t>(parts[0]), static_cast<uint8_t>(parts[1]),
                     static_cast<uint8_t>(parts[2]), static_cast<uint8_t>(parts[3]));
}

// VID:SID or ID:LO-HI style pairs.
std::pair<std::string, std::string> Split(const std::string& option, const std::string& text,
                                          char sep) {
  size_t at = text.find(sep);
  if (at == std::string::npos)
    throw Usage{option + ": expected two values separated by '" + sep + "': " + text};
  return {text.substr(0, at), text.substr(at + 1)};
}

struct Args {
  int argc;
  char** argv;
  int i = 1;
  std::string Value(const std::string& option) {
    if (i + 1 >= argc) throw Usage{option + ": value missing"};
    return argv[++i];
  }
};

// DEV:LO[-HI][:SSVID:SSID]: one more NVDATA image, like the default one but for that identity.
NvdataOptions ExtraNvdata(const std::string& option, const std::string& text,
                          const FirmwareOptions& fw) {
  NvdataOptions nv;
  nv.nvdataVersion = fw.nvdataVersion;
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t at; (at = text.find(':', start)) != std::string::npos; start = at + 1)
    parts.push_back(text.substr(start, at - start));
  parts.push_back(text.substr(start));
  if (parts.size() != 2 && parts.size() != 4)
    throw Usage{option + ": expected DEV:LO[-HI][:SSVID:SSID]: " + text};
  nv.pciDeviceId = static_cast<uint16_t>(Number(option, parts[0], 0xFFFF));
  size_t dash = parts[1].find('-');
  nv.pciRevisionId = static_cast<uint8_t>(Number(option, parts[1].substr(0, dash), 0xFF));
  nv.maxPciRevisionId = dash == std::string::npos
                            ? 0
                            : static_cast<uint8_t>(Number(option, parts[1].substr(dash + 1), 0xFF));
  if (parts.size() == 4) {
    nv.pciSubsystemVendorId = static_cast<uint16_t>(Number(option, parts[2], 0xFFFF));
    nv.pciSubsystemId = static_cast<uint16_t>(Number(option, parts[3], 0xFFFF));
  }
  return nv;
}

void RemoveType(FirmwareOptions& fw, uint8_t type) {
  std::erase_if(fw.chain, [type](const ExtImage& e) { return e.type == type; });
}

Bytes FirmwareFromArgs(Args& a, std::string& out) {
  uint16_t device = 0x0072, ssvid = 0x1000, ssid = 0x3020;
  uint8_t revision = 3;
  // Identity first: the defaults are built for it, then the other options adjust them.
  for (int k = 1; k + 1 < a.argc; ++k) {
    std::string opt = a.argv[k], val = a.argv[k + 1];
    if (opt == "--device") device = static_cast<uint16_t>(Number(opt, val, 0xFFFF));
    if (opt == "--revision") revision = static_cast<uint8_t>(Number(opt, val, 0xFF));
    if (opt == "--subsystem") {
      auto [v, s] = Split(opt, val, ':');
      ssvid = static_cast<uint16_t>(Number(opt, v, 0xFFFF));
      ssid = static_cast<uint16_t>(Number(opt, s, 0xFFFF));
    }
  }
  FirmwareOptions fw = DefaultFirmwareOptions(device, revision, ssvid, ssid);
  bool customTable = false;
  for (; a.i < a.argc; ++a.i) {
    std::string opt = a.argv[a.i];
    if (opt == "-o")
      out = a.Value(opt);
    else if (opt == "--device" || opt == "--revision" || opt == "--subsystem")
      a.Value(opt);
    else if (opt == "--fw-version")
      fw.fwVersion = fw.packageVersion = Version(opt, a.Value(opt), 10);
    else if (opt == "--nvdata-version") {
      fw.nvdataVersion = Version(opt, a.Value(opt), 16);
      for (ExtImage& e : fw.chain)
        if (e.type == kExtNvdata) e.nvdata.nvdataVersion = fw.nvdataVersion;
    } else if (opt == "--product-id")
      fw.productId = static_cast<uint16_t>(Number(opt, a.Value(opt), 0xFFFF));
    else if (opt == "--ir")
      fw.productId = kProductIdIr;
    else if (opt == "--vendor-id")
      fw.vendorId = static_cast<uint16_t>(Number(opt, a.Value(opt), 0xFFFF));
    else if (opt == "--signature")
      fw.signature = static_cast<uint32_t>(Number(opt, a.Value(opt), 0xFFFFFFFF));
    else if (opt == "--main-size")
      fw.mainSize = static_cast<uint32_t>(Number(opt, a.Value(opt), 64u << 20));
    else if (opt == "--bad-checksum")
      fw.checksumResult = 1;
    else if (opt == "--nvdata-device")
      fw.Ext(kExtNvdata).nvdata.pciDeviceId =
          static_cast<uint16_t>(Number(opt, a.Value(opt), 0xFFFF));
    else if (opt == "--nvdata-revision") {
      std::string v = a.Value(opt);
      size_t dash = v.find('-');
      NvdataOptions& nv = fw.Ext(kExtNvdata).nvdata;
      nv.pciRevisionId = static_cast<uint8_t>(Number(opt, v.substr(0, dash), 0xFF));
      nv.maxPciRevisionId = dash == std::string::npos
                                ? 0
                                : static_cast<uint8_t>(Number(opt, v.substr(dash + 1), 0xFF));
    } else if (opt == "--nvdata-subsystem") {
      auto [v, s] = Split(opt, a.Value(opt), ':');
      NvdataOptions& nv = fw.Ext(kExtNvdata).nvdata;
      nv.pciSubsystemVendorId = static_cast<uint16_t>(Number(opt, v, 0xFFFF));
      nv.pciSubsystemId = static_cast<uint16_t>(Number(opt, s, 0xFFFF));
    } else if (opt == "--nvdata-vendor") {
      fw.Ext(kExtNvdata).nvdata.pciVendorId =
          static_cast<uint16_t>(Number(opt, a.Value(opt), 0xFFFF));
    } else if (opt == "--extra-nvdata") {
      fw.chain.push_back(NvdataExt(ExtraNvdata(opt, a.Value(opt), fw)));
    } else if (opt == "--supported") {
      auto [d, range] = Split(opt, a.Value(opt), ':');
      auto [lo, hi] = Split(opt, range, '-');
      ExtImage& table = fw.Ext(kExtSupportedDevices);
      if (!customTable) table.devices.clear();
      customTable = true;
      table.devices.push_back({static_cast<uint16_t>(Number(opt, d, 0xFFFF)),
                               static_cast<uint8_t>(Number(opt, lo, 0xFF)),
                               static_cast<uint8_t>(Number(opt, hi, 0xFF))});
    } else if (opt == "--no-nvdata")
      RemoveType(fw, kExtNvdata);
    else if (opt == "--no-bootloader")
      RemoveType(fw, kExtBootLoader);
    else if (opt == "--no-init")
      RemoveType(fw, kExtInitialization);
    else if (opt == "--no-supported")
      RemoveType(fw, kExtSupportedDevices);
    else
      throw Usage{"unknown firmware option: " + opt};
  }
  return BuildFirmware(fw);
}

// What the boot options ask for, gathered before anything is built: the kind, device and contents
// decide the defaults, the other options then change single fields of them.
struct BootArgs {
  std::string kind = "x86";  // what an operator flashes with -b; a whole region needs --kind region
  uint16_t device = 0x0072;
  BootRegionContents contents;
  bool contentsChanged = false;
  std::optional<uint32_t> x86Version, efiVersion, fcodeVersion;
  std::optional<uint8_t> pcirRevision, fileSum;
  std::optional<uint16_t> romSignature;
  std::optional<uint32_t> pcirSignature;
  uint32_t padTo = 0;
};

BootArgs ParseBootArgs(Args& a, std::string& out) {
  BootArgs b;
  for (; a.i < a.argc; ++a.i) {
    std::string opt = a.argv[a.i];
    if (opt == "-o")
      out = a.Value(opt);
    else if (opt == "--kind")
      b.kind = a.Value(opt);
    else if (opt == "--device")
      b.device = static_cast<uint16_t>(Number(opt, a.Value(opt), 0xFFFF));
    else if (opt == "--x86-version")
      b.x86Version = Version(opt, a.Value(opt), 10);
    else if (opt == "--pcir-revision")
      b.pcirRevision = static_cast<uint8_t>(Number(opt, a.Value(opt), 0xFF));
    else if (opt == "--efi-version")
      b.efiVersion = Version(opt, a.Value(opt), 10);
    else if (opt == "--fcode-version")
      b.fcodeVersion = Version(opt, a.Value(opt), 10);
    else if (opt == "--rom-signature")
      b.romSignature = static_cast<uint16_t>(Number(opt, a.Value(opt), 0xFFFF));
    else if (opt == "--pcir-signature")
      b.pcirSignature = static_cast<uint32_t>(Number(opt, a.Value(opt), 0xFFFFFFFF));
    else if (opt == "--file-sum")
      b.fileSum = static_cast<uint8_t>(Number(opt, a.Value(opt), 0xFF));
    else if (opt == "--pad")
      b.padTo = static_cast<uint32_t>(Number(opt, a.Value(opt), 64u << 20));
    else if (opt == "--alt-x86") {
      b.contents.altX86Device = static_cast<uint16_t>(Number(opt, a.Value(opt), 0xFFFF));
      b.contentsChanged = true;
    } else if (opt == "--no-x86" || opt == "--no-efi" || opt == "--no-fcode") {
      (opt == "--no-x86"   ? b.contents.x86
       : opt == "--no-efi" ? b.contents.efi
                           : b.contents.fcode) = false;
      b.contentsChanged = true;
    } else
      throw Usage{"unknown boot option: " + opt};
  }
  return b;
}

// The first ROM image of a code type, or nullptr.
RomImageOptions* FirstRom(BootRegionOptions& boot, uint8_t code) {
  for (RomImageOptions& r : boot.roms)
    if (r.codeType == code) return &r;
  return nullptr;
}

RomImageOptions& Need(RomImageOptions* r, const char* option, const char* what,
                      const std::string& kind) {
  if (r == nullptr) throw Usage{std::string(option) + ": no " + what + " image in this " + kind};
  return *r;
}

Bytes BootFromArgs(Args& a, std::string& out) {
  BootArgs b = ParseBootArgs(a, out);
  BootRegionOptions boot;
  if (b.kind == "region")
    boot = DefaultBootRegionOptions(b.device, b.contents);
  else if (b.contentsChanged)
    throw Usage{"--alt-x86, --no-x86, --no-efi and --no-fcode are for --kind region only"};
  else if (b.kind == "x86")
    boot = DefaultBootFileOptions(kCodeX86, b.device);
  else if (b.kind == "efi")
    boot = DefaultBootFileOptions(kCodeEfi, b.device);
  else if (b.kind == "fcode")
    boot = DefaultBootFileOptions(kCodeFCode, b.device);
  else
    throw Usage{"--kind: expected region, x86, efi or fcode: " + b.kind};
  if (b.x86Version) {
    RomImageOptions& r = Need(FirstRom(boot, kCodeX86), "--x86-version", "x86", b.kind);
    RomImageOptions x = X86Rom(*b.x86Version, b.device);
    r.codeRevision = x.codeRevision;
    r.versionBytes[0] = x.versionBytes[0];
    r.versionBytes[1] = x.versionBytes[1];
  }
  if (b.pcirRevision)
    Need(FirstRom(boot, kCodeX86), "--pcir-revision", "x86", b.kind).pcirRevision = *b.pcirRevision;
  if (b.efiVersion)
    Need(FirstRom(boot, kCodeEfi), "--efi-version", "EFI", b.kind).codeRevision =
        EfiCodeRevision(*b.efiVersion);
  if (b.fcodeVersion)
    Need(FirstRom(boot, kCodeFCode), "--fcode-version", "FCode", b.kind).whatString =
        FCodeWhatString(*b.fcodeVersion);
  RomImageOptions* first = boot.roms.empty() ? nullptr : &boot.roms.front();
  if (b.romSignature) Need(first, "--rom-signature", "ROM", b.kind).signature = *b.romSignature;
  if (b.pcirSignature)
    Need(first, "--pcir-signature", "ROM", b.kind).pcirSignature = *b.pcirSignature;
  if (b.fileSum) boot.fileSum = b.fileSum;
  boot.padTo = b.padTo;
  return BuildBootRegion(boot);
}

}  // namespace

int ImageCommand(int argc, char** argv) {
  if (argc < 1 || argv == nullptr || argv[0] == nullptr) {
    std::fprintf(stderr, "kivsim image: expected firmware or boot\n");
    return 2;
  }
  std::string kind = argv[0], out;
  Bytes image;
  try {
    Args a{argc, argv};
    if (kind == "firmware")
      image = FirmwareFromArgs(a, out);
    else if (kind == "boot")
      image = BootFromArgs(a, out);
    else
      throw Usage{"expected firmware or boot, not " + kind};
    if (out.empty()) throw Usage{"-o FILE is required"};
  } catch (const Usage& u) {
    std::fprintf(stderr, "kivsim image: %s\n", u.message.c_str());
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kivsim image: %s\n", e.what());
    return 2;
  }
  std::FILE* f = std::fopen(out.c_str(), "wb");
  if (f == nullptr) {
    std::fprintf(stderr, "kivsim image: cannot create %s: %s\n", out.c_str(), std::strerror(errno));
    return 1;
  }
  bool ok = std::fwrite(image.data(), 1, image.size(), f) == image.size();
  ok = std::fclose(f) == 0 && ok;
  if (!ok) {
    std::fprintf(stderr, "kivsim image: cannot write %s\n", out.c_str());
    return 1;
  }
  return 0;
}

}  // namespace testkit
