// SPDX-License-Identifier: Apache-2.0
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

// Thrown for bad arguments anywhere below and caught in ImageCommand, which prints the message and
// returns 2. It does not derive from std::exception, so it needs a catch clause of its own.
struct Usage {
  std::string message;
};

// Base 0 lets the prefix choose the base: 16, 0x10 and 020 all give sixteen. On failure out keeps
// its old value.
bool ParseNumber(const std::string& text, uint64_t max, uint64_t& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  // strtoull reports overflow through errno but does not clear it on success, so an older error
  // would otherwise be taken for this one.
  errno = 0;
  unsigned long long v = std::strtoull(text.c_str(), &end, 0);
  // The end test rejects trailing text such as "12x". The sign test is there because strtoull
  // accepts "-1" and wraps it to the largest value.
  if (errno != 0 || *end != '\0' || text[0] == '-' || v > max) return false;
  out = v;
  return true;
}

// The limit is inclusive. Callers rely on it when they cast the result to a narrower type.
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
    // The fourth part takes all the remaining text, so a fifth part is caught below: "1.2.3.4.5"
    // leaves "4.5", where parsing stops at the dot.
    std::string part = text.substr(start, i == 3 ? std::string::npos : dot - start);
    if ((i < 3 && dot == std::string::npos) || part.empty())
      throw Usage{option + ": expected A.B.C.D: " + text};
    char* end = nullptr;
    unsigned long v = std::strtoul(part.c_str(), &end, base);
    // The base changes the value: "14" is 14 in base 10 and 20 in base 16. A part too large for
    // unsigned long comes back as its maximum and fails the range test too.
    if (*end != '\0' || v > 0xFF) throw Usage{option + ": bad version part: " + part};
    parts[i] = static_cast<uint32_t>(v);
    // After the fourth part dot may be npos and start wraps to 0, but the loop ends before start
    // is read again.
    start = dot + 1;
  }
  return MakeVersion(static_cast<uint8_t>(parts[0]), static_cast<uint8_t>(parts[1]),
                     static_cast<uint8_t>(parts[2]), static_cast<uint8_t>(parts[3]));
}

// VID:SID or ID:LO-HI style pairs.
std::pair<std::string, std::string> Split(const std::string& option, const std::string& text,
                                          char sep) {
  // Cuts at the first separator only, so the second half may hold more of them. Either half may be
  // empty; the number parsers reject that.
  size_t at = text.find(sep);
  if (at == std::string::npos)
    throw Usage{option + ": expected two values separated by '" + sep + "': " + text};
  return {text.substr(0, at), text.substr(at + 1)};
}

struct Args {
  int argc;
  char** argv;
  // Starts at 1 because argv[0] is the image kind.
  int i = 1;
  std::string Value(const std::string& option) {
    // Takes the next argument whatever it looks like, even if it begins with a dash. The index is
    // left on the value, and the loop in ApplyOptions then steps past it.
    if (i + 1 >= argc) throw Usage{option + ": value missing"};
    return argv[++i];
  }
};

