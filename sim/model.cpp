// SPDX-License-Identifier: Apache-2.0
// kivsim's catalogues (control devices, flash regions, configuration pages, adapter fields), the
// fault rule syntax, the complete flash layout and the driver entry points of the Host. The
// controller messages themselves are answered in messages.cpp.
#include "kivsim_model.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace kivsim {

// ---- Catalogues ---------------------------------------------------------------------------------

const RegionKind kRegionKinds[kRegionKindCount] = {
    // name       stored        upload  download  flash offset  capacity
    {"mpb", kRegMpb, 0x06, -1, 0x001000, 0x00F000},
    {"boot", kRegBoot, 0x02, 0x02, 0x010000, 0x070000},
    {"firmware", kRegFirmware, 0x01, 0x01, 0x080000, 0x1C0000},
    {"backup", kRegBackup, 0x05, -1, 0x240000, 0x1C0000},
    {"complete", -1, 0x0A, 0x0A, 0x000000, kFlashSize},
    {"running", kRegRunning, 0x00, -1, 0xFFFFFFFF, 0x1C0000},  // in controller memory, not flash
};

// The row order is the page index used throughout: FindPageKind returns it and Adapter::pages is
// indexed by it. Type 0x0F marks an extended page, and only there does the ext column count:
// sasiounit0 and eth0 agree in type and number and differ only in 0x10 against 0x19.
const PageKind kPageKinds[kPageCount] = {
    // name         type  number  ext   version
    {"man0", 0x09, 0, 0x00, 0x00},       {"man1", 0x09, 1, 0x00, 0x00},
    {"man2", 0x09, 2, 0x00, 0x00},       {"man5", 0x09, 5, 0x00, 0x03},
    {"iounit0", 0x00, 0, 0x00, 0x02},    {"iounit1", 0x00, 1, 0x00, 0x04},
    {"iounit7", 0x00, 7, 0x00, 0x02},    {"bios3", 0x02, 3, 0x00, 0x00},
    {"sasiounit0", 0x0F, 0, 0x10, 0x05}, {"sasiounit1", 0x0F, 1, 0x10, 0x09},
    {"eth0", 0x0F, 0, 0x19, 0x00},       {"eth1", 0x0F, 1, 0x19, 0x00},
};

// SaveHost writes one JSON member per row, and LoadAdapter demands each of them and checks it
// against the maximum in the third column. A new row therefore makes state folders saved without
// that key fail to load with "missing".
const AdapterField kAdapterFields[kAdapterFieldCount] = {
    // driver record and identity
    {"adapter_number", &Adapter::adapterNumber, 254},
    {"device_id", &Adapter::deviceId, 0xFFFF},
    {"revision", &Adapter::revision, 0xFF},
    {"subsystem_vendor_id", &Adapter::subsystemVendorId, 0xFFFF},
    {"subsystem_id", &Adapter::subsystemId, 0xFFFF},
    {"location", &Adapter::location, 0xFFFFFFFF},
    {"adapter_type", &Adapter::adapterType, 0xFFFFFFFF},
    {"port_number", &Adapter::portNumber, 0xFFFFFFFF},
    {"num_devices", &Adapter::numDevices, 0xFFFFFFFF},
    {"zpi_version", &Adapter::zpiVersion, 0xFFFFFFFF},
    {"host_scsi_id", &Adapter::hostScsiId, 0xFF},
    // IOC facts
    {"msg_version", &Adapter::msgVersion, 0xFFFF},
    {"ioc_capabilities", &Adapter::iocCapabilities, 0xFFFFFFFF},
    {"product_id", &Adapter::productId, 0xFFFF},
    {"fw_version", &Adapter::fwVersion, 0xFFFFFFFF},
    {"number_of_ports", &Adapter::numberOfPorts, 0xFF},
    {"ioc_exceptions", &Adapter::iocExceptions, 0xFFFF},
    {"who_init", &Adapter::whoInit, 0xFF},
    {"facts_fail", &Adapter::factsFail, 1},
};

// Accepts the full path or the path without its first five characters, the length of "/dev/", so
// "/dev/kiv2ctl" and "kiv2ctl" give the same index. Returns -1 for anything else.
int ControlDeviceIndex(const std::string& pathOrName) {
  for (int i = 0; i < kControlDeviceCount; ++i) {
    std::string path = kControlDevices[i];
    if (pathOrName == path || pathOrName == path.substr(5)) return i;
  }
  return -1;
}

// The result points into kRegionKinds itself, which lets ParseUploadSize turn it into an index by
// subtraction. An unknown name gives nullptr.
const RegionKind* FindRegion(const std::string& name) {
  for (const RegionKind& r : kRegionKinds)
    if (name == r.name) return &r;
  return nullptr;
}

