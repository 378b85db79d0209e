// SPDX-License-Identifier: Apache-2.0
// Writes the seed corpus of every fuzz target, one folder per target under the folder given:
// valid inputs of each kind built by testkit and their near misses (one field off), kept small so
// that the committed corpus stays a few hundred KiB. Each seed is framed the way its target reads
// its input. tests/fuzz/corpus/ is this program's output; the fuzz_corpus test checks it is
// current.
//   make_corpus OUT_DIR
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "../sim/sim_records.h"
#include "testkit.h"

namespace {

using testkit::Bytes;
namespace fs = std::filesystem;

// Root of the corpus, set once by main from its argument before a seed function runs; Write puts
// every path under it.
fs::path gOut;

// Stores one seed as gOut/target/name. The list of targets already cleared lives as long as the
// process, so several calls can fill one folder, while two seeds of the same name in a target
// leave only the later one.
void Write(const std::string& target, const std::string& name, const Bytes& bytes) {
  // A target's folder is made afresh on its first seed, so seeds dropped here vanish from it.
  static std::vector<std::string> made;
  if (std::find(made.begin(), made.end(), target) == made.end()) {
    fs::remove_all(gOut / target);
    made.push_back(target);
  }
  // Needed on the first seed because remove_all has just taken the folder away, and it also
  // creates gOut itself when missing. For a folder that exists it changes nothing.
  fs::create_directories(gOut / target);
  std::ofstream f(gOut / target / name, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Stores the characters alone, with no terminating NUL: a text of 5 characters makes a seed of 5
// bytes.
void WriteText(const std::string& target, const std::string& name, const std::string& text) {
  Write(target, name, Bytes(text.begin(), text.end()));
}

// Takes the first part by value, so a named Bytes passed in stays as it was and can be used in
// further seeds.
Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// ---- firmware: type byte, 4-byte selector, image ----
// The target's adapter is device 0x0072 revision 3 with the HP subsystem 0x1590:0x3020.

testkit::FirmwareOptions SmallFirmware() {
  testkit::FirmwareOptions o = testkit::DefaultFirmwareOptions(0x0072, 3, 0x1590, 0x3020);
  o.mainSize = 0x400;
  // Both sizes are set on every image of the chain whatever its type, so the loop needs no special
  // case for the NVDATA image.
  for (testkit::ExtImage& e : o.chain) {
    e.contentSize = 0x40;
    e.nvdata.dataSize = 0x40;
  }
  return o;
}

// Puts the five framing bytes before the built image: the type, then the selector with its low
// byte first. Selector 0x80000001 becomes 01 00 00 80.
Bytes FirmwareSeed(uint8_t type, uint32_t selector, const testkit::FirmwareOptions& o) {
  Bytes prefix = {type, static_cast<uint8_t>(selector), static_cast<uint8_t>(selector >> 8),
                  static_cast<uint8_t>(selector >> 16), static_cast<uint8_t>(selector >> 24)};
  return Cat(prefix, testkit::BuildFirmware(o));
}

// Builds each seed from a fresh set of small options with one change applied, so that a seed
// differs from the valid image in just the property its name gives.
void FirmwareSeeds() {
  using Change = std::function<void(testkit::FirmwareOptions&)>;
  // The explicit reference return type matters: without it the lambda would return a copy, and the
  // changes below could not reach the options being built.
  auto nv = [](testkit::FirmwareOptions& o) -> testkit::NvdataOptions& {
    return o.Ext(testkit::kExtNvdata).nvdata;
  };
  const struct {
    const char* name;
    // Empty for the unchanged image; the loop below tests it before the call, since calling an
    // empty std::function throws.
    Change change;
  } images[] = {
      {"valid", nullptr},
      {"bad_checksum", [](auto& o) { o.checksumResult = 1; }},
      {"bad_signature", [](auto& o) { o.signature0 ^= 1; }},
      {"ir_personality", [](auto& o) { o.productId = testkit::kProductIdIr; }},
      {"other_vendor_product", [](auto& o) { o.vendorId = 0x1234, o.productId = 0x1111; }},
      {"no_supported_devices", [](auto& o) { o.chain.erase(o.chain.begin()); }},
      {"unsupported_revision",
       [](auto& o) { o.Ext(testkit::kExtSupportedDevices).devices[0].highRev = 2; }},
      {"nvdata_other_device", [&](auto& o) { nv(o).pciDeviceId = 0x0064; }},
      {"nvdata_revision_outside",
       [&](auto& o) { nv(o).pciRevisionId = 4, nv(o).maxPciRevisionId = 6; }},
      {"nvdata_single_revision", [&](auto& o) { nv(o).pciRevisionId = 2; }},
      {"nvdata_wildcard_vendor",
       [&](auto& o) { nv(o).pciVendorId = 0xFFFF, nv(o).pciDeviceId = 0; }},
      {"nvdata_other_subsystem", [&](auto& o) { nv(o).pciSubsystemId = 0x3021; }},
      {"nvdata_bad_dir_signature", [&](auto& o) { nv(o).dirSignature ^= 1; }},
      {"nvdata_bad_prod_signature", [&](auto& o) { nv(o).prodIdSignature ^= 1; }},
      {"nvdata_downgrade",
       [&](auto& o) { nv(o).nvdataVersion = testkit::MakeVersion(0x0A, 0, 0, 0); }},
      {"nvdata_second_fits",
       [&](auto& o) {
         // The copy is taken before the original is altered. The first NVDATA image then names
         // device 0x0064 and the appended one keeps the matching device; copied afterwards, both
         // would name 0x0064.
         testkit::ExtImage second = o.Ext(testkit::kExtNvdata);
         nv(o).pciDeviceId = 0x0064;
         o.chain.push_back(second);
       }},
      {"no_bootloader",
       [](auto& o) {
         // Removes every image of the type rather than the first one, so the chain holds none at
         // all.
         std::erase_if(o.chain, [](auto& e) { return e.type == testkit::kExtBootLoader; });
       }},
      {"no_nvdata",
       [](auto& o) {
         std::erase_if(o.chain, [](auto& e) { return e.type == testkit::kExtNvdata; });
       }},
      {"chain_loops", [](auto& o) { o.chain.back().nextOffset = 0x400; }},
      {"odd_tail", [](auto& o) { o.tailBytes = 3; }},
  };
  for (const auto& image : images) {
    // Made anew for each entry, so one entry's change never carries over into the next image.
    testkit::FirmwareOptions o = SmallFirmware();
    if (image.change) image.change(o);
    Write("fuzz_firmware", image.name, FirmwareSeed(testkit::kExtNvdata, 0, o));
  }
  // The chain ends with a second copy of the NVDATA image. This seed has a non-zero selector,
  // where the table above uses 0 throughout.
  Write("fuzz_firmware", "selector_second_nvdata",
        FirmwareSeed(testkit::kExtNvdata, 0x80000001, [] {
          testkit::FirmwareOptions o = SmallFirmware();
          o.chain.push_back(o.Ext(testkit::kExtNvdata));
          return o;
        }()));
  // The same unchanged firmware as the valid seed; only the type byte in front of it differs.
  Write("fuzz_firmware", "type_supported_devices",
        FirmwareSeed(testkit::kExtSupportedDevices, 0, SmallFirmware()));
}

// ---- bios: 2-byte file length, flash-all flag byte, file, flash copy ----

testkit::RomImageOptions Small(testkit::RomImageOptions r) {
  // 0x400 bytes are two of the 512-byte units in which PCI option ROM lengths are counted.
  r.size = 0x400;
  return r;
}

// Builds a flash region with its ROMs in the order x86, alternate x86, EFI, FCode, followed by the
// x86 and EFI applications. FCode brings no applications. altX86 is the device ID of a second x86
// ROM, which is added when the value is given.
testkit::BootRegionOptions SmallRegion(bool x86 = true, bool efi = true, bool fcode = true,
                                       std::optional<uint16_t> altX86 = std::nullopt) {
  testkit::BootRegionOptions o;
  if (x86) o.roms.push_back(Small(testkit::X86Rom()));
  if (altX86) o.roms.push_back(Small(testkit::X86Rom(testkit::MakeVersion(7, 21, 0, 0), *altX86)));
  if (efi) o.roms.push_back(Small(testkit::EfiRom()));
  if (fcode) o.roms.push_back(Small(testkit::FCodeRom()));
  // Takes the list by value so that it can shrink each application to 0x100 bytes before appending
  // it.
  auto apps = [&](std::vector<testkit::AppImageOptions> list) {
    for (auto& a : list) a.size = 0x100;
    o.apps.insert(o.apps.end(), list.begin(), list.end());
  };
  if (x86) apps(testkit::X86Apps());
  if (efi) apps(testkit::EfiApps());
  return o;
}

// Builds a file with one ROM of the given kind and, for x86 and EFI, its applications. The code
// must be one of the three constants tested here: any other value would give EFI applications
// without a ROM.
testkit::BootRegionOptions SmallFile(uint8_t code, uint32_t version) {
  testkit::BootRegionOptions o;
  if (code == testkit::kCodeX86) o.roms.push_back(Small(testkit::X86Rom(version)));
  if (code == testkit::kCodeEfi) o.roms.push_back(Small(testkit::EfiRom(version)));
  if (code == testkit::kCodeFCode) o.roms.push_back(Small(testkit::FCodeRom(version)));
  if (code != testkit::kCodeFCode) {
    for (auto a : code == testkit::kCodeX86 ? testkit::X86Apps() : testkit::EfiApps()) {
      a.size = 0x100;
      o.apps.push_back(a);
    }
  }
  // Set explicitly for files; the bad_file_sum seed changes it to 1 after this function returns.
  o.fileSum = 0;
  return o;
}

// Frames a file and a flash copy. The length is two bytes, low byte first, so the file must stay
// below 65536 bytes; 0x0900 becomes 00 09. The flash copy has no length of its own: it is all that
// follows the file, possibly nothing.
Bytes BiosSeed(const Bytes& file, const Bytes& flash, bool flashAll) {
  Bytes seed = {static_cast<uint8_t>(file.size()), static_cast<uint8_t>(file.size() >> 8),
                flashAll ? uint8_t{1} : uint8_t{0}};
  return Cat(Cat(seed, file), flash);
}

void BiosSeeds() {
  // The x86 versions 7.20 and 7.22 lie on either side of the 7.21 that SmallRegion gives an
  // alternate x86 ROM.
  const uint32_t older = testkit::MakeVersion(7, 20, 0, 0),
                 newer = testkit::MakeVersion(7, 22, 0, 0);
  const uint32_t fcodeNewer = testkit::MakeVersion(1, 0, 57, 0),
                 efiNewer = testkit::MakeVersion(7, 1, 5, 0);
  // Built once and used as the flash side of most seeds, so that those differ only in the file and
  // the flag.
  const Bytes region = testkit::BuildBootRegion(SmallRegion());
  const struct {
    const char* name;
    Bytes file, flash;
    bool flashAll;
  } seeds[] = {
      {"x86_over_region", testkit::BuildBootRegion(SmallFile(testkit::kCodeX86, newer)), region,
       false},
      {"efi_over_region", testkit::BuildBootRegion(SmallFile(testkit::kCodeEfi, efiNewer)), region,
       false},
      {"fcode_over_region", testkit::BuildBootRegion(SmallFile(testkit::kCodeFCode, fcodeNewer)),
       region, false},
      {"x86_all_newer", testkit::BuildBootRegion(SmallFile(testkit::kCodeX86, newer)), region,
       true},
      {"x86_all_older", testkit::BuildBootRegion(SmallFile(testkit::kCodeX86, older)), region,
       true},
      {"fcode_all_older", testkit::BuildBootRegion(SmallFile(testkit::kCodeFCode, older)), region,
       true},
      {"x86_over_alternate", testkit::BuildBootRegion(SmallFile(testkit::kCodeX86, newer)),
       testkit::BuildBootRegion(SmallRegion(true, true, true, 0x0073)), false},
      {"x86_over_device_below", testkit::BuildBootRegion(SmallFile(testkit::kCodeX86, newer)),
       testkit::BuildBootRegion([] {
         auto o = SmallRegion();
         // One below the device ID 0x0072, while the other ROMs of the region stay as built.
         o.roms[0].deviceId = 0x0071;
         return o;
       }()),
       false},
      {"x86_over_no_x86", testkit::BuildBootRegion(SmallFile(testkit::kCodeX86, newer)),
       testkit::BuildBootRegion(SmallRegion(false, true, true)), false},
      {"x86_over_erased", testkit::BuildBootRegion(SmallFile(testkit::kCodeX86, newer)), Bytes{},
       false},
      {"bad_file_sum", testkit::BuildBootRegion([&] {
         auto o = SmallFile(testkit::kCodeX86, newer);
         o.fileSum = 1;
         return o;
       }()),
       region, false},
      {"bad_pcir_signature", testkit::BuildBootRegion([&] {
         auto o = SmallFile(testkit::kCodeX86, newer);
         // Flipping the lowest bit gives a signature that is wrong by a single bit.
         o.roms[0].pcirSignature ^= 1;
         return o;
       }()),
       region, false},
      {"rom_past_end", testkit::BuildBootRegion([&] {
         auto o = SmallFile(testkit::kCodeX86, newer);
         // PCI counts the image length in 512-byte units: 0x40 of them are 0x8000 bytes, far
         // beyond the 0x400 given to the file's only ROM.
         o.roms[0].imageLength = 0x40;
         return o;
       }()),
       region, false},
      // Whole regions as the region upload writes them.
      {"chain_over_region", testkit::BuildBootRegion(SmallRegion(true, true, false)), region,
       false},
      {"chain_all_same", region, region, true},
      {"chain_erased_tail", Cat(region, Bytes(0x200, 0xFF)), region, false},
      {"chain_tail_not_erased", Cat(region, Bytes{0xFF, 0x00, 0x12}), region, false},
      {"chain_bad_checksum",
       [&] {
         // Works on a copy, because region is also the flash side of this seed and must keep its
         // original bytes. Offset 0x500 is past the 0x400 bytes of the first ROM.
         Bytes b = region;
         b[0x500] ^= 0x01;
         return b;
       }(),
       region, false},
      {"chain_not_flagged_last", testkit::BuildBootRegion([] {
         auto o = SmallRegion();
         // In PCI option ROMs bit 7 of the indicator marks the last image, so a zero here leaves
         // the chain without its end mark.
         o.roms.back().indicator = 0;
         return o;
       }()),
       region, false},
  };
  for (const auto& s : seeds) Write("fuzz_bios", s.name, BiosSeed(s.file, s.flash, s.flashAll));
}

// ---- cmdfile: the text of a command file ----

void CommandFileSeeds() {
  WriteText("fuzz_cmdfile", "one_line", "-o -c 0 -f fw.bin -noreset\n");
  // One text with LF and CRLF line ends, a tab between strings, a commented line, an empty line
  // and a last line without a newline.
  WriteText("fuzz_cmdfile", "lines_and_comment", "-o\n#-listall\r\n-c 1\t-list\n\n-ver");
  // The two strings sit on either side of a length boundary, 255 and 256 characters; the option
  // before them is the same.
  std::string many, longest(255, 'a'), tooLong(256, 'b');
  // Makes 49 strings, each followed by a blank, so that appending "-h" below makes exactly 50.
  for (int i = 0; i < 49; ++i) many += "-ver ";
  WriteText("fuzz_cmdfile", "strings_49", many);
  WriteText("fuzz_cmdfile", "strings_50", many + "-h");
  WriteText("fuzz_cmdfile", "string_255", "-f " + longest + "\n");
  WriteText("fuzz_cmdfile", "string_256", "-f " + tooLong + "\n");
  // Given as bytes because a std::string built from a plain literal would end at the first NUL and
  // lose the "-h" behind it.
  Write("fuzz_cmdfile", "embedded_nul", Bytes{'-', 'v', 'e', 'r', 0, '-', 'h'});
}

// ---- adapter_args: one string for -cpci and -testssid ----

void AdapterArgSeeds() {
  // Both argument forms in one list: addresses of four groups and pairs of two, with neighbours
  // that have a group too few or too many, an empty part, a digit that is not hexadecimal, or a
  // value that is too wide.
  const char* strings[] = {
      "00:01:00:00", "0:1:0:0", "ff:ff:1f:07", "00:01:00",    "00:01:00:00:00", "1000:3020",
      "1590:3229",   "1000:",   "10000:3020",  "g0:01:00:00", "00:300:00:00"};
  for (const char* s : strings) {
    std::string name = s;
    // Turns "00:01:00:00" into the file name 00_01_00_00. No string in the list has an underscore
    // of its own, so different strings keep different names.
    for (char& c : name) c = c == ':' ? '_' : c;
    WriteText("fuzz_adapter_args", name.empty() ? "empty" : name, s);
  }
}

// ---- identity_strings: one string, a version, a SAS address, or text cut at its first byte ----

void IdentityStringSeeds() {
  // The address seeds have 16 hexadecimal digits, or 15, 17 and a "G" as near misses. The scan
  // seeds turn on their first byte: ":" occurs again after "SN", whereas "#" does not occur a
  // second time.
  const struct {
    const char* name;
    const char* text;
  } strings[] = {
      {"version", "11.00.00.00"},
      {"version_short", "7.21.0.0"},
      {"version_three_parts", "07.15.00"},
      {"version_empty_part", "7..5.0.0"},
      {"sas_address", "5ABCDEF012345678"},
      {"sas_address_prefix", "0x5ABCDEF012345678"},
      {"sas_address_15", "5ABCDEF01234567"},
      {"sas_address_17", "5ABCDEF0123456789"},
      {"sas_address_not_hex", "5ABCDEFG12345678"},
      {"scan_cut", ":SN:5ABCDEF012345678"},
      {"scan_not_found", "#5ABCDEF012345678"},
  };
  for (const auto& s : strings) WriteText("fuzz_identity_strings", s.name, s.text);
}

// ---- nvdata_upload: the firmware region as uploaded ----

void NvdataUploadSeeds() {
  // No framing bytes here, unlike the fuzz_firmware seeds: the whole input is the image.
  Write("fuzz_nvdata_upload", "firmware", testkit::BuildFirmware(SmallFirmware()));
  testkit::FirmwareOptions two = SmallFirmware();
  two.chain.push_back(two.Ext(testkit::kExtNvdata));
  Write("fuzz_nvdata_upload", "two_nvdata", testkit::BuildFirmware(two));
  testkit::FirmwareOptions none = SmallFirmware();
  std::erase_if(none.chain, [](auto& e) { return e.type == testkit::kExtNvdata; });
  Write("fuzz_nvdata_upload", "no_nvdata", testkit::BuildFirmware(none));
  testkit::FirmwareOptions past = SmallFirmware();
  // Claims 1 MiB for the NVDATA image, in a firmware whose main part is only 0x400 bytes.
  past.Ext(testkit::kExtNvdata).imageSize = 0x100000;
  Write("fuzz_nvdata_upload", "image_past_end", testkit::BuildFirmware(past));
  testkit::FirmwareOptions header = SmallFirmware();
  // The image size covers the extended header and nothing after it, so no NVDATA bytes are left.
  header.Ext(testkit::kExtNvdata).imageSize = testkit::kExtHeaderSize;
  Write("fuzz_nvdata_upload", "header_only", testkit::BuildFirmware(header));
}

// ---- parsvpd, printvpd, programeth: the VPD file, manufacturing page 1, the Ethernet file ----

void ManufacturingDataSeeds() {
  // The default options stay unchanged and every variant is a copy of them, so variants do not
  // build on one another.
  testkit::VpdOptions vpd;
  WriteText("fuzz_parsvpd", "vpd", testkit::BuildVpdFile(vpd));
  testkit::VpdOptions many = vpd;
  for (const char* k : {"V0", "V1", "V2", "YA"})
    many.keywords.push_back({k, "value of " + std::string(k)});
  WriteText("fuzz_parsvpd", "vpd_more_keywords", testkit::BuildVpdFile(many));
  testkit::VpdOptions none = vpd;
  none.keywords.clear();
  WriteText("fuzz_parsvpd", "vpd_no_keywords", testkit::BuildVpdFile(none));
  // Near misses of the file: one line of it changed.
  const std::string file = testkit::BuildVpdFile(vpd);
  // Replaces the first occurrence of a piece of the valid file. The piece must occur: find would
  // otherwise return npos and replace would throw, which stops the program instead of storing an
  // unchanged file under a near-miss name.
  const auto changed = [&file](const std::string& from, const std::string& to) {
    std::string text = file;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  WriteText("fuzz_parsvpd", "vpd_unclosed_quote",
            changed("\"SAS2 8-Port HBA\"", "\"SAS2 8-Port HBA"));
  // 50 characters, one more than the 49 a token may have.
  WriteText("fuzz_parsvpd", "vpd_long_token", changed("H3-25163-02A", std::string(50, 'x')));
  WriteText("fuzz_parsvpd", "vpd_length_above_ff",
            changed("LR_VPD_LENGTH = 0x0026", "LR_VPD_LENGTH = 0x0126"));
  WriteText("fuzz_parsvpd", "vpd_crlf_lines", changed("\n", "\r\n"));
  testkit::VpdOptions open = vpd;
  open.endTag = false;
  WriteText("fuzz_parsvpd", "vpd_no_end_tag", testkit::BuildVpdFile(open));

  testkit::ManPage1Options page;
  Write("fuzz_printvpd", "programmed", testkit::BuildManPage1(page));
  // A zero first byte is not the identifier tag 0x82, so the display takes the field as not
  // programmed.
  page.vpd = Bytes(256, 0);
  Write("fuzz_printvpd", "not_programmed", testkit::BuildManPage1(page));
  page.vpd = testkit::BuildVpdBlock(vpd);
  page.vpd.resize(page.vpd.size() - 8);  // the end tag and the checksum entry cut off
  Write("fuzz_printvpd", "incomplete", testkit::BuildManPage1(page));

  testkit::EthFileOptions eth;
  WriteText("fuzz_programeth", "ipv4", testkit::BuildEthFile(eth));
  // The IPv6 flag and both addresses are changed together, so this seed is a consistent file and
  // not a near miss.
  testkit::EthFileOptions v6 = eth;
  v6.ipv6 = true;
  v6.ipAddress = "fe80::211:22ff:fe33:4455";
  v6.gateway = "fe80::1";
  WriteText("fuzz_programeth", "ipv6", testkit::BuildEthFile(v6));
  testkit::EthFileOptions host = eth;
  host.hostName = std::string(40, 'h');
  WriteText("fuzz_programeth", "host_name_40", testkit::BuildEthFile(host));
  testkit::EthFileOptions mac = eth;
  // Five groups where a MAC address has six.
  mac.macAddress = "00:11:22:33:44";
  WriteText("fuzz_programeth", "mac_five_groups", testkit::BuildEthFile(mac));
}

// ---- kivsim: requests of (selector, device, record length / 2, record) ----

using simtest::Put32;
using simtest::Put64;

// A command record for `message` with fixed non-zero addresses: the target backs each address
// that has a length with a buffer of its own.
Bytes CommandRecord(uint32_t adapter, const Bytes& message, uint32_t replyBytes, uint32_t inBytes,
                    uint32_t outBytes) {
  // The message starts at offset 68, inside the 72-byte fixed part, so the last four bytes stay
  // zero. A 12-byte message gives an 84-byte record with the message at 68 to 79.
  Bytes r(72 + message.size(), 0);
  Put32(r, 0, adapter);
  Put32(r, 8, 72);
  Put32(r, 12, 10);
  // A buffer's address and length are written together or not at all; a length of 0 leaves both
  // fields zero. The three addresses are only distinct non-zero marks.
  if (replyBytes) Put64(r, 16, 0x1000), Put32(r, 48, replyBytes);
  if (inBytes) Put64(r, 24, 0x2000), Put32(r, 52, inBytes);
  if (outBytes) Put64(r, 32, 0x3000), Put32(r, 56, outBytes);
  // Counted in 4-byte words: a 12-byte message gives 3. The message size has to be a multiple of
  // 4, as a remainder would be dropped.
  Put32(r, 64, static_cast<uint32_t>(message.size() / 4));
  std::copy(message.begin(), message.end(), r.begin() + 72 - 4);
  return r;
}

// Frames a record with its length in 2-byte units, rounded up: 84 bytes give 42, and 73 would give
// 37 and one zero byte of padding. The unit count is one byte, so a record may have at most 510
// bytes.
Bytes Request(uint8_t selector, const Bytes& record) {
  Bytes framed = {selector, 1, static_cast<uint8_t>((record.size() + 1) / 2)};
  framed = Cat(framed, record);
  if (record.size() % 2) framed.push_back(0);
  return framed;
}

void KivsimSeeds() {
  const uint8_t kInfo = 0, kReset = 1, kCommand = 2;
  const Bytes info = simtest::IocInfoRecord(0);
  const Bytes facts = Request(kCommand, CommandRecord(0, simtest::Facts(), 64, 0, 0));
  const Bytes header =
      Request(kCommand, CommandRecord(0, simtest::ConfigMsg(0x00, 0x09, 0), 24, 0, 0));
  const Bytes readPage =
      Request(kCommand, CommandRecord(0, simtest::ConfigMsg(0x01, 0x02, 3), 24, 64, 0));
  // The 6 here and the 10 of the extended page are the 24 and 40 data bytes counted in 4-byte
  // words.
  const Bytes writePage =
      Request(kCommand, CommandRecord(0, simtest::ConfigMsg(0x05, 0x02, 3, 0, 0, 6), 24, 0, 24));
  const Bytes extPage = Request(
      kCommand, CommandRecord(0, simtest::ConfigMsg(0x01, 0x0F, 1, 0x19, 0, 0, 10), 24, 40, 0));
  const Bytes sizeQuery =
      Request(kCommand, CommandRecord(0, simtest::TransferMsg(0x12, 0x01, 0, 0), 24, 0, 0));
  const Bytes piece =
      Request(kCommand, CommandRecord(0, simtest::TransferMsg(0x12, 0x02, 0, 0x200), 24, 0x200, 0));
  // The download comes in two pieces of 0x100 bytes at offsets 0 and 0x100, the second marked as
  // the last; the seed must keep them in this order, with the reset after them.
  const Bytes first =
      Request(kCommand, CommandRecord(0, simtest::TransferMsg(0x09, 0x01, 0, 0x100), 24, 0, 0x100));
  const Bytes last =
      Request(kCommand,
              CommandRecord(0, simtest::TransferMsg(0x09, 0x01, 0x100, 0x100, true), 24, 0, 0x100));
  const Bytes clean =
      Request(kCommand, CommandRecord(0, simtest::ToolboxClean(0x10000000), 24, 0, 0));
  const Bytes mappings =
      Request(kCommand, CommandRecord(0, simtest::SasIoUnitControl(0x02), 20, 0, 0));
  const Bytes reset = Request(kReset, simtest::HardResetRecord(0));
  Write("fuzz_kivsim", "info", Request(kInfo, info));
  Write("fuzz_kivsim", "facts", facts);
  Write("fuzz_kivsim", "pages", Cat(Cat(Cat(header, readPage), writePage), extPage));
  Write("fuzz_kivsim", "upload", Cat(sizeQuery, piece));
  Write("fuzz_kivsim", "download_then_reset", Cat(Cat(first, last), reset));
  Write("fuzz_kivsim", "clean_and_mappings", Cat(clean, mappings));
  // The one seed whose record names adapter 1; the commands above address adapter 0.
  Write("fuzz_kivsim", "short_form_device",
        Request(kCommand, CommandRecord(1, simtest::TransferMsg(0x12, 0x01, 0, 0), 24, 0, 0)));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_corpus OUT_DIR\n");
    return 2;
  }
  // Has to come before the first seed function, since Write reads it. The order of the calls below
  // is free: no two of them write to the same target's folder.
  gOut = argv[1];
  FirmwareSeeds();
  BiosSeeds();
  CommandFileSeeds();
  AdapterArgSeeds();
  KivsimSeeds();
  IdentityStringSeeds();
  NvdataUploadSeeds();
  ManufacturingDataSeeds();
  return 0;
}