// DEV:LO[-HI][:SSVID:SSID]: one more NVDATA image, like the default one but for that identity.
NvdataOptions ExtraNvdata(const std::string& option, const std::string& text,
                          const FirmwareOptions& fw) {
  NvdataOptions nv;
  // Copies the version as set so far. A later --nvdata-version updates every NVDATA image in the
  // chain, so the two options can come in either order.
  nv.nvdataVersion = fw.nvdataVersion;
  std::vector<std::string> parts;
  size_t start = 0;
  // Collects the pieces that end in a colon; the last piece is added after the loop. "0x72:1-3"
  // gives "0x72" and "1-3".
  for (size_t at; (at = text.find(':', start)) != std::string::npos; start = at + 1)
    parts.push_back(text.substr(start, at - start));
  parts.push_back(text.substr(start));
  if (parts.size() != 2 && parts.size() != 4)
    throw Usage{option + ": expected DEV:LO[-HI][:SSVID:SSID]: " + text};
  nv.pciDeviceId = static_cast<uint16_t>(Number(option, parts[0], 0xFFFF));
  size_t dash = parts[1].find('-');
  // Without a dash, substr up to npos takes the whole text and the upper revision becomes 0. "1-3"
  // sets revision 1 and upper revision 3.
  nv.pciRevisionId = static_cast<uint8_t>(Number(option, parts[1].substr(0, dash), 0xFF));
  nv.maxPciRevisionId = dash == std::string::npos
                            ? 0
                            : static_cast<uint8_t>(Number(option, parts[1].substr(dash + 1), 0xFF));
  // With only two parts the subsystem ids keep the defaults of NvdataOptions.
  if (parts.size() == 4) {
    nv.pciSubsystemVendorId = static_cast<uint16_t>(Number(option, parts[2], 0xFFFF));
    nv.pciSubsystemId = static_cast<uint16_t>(Number(option, parts[3], 0xFFFF));
  }
  return nv;
}

// Removes every image of the type. Options act in order, so a later one that looks the type up
// through Ext throws out_of_range, while --extra-nvdata after --no-nvdata leaves just the added
// image.
void RemoveType(FirmwareOptions& fw, uint8_t type) {
  std::erase_if(fw.chain, [type](const ExtImage& e) { return e.type == type; });
}

// One option of `kivsim image`: its name, whether a value follows it, and what it does to the
// options gathered so far (T).
template <typename T>
struct ImageOption {
  const char* name;
  // When false, apply receives an empty string and the next argument is read as another option.
  bool takesValue;
  // A plain function pointer, so the lambdas in the tables cannot capture; all they change has to
  // be reachable through target.
  void (*apply)(T& target, const std::string& option, const std::string& value);
};

// Applies the options from a.i on, each through its row of the table.
template <typename T, size_t N>
void ApplyOptions(Args& a, const ImageOption<T> (&table)[N], T& target, const char* what) {
  // Runs strictly left to right, so the later of two options that set the same field wins.
  for (; a.i < a.argc; ++a.i) {
    const std::string opt = a.argv[a.i];
    const ImageOption<T>* row = nullptr;
    // The names in each table are unique, so the scan needs no early exit.
    for (const ImageOption<T>& candidate : table)
      if (opt == candidate.name) row = &candidate;
    if (row == nullptr) throw Usage{std::string("unknown ") + what + " option: " + opt};
    // Value moves a.i, so it must be called only for rows that take a value.
    row->apply(target, opt, row->takesValue ? a.Value(opt) : std::string());
  }
}

struct FirmwareArgs {
  // FirmwareFromArgs initializes this struct by position: the options first, then the output name.
  FirmwareOptions fw;
  std::string out;
  bool customTable = false;  // "--supported" has replaced the default table
};

// The range check comes before the cast, so a value above 0xFFFF is an error and is not cut down.
uint16_t U16Of(const std::string& opt, const std::string& v) {
  return static_cast<uint16_t>(Number(opt, v, 0xFFFF));
}
uint8_t U8Of(const std::string& opt, const std::string& v) {
  return static_cast<uint8_t>(Number(opt, v, 0xFF));
}

// LO[-HI] of an NVDATA image's revisions.
void NvdataRevisions(NvdataOptions& nv, const std::string& opt, const std::string& v) {
  // "2-5" sets revisions 2 and 5; "2" alone sets 2 and an upper revision of 0.
  size_t dash = v.find('-');
  nv.pciRevisionId = U8Of(opt, v.substr(0, dash));
  nv.maxPciRevisionId = dash == std::string::npos ? 0 : U8Of(opt, v.substr(dash + 1));
}

using FwArg = FirmwareArgs&;
using Str = const std::string&;