int FindPageKind(const std::string& name) {
  for (int i = 0; i < kPageCount; ++i)
    if (name == kPageKinds[i].name) return i;
  return -1;
}

// The extended type is compared only for type 0x0F; for the other types the caller's extType is
// ignored, so any value there still finds the page.
int FindPageKind(uint8_t type, uint8_t number, uint8_t extType) {
  for (int i = 0; i < kPageCount; ++i) {
    const PageKind& k = kPageKinds[i];
    if (k.type == type && k.number == number && (type != 0x0F || k.extType == extType)) return i;
  }
  return -1;
}

const AdapterField* FindAdapterField(const std::string& key) {
  for (const AdapterField& f : kAdapterFields)
    if (key == f.key) return &f;
  return nullptr;
}

// Returns an empty string for a well-formed page, otherwise a phrase that callers put behind a
// page name or field path. `kind` must be a valid index into kPageKinds; it is not checked here.
// Both the preset builder and LoadPages pass their pages through this test.
std::string CheckPage(int kind, ConstBytes b) {
  const PageKind& k = kPageKinds[kind];
  bool ext = k.type == 0x0F;
  size_t headerSize = ext ? 8 : 4;
  // This has to come first: the reads of b[1] to b[6] below rely on a complete header being there.
  if (b.size() < headerSize) return "shorter than its header";
  // Only the low four bits hold the page type, so attribute bits in the upper half do not matter:
  // 0x29 and 0x09 both pass for a manufacturing page.
  if ((b[3] & 0x0F) != k.type) return "header page type does not match " + std::string(k.name);
  if (b[2] != k.number) return "header page number does not match " + std::string(k.name);
  if (ext && b[6] != k.extType)
    return "header extended page type does not match " + std::string(k.name);
  // Lengths count 4-byte words including the header. An ordinary page has its length in byte 1, an
  // extended one in the 16 bits at offset 4. An ordinary page of 28 bytes must therefore say 7.
  size_t words = ext ? Rd16(b, 4) : b[1];
  if (words * 4 != b.size())
    return "header length of " + std::to_string(words) + " words does not match the " +
           std::to_string(b.size()) + " bytes of the page";
  return "";
}

// ---- Fault rules --------------------------------------------------------------------------------

namespace {

uint64_t ParseNumber(const std::string& s, uint64_t max, const std::string& what) {
  return ParseNumberText(s, max, what);
}

void AppendHex(std::string& s, const char* prefix, uint32_t v, int width);

}  // namespace

// Reads decimal, or hexadecimal after 0x or 0X; a leading zero does not mean octal, so "010" is
// ten. Every rejection ends in the same std::invalid_argument, which names the allowed range and
// quotes the text.
uint64_t ParseNumberText(const std::string& s, uint64_t max, const std::string& what) {
  size_t pos = 0;
  uint64_t v = 0;
  // A bare "0x" is too short to count as hexadecimal. It is read as decimal, where parsing stops
  // after the "0", and the length test below rejects it.
  bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
  try {
    // std::stoull stops quietly at the first character it cannot use and reports the place in pos,
    // so pos has to be compared with the full length afterwards: "12x" gives pos 2 against a
    // length of 3.
    v = std::stoull(hex ? s.substr(2) : s, &pos, hex ? 16 : 10);
  } catch (const std::exception&) {
    // Text without digits and values beyond 64 bits both arrive here. The impossible position
    // makes the test below fail, so they get the common message instead of the library's own.
    pos = std::string::npos;
  }
  // The sign test is needed because std::stoull accepts "-1" and wraps it to a huge unsigned
  // value. The empty test stands first so that s[0] is looked at only when there is a character.
  if (s.empty() || s[0] == '-' || s[0] == '+' || pos != (hex ? s.size() - 2 : s.size()) || v > max)
    throw std::invalid_argument(what + " must be a number from 0 to " + std::to_string(max) +
                                ", not '" + s + "'");
  return v;
}

namespace {

// Appends `prefix`, then v as 0x and `width` hexadecimal digits. Appending in place also keeps
// g++ 12 -O3 quiet: a literal prepended to a temporary string draws a false -Wrestrict report.
void AppendHex(std::string& s, const char* prefix, uint32_t v, int width) {
  // The longest prefix in use has eight characters; with "0x" and eight digits that makes 18, well
  // within the buffer. A longer prefix than 21 characters with eight digits would be cut off by
  // snprintf.
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s0x%0*X", prefix, width, v);
  s += buf;
}

}  // namespace