// clang-format off
const ImageOption<FirmwareArgs> kFirmwareOptions[] = {
    {"-o", true, [](FwArg f, Str, Str v) { f.out = v; }},
    // The identity was read before the defaults were built.
    {"--device", true, [](FwArg, Str, Str) {}},
    {"--revision", true, [](FwArg, Str, Str) {}},
    {"--subsystem", true, [](FwArg, Str, Str) {}},
    {"--fw-version", true, [](FwArg f, Str o, Str v) {
       // Sets both versions of the main header. The package versions of the extended images are
       // left alone.
       f.fw.fwVersion = f.fw.packageVersion = Version(o, v, 10); }},
    {"--nvdata-version", true, [](FwArg f, Str o, Str v) {
       f.fw.nvdataVersion = Version(o, v, 16);
       // Keeps the main header and all NVDATA images on one version, including images already
       // added by --extra-nvdata.
       for (ExtImage& e : f.fw.chain)
         if (e.type == kExtNvdata) e.nvdata.nvdataVersion = f.fw.nvdataVersion; }},
    {"--product-id", true, [](FwArg f, Str o, Str v) { f.fw.productId = U16Of(o, v); }},
    {"--ir", false, [](FwArg f, Str, Str) { f.fw.productId = kProductIdIr; }},
    {"--vendor-id", true, [](FwArg f, Str o, Str v) { f.fw.vendorId = U16Of(o, v); }},
    {"--signature", true, [](FwArg f, Str o, Str v) {
       f.fw.signature = static_cast<uint32_t>(Number(o, v, 0xFFFFFFFF)); }},
    {"--main-size", true, [](FwArg f, Str o, Str v) {
       // The upper limit is 64 MiB. The lower one is enforced by BuildFirmware, which needs room
       // for the header.
       f.fw.mainSize = static_cast<uint32_t>(Number(o, v, 64u << 20)); }},
    {"--bad-checksum", false, [](FwArg f, Str, Str) { f.fw.checksumResult = 1; }},
    {"--nvdata-device", true, [](FwArg f, Str o, Str v) {
       f.fw.Ext(kExtNvdata).nvdata.pciDeviceId = U16Of(o, v); }},
    {"--nvdata-revision", true, [](FwArg f, Str o, Str v) {
       NvdataRevisions(f.fw.Ext(kExtNvdata).nvdata, o, v); }},
    {"--nvdata-subsystem", true, [](FwArg f, Str o, Str v) {
       auto [vid, sid] = Split(o, v, ':');
       NvdataOptions& nv = f.fw.Ext(kExtNvdata).nvdata;
       nv.pciSubsystemVendorId = U16Of(o, vid);
       nv.pciSubsystemId = U16Of(o, sid); }},
    {"--nvdata-vendor", true, [](FwArg f, Str o, Str v) {
       f.fw.Ext(kExtNvdata).nvdata.pciVendorId = U16Of(o, v); }},
    {"--extra-nvdata", true, [](FwArg f, Str o, Str v) {
       // Goes to the end of the chain as it stands, after the default images.
       f.fw.chain.push_back(NvdataExt(ExtraNvdata(o, v, f.fw))); }},
    {"--supported", true, [](FwArg f, Str o, Str v) {
       // Two cuts: "0x72:0-5" becomes "0x72" and "0-5", then "0" and "5". The dash is required, so
       // a single revision is written as "3-3".
       auto [d, range] = Split(o, v, ':');
       auto [lo, hi] = Split(o, range, '-');
       ExtImage& table = f.fw.Ext(kExtSupportedDevices);
       // The first use empties the default table and later ones add to it, so repeated options
       // build up a list.
       if (!f.customTable) table.devices.clear();
       f.customTable = true;
       table.devices.push_back({U16Of(o, d), U8Of(o, lo), U8Of(o, hi)}); }},
    {"--no-nvdata", false, [](FwArg f, Str, Str) { RemoveType(f.fw, kExtNvdata); }},
    {"--no-bootloader", false, [](FwArg f, Str, Str) { RemoveType(f.fw, kExtBootLoader); }},
    {"--no-init", false, [](FwArg f, Str, Str) { RemoveType(f.fw, kExtInitialization); }},
    {"--no-supported", false, [](FwArg f, Str, Str) { RemoveType(f.fw, kExtSupportedDevices); }},
};
// clang-format on