namespace {

// FN[/SUB] of the status and fail-fn rules.
void ParseFunctionAndSub(FaultRule& r, const std::string& text) {
  // Without a slash, substr(0, npos) takes the whole text as the function and r.sub stays unset,
  // which FailsInDriver treats as matching any first message byte. "0x12/0x01" sets function 0x12
  // and sub 1.
  auto slash = text.find('/');
  r.function = static_cast<uint32_t>(ParseNumber(text.substr(0, slash), 0xFF, "function"));
  if (slash != std::string::npos)
    r.sub =
        static_cast<uint32_t>(ParseNumber(text.substr(slash + 1), 0xFF, "image type or action"));
}

void ParseStatus(FaultRule& r, const std::string& value) {
  std::vector<std::string> parts;
  size_t start = 0;
  // Each pass stores the piece before a colon; the piece after the last colon is added behind the
  // loop. "4:" therefore yields two parts, "4" and an empty one, and the number parser refuses the
  // empty one.
  for (size_t c; (c = value.find(':', start)) != std::string::npos; start = c + 1)
    parts.push_back(value.substr(start, c - start));
  parts.push_back(value.substr(start));
  if (parts.size() < 2 || parts.size() > 3)
    throw std::invalid_argument("status takes FN[/SUB]:IOCSTATUS[:LOGINFO]");
  ParseFunctionAndSub(r, parts[0]);
  // The limit of 0x7FFF means a rule cannot set bit 15 of the status word.
  r.iocStatus = static_cast<uint32_t>(ParseNumber(parts[1], 0x7FFF, "IOCStatus"));
  // With only two parts r.logInfo stays unset, which is different from a given value of 0:
  // FormatFaultRule writes the third part only when it is set.
  if (parts.size() == 3)
    r.logInfo = static_cast<uint32_t>(ParseNumber(parts[2], 0xFFFFFFFF, "log information"));
}

void ParseFailIoctl(FaultRule& r, const std::string& value) {
  r.count = static_cast<uint32_t>(ParseNumber(value, 0xFFFFFFFF, "fail-ioctl count"));
  // Commands are numbered from 1 in FailsInDriver, so a count of 0 could not match the first
  // command or any that follows it in order.
  if (r.count == 0) throw std::invalid_argument("fail-ioctl count starts at 1");
}

// The count is optional and defaults to 1: "0x12" fails the first matching command, "0x12:3" fails
// the third one and lets the first two through.
void ParseFailFn(FaultRule& r, const std::string& value) {
  auto colon = value.find(':');
  ParseFunctionAndSub(r, value.substr(0, colon));
  r.count = colon == std::string::npos ? 1
                                       : static_cast<uint32_t>(ParseNumber(
                                             value.substr(colon + 1), 0xFFFFFFFF, "fail-fn count"));
  if (r.count == 0) throw std::invalid_argument("fail-fn count starts at 1");
}

void ParseUploadSize(FaultRule& r, const std::string& value) {
  auto colon = value.find(':');
  const RegionKind* region = FindRegion(value.substr(0, colon));
  // FindRegion was given the whole text when there is no colon, so a bare "boot" finds its region
  // and is refused only by the second half of this test.
  if (!region || colon == std::string::npos)
    throw std::invalid_argument(
        "upload-size takes REGION:BYTES with a region of firmware, boot, backup, "
        "mpb, complete, running");
  // The rule keeps the row index in kRegionKinds, not the pointer; FormatFaultRule uses that index
  // to get the name back.
  r.region = static_cast<int>(region - kRegionKinds);
  r.bytes = static_cast<uint32_t>(ParseNumber(value.substr(colon + 1), 0xFFFFFFFF, "upload size"));
}

void ParseDelay(FaultRule& r, const std::string& value) {
  auto colon = value.find(':');
  if (colon == std::string::npos) throw std::invalid_argument("delay takes FN:MS");
  // A delay applies to a function as a whole. There is no SUB part here, and "0x12/0x01:50" is
  // refused because the slash is not part of a number.
  r.function = static_cast<uint32_t>(ParseNumber(value.substr(0, colon), 0xFF, "function"));
  r.milliseconds = static_cast<uint32_t>(
      ParseNumber(value.substr(colon + 1), kMaxDelayMilliseconds, "delay in milliseconds"));
}

// One fault rule: its name, its kind, and the parse of its value (nullptr: it takes none).
struct FaultRuleSyntax {
  const char* name;
  FaultRule::Kind kind;
  void (*parse)(FaultRule& rule, const std::string& value);
};

// Parsing goes through this table, but writing goes through the switch in FormatFaultRule. A new
// kind needs an entry in both, since SaveHost stores rules as text and LoadAdapter parses that
// text again.
const FaultRuleSyntax kFaultRules[] = {
    {"fail-ioctl", FaultRule::kFailIoctl, ParseFailIoctl},
    {"status", FaultRule::kStatus, ParseStatus},
    {"reset-fail", FaultRule::kResetFail, nullptr},
    {"corrupt-backup", FaultRule::kCorruptBackup, nullptr},
    {"upload-size", FaultRule::kUploadSize, ParseUploadSize},
    {"delay", FaultRule::kDelay, ParseDelay},
    {"fail-fn", FaultRule::kFailFn, ParseFailFn},
};

}  // namespace

// Splits at the first "=" and hands the rest to the parser of the matching row. Each failure is a
// std::invalid_argument, which LoadAdapter turns into a fault with a field path.
FaultRule ParseFaultRule(const std::string& text) {
  auto eq = text.find('=');
  std::string name = text.substr(0, eq), value = eq == std::string::npos ? "" : text.substr(eq + 1);
  for (const FaultRuleSyntax& syntax : kFaultRules) {
    if (name != syntax.name) continue;
    FaultRule r;
    r.kind = syntax.kind;
    if (syntax.parse == nullptr) {
      // The test looks at the position of "=" and not at the value, so that "reset-fail=" with
      // nothing behind it is refused too.
      if (eq != std::string::npos) throw std::invalid_argument(name + " takes no value");
    } else {
      // A rule that lacks its value, such as a bare "status", arrives here with an empty string;
      // each of the parsers in the table rejects that.
      syntax.parse(r, value);
    }
    return r;
  }
  throw std::invalid_argument("unknown fault rule '" + text +
                              "' (fail-ioctl=K, fail-fn=FN[/SUB][:K], "
                              "status=FN[/SUB]:IOCSTATUS[:LOGINFO], reset-fail, corrupt-backup, "
                              "upload-size=REGION:BYTES, delay=FN:MS)");
}

// The result must be readable by ParseFaultRule, because this is the form in which rules are
// saved. It is normalised rather than the text once typed: "fail-fn=18" comes back as
// "fail-fn=0x12:1". The progress counter `seen` is not part of it.
std::string FormatFaultRule(const FaultRule& r) {
  switch (r.kind) {
    case FaultRule::kFailIoctl:
      return "fail-ioctl=" + std::to_string(r.count);
    case FaultRule::kResetFail:
      return "reset-fail";
    case FaultRule::kCorruptBackup:
      return "corrupt-backup";
    case FaultRule::kUploadSize:
      return "upload-size=" + std::string(kRegionKinds[r.region].name) + ":" +
             std::to_string(r.bytes);
    case FaultRule::kDelay: {
      std::string s;
      AppendHex(s, "delay=", r.function, 2);
      return s + ":" + std::to_string(r.milliseconds);
    }
    case FaultRule::kFailFn: {
      std::string s;
      AppendHex(s, "fail-fn=", r.function, 2);
      if (r.sub) AppendHex(s, "/", *r.sub, 2);
      return s + ":" + std::to_string(r.count);
    }
    case FaultRule::kStatus: {
      std::string s;
      AppendHex(s, "status=", r.function, 2);
      if (r.sub) AppendHex(s, "/", *r.sub, 2);
      AppendHex(s, ":", r.iocStatus, 4);
      if (r.logInfo) AppendHex(s, ":", *r.logInfo, 8);
      return s;
    }
  }
  return "";
}

// ---- Blobs --------------------------------------------------------------------------------------

BlobPtr Blob::FromBytes(Bytes bytes) {
  auto b = std::make_shared<Blob>();
  // The size has to be taken before the move, which leaves `bytes` without its contents. The name
  // stays unset, and SaveHost takes an empty name as the sign that the blob still needs a file.
  b->size_ = bytes.size();
  b->bytes_ = std::move(bytes);
  b->loaded_ = true;
  return b;
}

// Only notes where the data lies; the file is opened at the first call of bytes(). Loading a state
// folder thus does not read its region images, and size() can answer without them.
BlobPtr Blob::FromFile(std::string path, std::string name, uint64_t size) {
  auto b = std::make_shared<Blob>();
  b->path_ = std::move(path);
  b->name_ = std::move(name);
  b->size_ = static_cast<size_t>(size);
  return b;
}

// Returns the cached bytes, reading the file on first use. The reference points into this Blob, so
// the caller has to keep the Blob alive while using it.
const Bytes& Blob::bytes() const {
  if (loaded_) return bytes_;
  std::ifstream in(path_, std::ios::binary);
  Bytes data;
  if (in) data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (!in && !in.eof()) throw StateError(path_ + ": cannot be read");
  // The file may have changed since the size was noted. loaded_ is set only after this test, so a
  // failed read leaves nothing cached and the next call tries again.
  if (data.size() != size_)
    throw StateError(path_ + ": holds " + std::to_string(data.size()) + " bytes, the state says " +
                     std::to_string(size_));
  bytes_ = std::move(data);
  loaded_ = true;
  return bytes_;
}