Bytes FirmwareFromArgs(Args& a, std::string& out) {
  uint16_t device = 0x0072, ssvid = 0x1000, ssid = 0x3020;
  uint8_t revision = 3;
  // Identity first: the defaults are built for it, then the other options adjust them.
  for (int k = 1; k + 1 < a.argc; ++k) {
    std::string opt = a.argv[k], val = a.argv[k + 1];
    if (opt == "--device") device = U16Of(opt, val);
    if (opt == "--revision") revision = U8Of(opt, val);
    if (opt == "--subsystem") {
      auto [v, s] = Split(opt, val, ':');
      ssvid = U16Of(opt, v);
      ssid = U16Of(opt, s);
    }
  }
  FirmwareArgs f{DefaultFirmwareOptions(device, revision, ssvid, ssid), out};
  ApplyOptions(a, kFirmwareOptions, f, "firmware");
  out = f.out;
  // Built only after all options are in, since sizes, links and the checksum depend on the final
  // values.
  return BuildFirmware(f.fw);
}

// What the boot options ask for, gathered before anything is built: the kind, device and contents
// decide the defaults, the other options then change single fields of them.
struct BootArgs {
  std::string kind = "x86";  // what an operator flashes with -b; a whole region needs --kind region
  uint16_t device = 0x0072;
  BootRegionContents contents;
  // Records that a contents option was used, so that BootFromArgs can refuse it for single-file
  // kinds, which do not read contents.
  bool contentsChanged = false;
  // Empty means that the default stays. A given 0 is still a request and gets written.
  std::optional<uint32_t> x86Version, efiVersion, fcodeVersion;
  std::optional<uint8_t> pcirRevision, fileSum;
  std::optional<uint16_t> romSignature;
  std::optional<uint32_t> pcirSignature;
  // Has no unset state: BootFromArgs copies it every time, as 0 when --pad is absent.
  uint32_t padTo = 0;
  std::string out;
};

using BootArg = BootArgs&;

// clang-format off
const ImageOption<BootArgs> kBootOptions[] = {
    {"-o", true, [](BootArg b, Str, Str v) { b.out = v; }},
    {"--kind", true, [](BootArg b, Str, Str v) { b.kind = v; }},
    {"--device", true, [](BootArg b, Str o, Str v) { b.device = U16Of(o, v); }},
    {"--x86-version", true, [](BootArg b, Str o, Str v) { b.x86Version = Version(o, v, 10); }},
    {"--pcir-revision", true, [](BootArg b, Str o, Str v) { b.pcirRevision = U8Of(o, v); }},
    {"--efi-version", true, [](BootArg b, Str o, Str v) { b.efiVersion = Version(o, v, 10); }},
    {"--fcode-version", true, [](BootArg b, Str o, Str v) { b.fcodeVersion = Version(o, v, 10); }},
    {"--rom-signature", true, [](BootArg b, Str o, Str v) { b.romSignature = U16Of(o, v); }},
    {"--pcir-signature", true, [](BootArg b, Str o, Str v) {
       b.pcirSignature = static_cast<uint32_t>(Number(o, v, 0xFFFFFFFF)); }},
    {"--file-sum", true, [](BootArg b, Str o, Str v) { b.fileSum = U8Of(o, v); }},
    {"--pad", true, [](BootArg b, Str o, Str v) {
       b.padTo = static_cast<uint32_t>(Number(o, v, 64u << 20)); }},
    {"--alt-x86", true, [](BootArg b, Str o, Str v) {
       b.contents.altX86Device = U16Of(o, v);
       b.contentsChanged = true; }},
    {"--no-x86", false, [](BootArg b, Str, Str) { b.contents.x86 = false; b.contentsChanged = true; }},
    {"--no-efi", false, [](BootArg b, Str, Str) { b.contents.efi = false; b.contentsChanged = true; }},
    {"--no-fcode", false, [](BootArg b, Str, Str) {
       b.contents.fcode = false;
       b.contentsChanged = true; }},
};
// clang-format on