// ---- Running firmware ---------------------------------------------------------------------------

bool FactsFromFirmware(Adapter& a) {
  static const uint32_t kSignatures[] = {0xEA000000, 0x5AFAA55A, 0xA55AFAA5, 0x5AA55AFA};
  // Cleared before any test, so that a missing or unrecognised running image leaves zeros and not
  // the facts of the firmware that ran before.
  a.fwVersion = a.productId = a.iocCapabilities = 0;
  if (!a.regions[kRegRunning]) return false;
  ConstBytes fw = a.regions[kRegRunning]->bytes();
  // This one test covers all the reads below, the last of which ends at byte 44. The four
  // signature words stand at offsets 0, 4, 8 and 12.
  if (fw.size() < 256) return false;
  for (size_t i = 0; i < 4; ++i)
    if (Rd32(fw, 4 * i) != kSignatures[i]) return false;
  a.fwVersion = Rd32(fw, 20);
  a.productId = Rd16(fw, 34);
  a.iocCapabilities = Rd32(fw, 40);
  return true;
}

// ---- Complete flash layout ----------------------------------------------------------------------
// Directory at offset 0: "KVFD", layout version 1, flash size, entry count, then one 16-byte entry
// per region (upload image type, offset, size, 0). Each region sits in its slot; the rest is 0xFF.

namespace {
// The lowest byte, 0x4B, is "K", so the text reads in order when the word is stored with its low
// byte first.
constexpr uint32_t kFlashSignature = 0x4446564B;  // "KVFD"
constexpr uint32_t kFlashLayoutVersion = 1;

// The directory proper: header and one entry per region slot (the rest of its 4 KiB is erased).
Bytes FlashDirectory(const Adapter& a) {
  // Starts with the 16-byte header and grows by 16 bytes for each region that has a flash slot.
  // With mpb, boot, firmware and backup in the table that makes 16 + 4 * 16 = 80 bytes.
  Bytes dir(16, 0);
  Wr32(dir, 0, kFlashSignature);
  Wr32(dir, 4, kFlashLayoutVersion);
  Wr32(dir, 8, kFlashSize);
  uint32_t entries = 0;
  for (const RegionKind& r : kRegionKinds) {
    // "complete" is the whole flash and has no storage of its own, and "running" lives in
    // controller memory. SplitFlash and ComposeFlashRange pass over the same two.
    if (r.stored < 0 || r.flashOffset == 0xFFFFFFFF) continue;
    const BlobPtr& blob = a.regions[r.stored];
    size_t at = dir.size();
    dir.resize(at + 16, 0);
    Wr32(dir, at, static_cast<uint32_t>(r.uploadType));
    Wr32(dir, at + 4, r.flashOffset);
    // An absent region still gets an entry, with size 0, which SplitFlash reads back as absent.
    // The size is cut to the slot's capacity just as ComposeFlashRange cuts the data, and asking
    // for size() does not load the file.
    Wr32(dir, at + 8, static_cast<uint32_t>(blob ? std::min<size_t>(blob->size(), r.capacity) : 0));
    ++entries;
  }
  // The count is known only after the loop, so its header word is filled last.
  Wr32(dir, 12, entries);
  return dir;
}

}  // namespace

void ComposeFlashRange(const Adapter& a, size_t offset, MutBytes out) {
  // Erased flash reads as 0xFF. Filling first means that gaps between regions, absent regions and
  // anything beyond the end of the flash need no further handling.
  std::fill(out.begin(), out.end(), 0xFF);
  if (offset >= kFlashSize) return;
  // out.size() is limited before the addition, so the sum cannot wrap however large the buffer is.
  size_t end = std::min<size_t>(kFlashSize, offset + std::min<size_t>(out.size(), kFlashSize));
  // Copies the part of [at, at + length) that falls in [offset, end); `bytes` gives the source
  // only when there is such a part, so regions outside the range are never read.
  auto overlay = [&](size_t at, size_t length, const auto& bytes) {
    // Example: offset 0xFF00 with a buffer of 0x200 bytes covers the end of the mpb slot and the
    // start of boot. For a boot region of at least 0x100 bytes, lo is 0x10000 and hi 0x10100, so
    // its first 0x100 bytes land at out + 0x100.
    size_t lo = std::max(at, offset), hi = std::min(at + length, end);
    if (lo < hi) std::memcpy(out.data() + (lo - offset), bytes().data() + (lo - at), hi - lo);
  };
  // Building the directory is worth the work only when the range starts inside its area; later
  // ranges cannot touch it.
  if (offset < kFlashDirectorySize) {
    const Bytes dir = FlashDirectory(a);
    overlay(0, dir.size(), [&]() -> const Bytes& { return dir; });
  }
  for (const RegionKind& r : kRegionKinds) {
    if (r.stored < 0 || r.flashOffset == 0xFFFFFFFF || !a.regions[r.stored]) continue;
    const Blob& blob = *a.regions[r.stored];
    // The source is passed as a function so that blob.bytes(), which may read a file, runs only if
    // the range touches this region. Its explicit reference return type avoids copying a whole
    // region.
    overlay(r.flashOffset, std::min<size_t>(blob.size(), r.capacity),
            [&]() -> const Bytes& { return blob.bytes(); });
  }
}

Bytes ComposeFlash(const Adapter& a) {
  Bytes flash(kFlashSize);
  ComposeFlashRange(a, 0, flash);
  return flash;
}

// The reverse of ComposeFlash. Returns an empty string on success; on failure it returns the
// reason and leaves `regions` as it was, because all work is done on the copy `out`.
std::string SplitFlash(ConstBytes image, std::array<BlobPtr, kStoredRegionCount>& regions) {
  if (Rd32(image, 0) != kFlashSignature || image.size() < 16) return "no flash directory signature";
  if (Rd32(image, 4) != kFlashLayoutVersion) return "unknown flash layout version";
  uint32_t count = Rd32(image, 12);
  // The limit of 16 is tested first, which keeps 16 * count at 256 or less, so the product cannot
  // wrap before Fits sees it.
  if (count > 16 || !Fits(image, 16, 16 * count)) return "flash directory entry count out of range";
  std::array<BlobPtr, kStoredRegionCount> out = regions;
  // Writing a complete image replaces everything that has a slot in flash: regions the directory
  // does not name end up absent. The running firmware has no slot and is kept.
  for (const RegionKind& r : kRegionKinds)
    if (r.stored >= 0 && r.flashOffset != 0xFFFFFFFF) out[r.stored] = nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    size_t at = 16 + 16 * i;
    // The data is taken from the offset given in the entry, which need not be the region's usual
    // slot; it only has to lie within the image.
    uint32_t type = Rd32(image, at), offset = Rd32(image, at + 4), size = Rd32(image, at + 8);
    const RegionKind* kind = nullptr;
    for (const RegionKind& r : kRegionKinds)
      if (r.stored >= 0 && r.flashOffset != 0xFFFFFFFF &&
          static_cast<uint32_t>(r.uploadType) == type)
        kind = &r;
    if (!kind) return "flash directory entry " + std::to_string(i) + " names an unknown region";
    // The capacity limit matters because ComposeFlashRange would cut a larger region when the
    // flash is read back.
    if (size > kind->capacity || !Fits(image, offset, size))
      return "flash directory entry " + std::to_string(i) + " lies outside the image";
    if (size)
      out[kind->stored] =
          Blob::FromBytes(Bytes(image.begin() + offset, image.begin() + offset + size));
  }
  // The commit: reached only when every entry has been accepted.
  regions = out;
  return "";
}

// ---- Driver entry points ------------------------------------------------------------------------

bool Host::HasDevice(int device) const {
  for (const Adapter& a : adapters)
    if (ControlDeviceIndex(a.controlDevice) == device) return true;
  return false;
}

// An adapter is identified by control device and number together, so two devices may each have an
// adapter 0. LoadHost uses this lookup to refuse duplicates. The pointer leads into `adapters` and
// should not be kept across changes to that list.
Adapter* Host::Find(int device, uint32_t number) {
  for (Adapter& a : adapters)
    if (ControlDeviceIndex(a.controlDevice) == device && a.adapterNumber == number) return &a;
  return nullptr;
}

// Returns 0 or a negative errno value, as a driver would. `changed` tells the caller whether the
// adapter's state was altered by the call; it is cleared before anything else, so each refusal
// reports false.
int Host::Ioctl(int device, unsigned long request, void* arg, CallRecord& call, bool& changed) {
  changed = false;
  if (!arg) return -EFAULT;
  auto* record = static_cast<uint8_t*>(arg);
  switch (request) {
    case kIoctlIocInfo:
      return IocInfo(device, record, call);
    case kIoctlCommand:
      return Command(device, record, call, changed);
    case kIoctlHardReset:
      return Reset(device, record, call, changed);
    default:
      return -ENOTTY;
  }
}