BootArgs ParseBootArgs(Args& a, std::string& out) {
  BootArgs b;
  // Keeps the caller's output name if -o is not given.
  b.out = out;
  ApplyOptions(a, kBootOptions, b, "boot");
  out = b.out;
  return b;
}

// The first ROM image of a code type, or nullptr.
RomImageOptions* FirstRom(BootRegionOptions& boot, uint8_t code) {
  // The pointer refers into boot.roms and is good only until that list or boot itself is replaced.
  for (RomImageOptions& r : boot.roms)
    if (r.codeType == code) return &r;
  return nullptr;
}

// Turns a missing image into a usage error, such as "--efi-version: no EFI image in this x86", so
// an option never silently does nothing.
RomImageOptions& Need(RomImageOptions* r, const char* option, const char* what,
                      const std::string& kind) {
  if (r == nullptr) throw Usage{std::string(option) + ": no " + what + " image in this " + kind};
  return *r;
}

Bytes BootFromArgs(Args& a, std::string& out) {
  BootArgs b = ParseBootArgs(a, out);
  BootRegionOptions boot;
  // The defaults have to be chosen before the single-field changes below, because assigning boot
  // replaces all of it.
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
    // Builds a complete x86 image just to get the version encoded, then copies the revision and
    // two version bytes. The other fields of r keep their values.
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
  // The signature options act on the first image in the list, whatever its code type.
  RomImageOptions* first = boot.roms.empty() ? nullptr : &boot.roms.front();
  if (b.romSignature) Need(first, "--rom-signature", "ROM", b.kind).signature = *b.romSignature;
  if (b.pcirSignature)
    Need(first, "--pcir-signature", "ROM", b.kind).pcirSignature = *b.pcirSignature;
  if (b.fileSum) boot.fileSum = b.fileSum;
  boot.padTo = b.padTo;
  return BuildBootRegion(boot);
}

}  // namespace

// Returns 0 on success, 1 when the output file cannot be created or written, and 2 for bad
// arguments or options that cannot be built.
int ImageCommand(int argc, char** argv) {
  if (argc < 1 || argv == nullptr || argv[0] == nullptr) {
    std::fprintf(stderr, "kivsim image: expected firmware or boot\n");
    return 2;
  }
  std::string kind = argv[0], out;
  // The whole image is built in memory before the output is opened, so a usage or build error
  // leaves an existing file untouched.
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
    // Reached by errors from the builders, such as the out_of_range of Ext or the invalid_argument
    // for a small main size.
    std::fprintf(stderr, "kivsim image: %s\n", e.what());
    return 2;
  }
  // Binary mode keeps newline bytes in the image from being translated on platforms that do so.
  std::FILE* f = std::fopen(out.c_str(), "wb");
  if (f == nullptr) {
    std::fprintf(stderr, "kivsim image: cannot create %s: %s\n", out.c_str(), std::strerror(errno));
    return 1;
  }
  bool ok = std::fwrite(image.data(), 1, image.size(), f) == image.size();
  // fclose stands first so that it runs even after a short write. Its result counts too, because
  // buffered data may fail only when it is flushed.
  ok = std::fclose(f) == 0 && ok;
  if (!ok) {
    std::fprintf(stderr, "kivsim image: cannot write %s\n", out.c_str());
    return 1;
  }
  return 0;
}

}  // namespace testkit