int Host::IocInfo(int device, uint8_t* arg, CallRecord& call) {
  uint8_t rec[kIocInfoSize];
  // All work is done on a copy, and the caller's record is written only on success. A refused call
  // leaves it untouched.
  std::memcpy(rec, arg, sizeof rec);
  MutBytes r(rec);
  // Noted before the checks, so the trace shows which adapter was asked for even when the call is
  // refused.
  call.adapterNumber = static_cast<int>(Rd32(r, 0));
  if (Rd32(r, 4) != 0 || Rd32(r, 8) != kIocInfoSize) return -EINVAL;
  Adapter* a = Find(device, Rd32(r, 0));
  if (!a) return -ENODEV;
  // Keeps the 12-byte header and clears the rest, so that bytes without a field of their own
  // return as zero and not as whatever the caller had there.
  std::memset(rec + 12, 0, sizeof rec - 12);
  Wr32(r, 12, a->adapterType);
  Wr32(r, 16, a->portNumber);
  Wr32(r, 20, a->deviceId);
  Wr32(r, 24, a->revision);
  Wr32(r, 28, a->subsystemId);
  Wr32(r, 32, a->subsystemVendorId);
  Wr32(r, 36, a->numDevices);
  Wr32(r, 40, a->zpiVersion);
  // At most 31 bytes go to offsets 48 to 78; byte 79 stays zero from the clearing above and ends
  // the text.
  std::memcpy(rec + 48, a->driverVersion.c_str(), std::min<size_t>(a->driverVersion.size(), 31));
  Wr8(r, 81, a->hostScsiId);
  Wr32(r, 84, a->location);
  std::memcpy(arg, rec, sizeof rec);
  return 0;
}

namespace {
// Command records carry addresses as 64-bit numbers. They are used directly as pointers, which
// requires that the caller's buffers are in this process's own address space.
uint8_t* Address(uint64_t a) {
  return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(a));
}

constexpr uint32_t kConfigFunction = 0x04, kFactsFunction = 0x03;

// The fixed part of a command record that the message delivery needs.
struct CommandHeader {
  uint64_t replyAddr = 0, inAddr = 0, outAddr = 0;
  uint32_t maxReply = 0, inSize = 0, outSize = 0;
};

// Reads and checks a command record as the driver does: 0, or -EINVAL for a record this driver
// does not speak (every address must come with its length). Fills in what the trace records of it.
int ReadCommand(const uint8_t* arg, CommandHeader& cmd, CallRecord& call) {
  uint8_t hdr[kCommandHeaderSize];
  std::memcpy(hdr, arg, sizeof hdr);
  ConstBytes h(hdr);
  // The trace fields are filled before the checks, so that a record refused with -EINVAL still
  // shows its adapter, timeout and lengths.
  call.isCommand = true;
  call.adapterNumber = static_cast<int>(Rd32(h, 0));
  call.timeout = Rd32(h, 12);
  cmd.replyAddr = Rd64(h, 16), cmd.inAddr = Rd64(h, 24), cmd.outAddr = Rd64(h, 32);
  uint64_t senseAddr = Rd64(h, 40);
  cmd.maxReply = Rd32(h, 48), cmd.inSize = Rd32(h, 52), cmd.outSize = Rd32(h, 56);
  uint32_t maxSense = Rd32(h, 60), words = Rd32(h, 64);
  call.dataInLength = cmd.inSize;
  call.dataOutLength = cmd.outSize;
  if (Rd32(h, 4) != 0 || Rd32(h, 8) != kCommandHeaderSize) return -EINVAL;
  // Both bounds are needed before the message is copied: the upper one limits how far behind the
  // header is read, and at least one word guarantees that message[3] exists.
  if (words == 0 || words > kMaxRequestWords) return -EINVAL;
  // Each comparison is true when exactly one of address and length is zero. An address of 0 with a
  // length of 512 is refused, while 0 with 0 means that the buffer is not used.
  if ((cmd.replyAddr == 0) != (cmd.maxReply == 0) || (cmd.inAddr == 0) != (cmd.inSize == 0) ||
      (cmd.outAddr == 0) != (cmd.outSize == 0) || (senseAddr == 0) != (maxSense == 0))
    return -EINVAL;
  if (cmd.inSize > kMaxTransfer || cmd.outSize > kMaxTransfer || cmd.maxReply > 4096 ||
      maxSense > 4096)
    return -EINVAL;
  call.message.assign(arg + kCommandMessageOffset, arg + kCommandMessageOffset + 4 * words);
  call.function = call.message[3];
  return 0;
}

// Whether a driver-side rule (facts_fail, fail-ioctl, fail-fn) fails this command. With `count`
// the request is counted by every rule, whichever of them fails it; without, the same question is
// asked of the request to come, and nothing is counted.
bool FailsInDriver(Adapter& a, const CallRecord& call, bool count) {
  // The number this command will have, counted from 1. Under "fail-ioctl=3" the third command
  // finds commandsSeen at 2 and fails; the fourth gets 4 and goes through.
  uint32_t seen = a.commandsSeen + 1;
  bool fail = a.factsFail && call.function == kFactsFunction;
  for (FaultRule& f : a.faults) {
    if (f.kind == FaultRule::kFailIoctl && f.count == seen) fail = true;
    if (f.kind != FaultRule::kFailFn || f.function != call.function ||
        (f.sub && *f.sub != call.message[0]))
      continue;
    // f.seen counts matching commands before this one. With "fail-fn=0x12:2" the first match
    // compares 1 with 2 and passes, the second compares 2 with 2 and fails, and later ones pass
    // again. The loop goes on after a failure so that the counters of other rules advance too.
    if (f.seen + 1 == f.count) fail = true;
    if (count) ++f.seen;
  }
  if (count) a.commandsSeen = seen;
  return fail;
}
}  // namespace

// Answers before the call is made, and on the cautious side: a hard reset counts as a change
// although it may still fail, and no adapter is looked up. A command that ReadCommand refuses is
// never delivered and so counts as no change. The records filled here are thrown away.
bool Host::MayChange(unsigned long request, const void* arg) {
  if (!arg) return false;
  if (request == kIoctlHardReset) return true;
  if (request != kIoctlCommand) return false;
  CommandHeader cmd;
  CallRecord call;
  return ReadCommand(static_cast<const uint8_t*>(arg), cmd, call) == 0 &&
         MessageMayChange(call.message);
}

// Gives the milliseconds that delay rules ask for. It must be called before Command for the same
// request, since Command advances the counters on which the answer depends.
uint32_t Host::HoldFor(int device, unsigned long request, const void* arg) {
  if (!arg || request != kIoctlCommand) return 0;
  CommandHeader cmd;
  CallRecord call;
  if (ReadCommand(static_cast<const uint8_t*>(arg), cmd, call) != 0) return 0;
  Adapter* a = Find(device, static_cast<uint32_t>(call.adapterNumber));
  // A command that a driver-side rule fails does not reach the controller, so it is not held up
  // either.
  if (!a || FailsInDriver(*a, call, false)) return 0;
  // Several rules for one function add up: 100 ms and 250 ms give 350 ms.
  uint32_t total = 0;
  for (const FaultRule& f : a->faults)
    if (f.kind == FaultRule::kDelay && f.function == call.function) total += f.milliseconds;
  return total;
}

// The order of the steps decides what is counted: a refused record (-EINVAL) or an unknown adapter
// (-ENODEV) returns before FailsInDriver and leaves the fault counters alone. A result of 0 means
// that the message was delivered; how the controller answered stands in the reply.
int Host::Command(int device, uint8_t* arg, CallRecord& call, bool& changed) {
  CommandHeader cmd;
  if (int rc = ReadCommand(arg, cmd, call); rc != 0) return rc;
  Adapter* a = Find(device, static_cast<uint32_t>(call.adapterNumber));
  if (!a) return -ENODEV;
  if (FailsInDriver(*a, call, true)) return -EIO;
  // A page write is traced with the bytes sent, so a test sees what the tool asked for (attribute
  // bits included) and not only what the controller kept.
  if (call.function == kConfigFunction && cmd.outSize != 0)
    call.dataOut.assign(Address(cmd.outAddr), Address(cmd.outAddr) + cmd.outSize);
  Exchange ex = ProcessMessage(*a, call.message, ConstBytes(Address(cmd.outAddr), cmd.outSize),
                               MutBytes(Address(cmd.inAddr), cmd.inSize));
  // A reply longer than the caller's buffer is cut, and the trace keeps only the bytes that were
  // handed over.
  size_t n = std::min<size_t>(ex.reply.size(), cmd.maxReply);
  // ReadCommand let a zero reply address through only with a zero length, so n is 0 in that case
  // and nothing is copied to a null pointer.
  if (n) std::memcpy(Address(cmd.replyAddr), ex.reply.data(), n);
  call.reply.assign(ex.reply.begin(), ex.reply.begin() + static_cast<long>(n));
  changed = ex.changed;
  return 0;
}

int Host::Reset(int device, uint8_t* arg, CallRecord& call, bool& changed) {
  uint8_t rec[kHardResetSize];
  std::memcpy(rec, arg, sizeof rec);
  ConstBytes r(rec);
  call.adapterNumber = static_cast<int>(Rd32(r, 0));
  // The record size may be left at 0 here, unlike in the other two requests, which insist on the
  // exact value.
  if (Rd32(r, 4) != 0 || (Rd32(r, 8) != 0 && Rd32(r, 8) != kHardResetSize)) return -EINVAL;
  Adapter* a = Find(device, Rd32(r, 0));
  if (!a) return -ENODEV;
  // `changed` stays false when the reset fails, so the caller is not told of a new state.
  if (!HardReset(*a)) return -EIO;
  changed = true;
  return 0;
}

}  // namespace kivsim
