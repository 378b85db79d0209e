// SPDX-License-Identifier: Apache-2.0
// Boot-services builders: PCI expansion ROM images (x86, EFI, FCode) with their PCI data structure,
// version data and balancing byte, application images with their 192-byte header, and whole
// regions and files made of a ROM chain followed by application images (files balanced as a whole).
#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "testkit.h"
#include "tk_bytes.h"

namespace testkit {
namespace {

using detail::Writer;

constexpr uint32_t kAppHeaderSize = 192;
// The 24-byte PCI data structure placed here ends at byte 51, ahead of the header size byte at 54.
constexpr uint16_t kAppPcirOffset = 28;

// Sum modulo 256 over [from, to); an end beyond the buffer is cut to its size.
uint8_t ByteSum(const Bytes& b, size_t from, size_t to) {
  uint8_t s = 0;
  for (size_t i = from; i < to && i < b.size(); ++i) s = static_cast<uint8_t>(s + b[i]);
  return s;
}

// Offsets are relative to the start of the structure. Bytes 8, 9, 22 and 23 are not written, so
// the caller must have cleared them; imageLength counts 512-byte blocks.
void WritePcir(Writer& w, size_t at, uint32_t signature, uint16_t vendorId, uint16_t deviceId,
               uint8_t revision, const uint8_t classCode[3], uint16_t imageLength,
               uint16_t codeRevision, uint8_t codeType, uint8_t indicator) {
  w.Put32(at + 0, signature);
  w.Put16(at + 4, vendorId);
  w.Put16(at + 6, deviceId);
  // Structure length by revision. BuildRomImage repeats this choice to find the byte after the
  // structure, so the two must change together.
  w.Put16(at + 10, revision <= 2 ? 24 : 28);
  w.Put8(at + 12, revision);
  for (int i = 0; i < 3; ++i) w.Put8(at + 13 + i, classCode[i]);
  w.Put16(at + 16, imageLength);
  w.Put16(at + 18, codeRevision);
  w.Put8(at + 20, codeType);
  w.Put8(at + 21, indicator);
}

}  // namespace

// Packs the version into 3, 5, 4 and 4 bits: 0x07010405 becomes 0xE000 | 0x0100 | 0x40 | 0x05 =
// 0xE145. Parts too wide for their field lose their upper bits.
uint16_t EfiCodeRevision(uint32_t version) {
  uint32_t major = (version >> 24) & 0x07, minor = (version >> 16) & 0x1F,
           unit = (version >> 8) & 0x0F, dev = version & 0x0F;
  return static_cast<uint16_t>((major << 13) | (minor << 8) | (unit << 4) | dev);
}

std::string FCodeWhatString(uint32_t version) {
  unsigned major = (version >> 24) & 0x0F, minor = (version >> 16) & 0xFF,
           unit = (version >> 8) & 0xFF, dev = version & 0xFF;
  char text[80];
  // A zero last part is left out of the text: 0x01003800 reads 1.00.56. The modulo 100 keeps the
  // decimal parts at two digits.
  if (dev == 0)
    std::snprintf(text, sizeof text, "Vantix SAS2 FCode Version %X.%02u.%02u (2026.01.12)", major,
                  minor % 100, unit % 100);
  else
    std::snprintf(text, sizeof text, "Vantix SAS2 FCode Version %X.%02u.%02u.%02u (2026.01.12)",
                  major, minor % 100, unit % 100, dev % 100);
  return text;
}

// The version is split: 0x07150203 gives code revision 0x0715 and version bytes 0x02, 0x03, which
// BuildRomImage writes directly behind the PCI data structure.
RomImageOptions X86Rom(uint32_t version, uint16_t deviceId, uint8_t pcirRevision) {
  RomImageOptions r;
  r.codeType = kCodeX86;
  r.deviceId = deviceId;
  r.pcirRevision = pcirRevision;
  r.codeRevision = static_cast<uint16_t>(version >> 16);
  r.versionBytes[0] = static_cast<uint8_t>(version >> 8);
  r.versionBytes[1] = static_cast<uint8_t>(version);
  r.size = 0x10000;
  return r;
}

RomImageOptions EfiRom(uint32_t version, uint16_t deviceId) {
  RomImageOptions r;
  r.codeType = kCodeEfi;
  r.deviceId = deviceId;
  r.codeRevision = EfiCodeRevision(version);
  r.size = 0x14000;
  return r;
}

// The code revision is fixed, so the version passed in shows up only in the what string.
RomImageOptions FCodeRom(uint32_t version, uint16_t deviceId) {
  RomImageOptions r;
  r.codeType = kCodeFCode;
  r.deviceId = deviceId;
  r.codeRevision = 0x0001;
  r.whatString = FCodeWhatString(version);
  r.size = 0xC000;
  return r;
}

// The application type is tested before the code type, so an EFI strings image gets the strings
// format and not PE.
AppImageOptions AppImage(uint8_t codeType, uint16_t appType, uint32_t size) {
  AppImageOptions a;
  uint8_t format = appType == kAppBiosStrings || appType == kAppCuStrings ? kFormatStrings
                   : appType == kAppCuOptions                             ? kFormatOptions
                   : (codeType & 0xF0) == kAppCodeEfi                     ? kFormatPe
                                                                          : kFormatPreBoot;
  a.fileCode = MakeFileCode(codeType, format, appType);
  a.size = size;
  return a;
}

std::vector<AppImageOptions> X86Apps() {
  return {AppImage(kAppCodeX86, kAppBiosStrings, 0x1000), AppImage(kAppCodeX86, kAppCu, 0x6000),
          AppImage(kAppCodeX86, kAppCuStrings, 0x1000),
          AppImage(kAppCodeX86, kAppCuOptions, 0x800)};
}

std::vector<AppImageOptions> EfiApps() {
  return {AppImage(kAppCodeEfi, kAppBiosStrings, 0x1000),
          AppImage(kAppCodeEfi, kAppCuStrings, 0x1000), AppImage(kAppCodeEfi, kAppCu, 0x4000),
          AppImage(kAppCodeEfi, kAppCuOptions, 0x800)};
}

// Balancing comes last because its sum covers everything written before. The last argument only
// matters when the options give no indicator of their own.
Bytes BuildRomImage(const RomImageOptions& o, bool last) {
  size_t size = detail::AlignUp(o.size == 0 ? 512 : o.size, 512);
  Bytes b(size, 0);
  detail::Fill(b, 0x80, size, o.codeType);
  Writer w(b);
  uint16_t imageLength = o.imageLength.value_or(static_cast<uint16_t>(size / 512));
  w.Put16(0, o.signature);
  for (size_t i = 2; i < 24; ++i) w.Put8(i, 0);
  w.Put8(2, static_cast<uint8_t>(size / 512));  // initialisation size, as x86 loaders read it
  if (o.codeType == kCodeEfi) w.Put32(4, 0x00000EF1);
  w.Put16(24, o.pciStructOffset);
  size_t pcir = o.pciStructOffset;
  size_t structSize = o.pcirRevision <= 2 ? 24 : 28;
  // Clears filler under the structure and the two version bytes, since WritePcir leaves gaps.
  for (size_t i = pcir; i < pcir + structSize + 2 && i < size; ++i) b[i] = 0;
  WritePcir(w, pcir, o.pcirSignature, o.vendorId, o.deviceId, o.pcirRevision, o.classCode,
            imageLength, o.codeRevision, o.codeType, o.indicator.value_or(last ? kLastImage : 0));
  size_t after = pcir + structSize;
  w.Put8(after, o.versionBytes[0]);
  w.Put8(after + 1, o.versionBytes[1]);
  if (!o.whatString.empty()) {
    size_t at = after + 4;
    w.Put32(at, kWhatMarker);
    w.PutText(at + 4, o.whatString, o.whatString.size() + 1);
  }
  // The checksum covers the declared length, capped at the real size; a declared length of zero
  // means the whole image.
  size_t sumEnd = std::min<size_t>(size, size_t{imageLength} * 512);
  if (sumEnd == 0) sumEnd = size;
  if (o.balance) {
    // The old value must not count in the sum. With a target of 0 and a remaining sum of 0x3A, the
    // byte becomes 0xC6.
    b[sumEnd - 1] = 0;
    b[sumEnd - 1] = static_cast<uint8_t>(o.checksumResult - ByteSum(b, 0, sumEnd));
  }
  return b;
}

// Sizes below the header are raised to 192 but not rounded to 512 as ROM images are; only the
// block count rounds up, so 0x800 bytes give 4.
Bytes BuildAppImage(const AppImageOptions& o) {
  size_t size = std::max<size_t>(o.size, kAppHeaderSize);
  Bytes b(size, 0);
  detail::Fill(b, kAppHeaderSize, size, o.fileCode & 0xFFFF);
  Writer w(b);
  static constexpr uint8_t kNoClass[3] = {0, 0, 0};
  w.Put16(0, o.signature);
  w.Put16(24, kAppPcirOffset);
  WritePcir(w, kAppPcirOffset, 0x52494350, o.vendorId, o.productId, 0, kNoClass,
            static_cast<uint16_t>((size + 511) / 512), 0, 0xFF, kLastImage);
  w.Put8(54, static_cast<uint8_t>(kAppHeaderSize));
  w.Put32(56, o.fileCode);
  w.Put16(84, o.vendorId);
  w.Put16(86, o.productId);
  w.Put32(88, o.appVersion);
  w.Put32(96, o.imageSize.value_or(static_cast<uint32_t>(size)));
  w.Put32(104, static_cast<uint32_t>(size - kAppHeaderSize));
  w.Put32(116, kWhatMarker);
  w.PutText(120, o.versionName, 32);
  w.Put32(152, kWhatMarker);
  w.PutText(156, o.vendorName, 32);
  return b;
}

namespace {

// Offset of the byte that sets the whole output's sum: outside every ROM image when there is such
// a byte (last application byte, else last padding byte), else the last ROM's balancing byte.
size_t FileSumByte(const BootRegionOptions& o, const Bytes& out, size_t chainEnd,
                   size_t lastRomAt) {
  if (out.size() > chainEnd) {
    size_t appsEnd = chainEnd;
    // Repeats the size rule of BuildAppImage; if they differ, the adjusted byte is no longer the
    // last application byte.
    for (const AppImageOptions& a : o.apps) appsEnd += std::max<size_t>(a.size, kAppHeaderSize);
    return (o.apps.empty() ? out.size() : appsEnd) - 1;
  }
  // Reached only when nothing follows the chain. The output is not empty here, so at least one ROM
  // exists.
  const RomImageOptions& r = o.roms.back();
  size_t size = out.size() - lastRomAt;
  size_t sumEnd = std::min<size_t>(
      size, size_t{r.imageLength.value_or(static_cast<uint16_t>(size / 512))} * 512);
  return lastRomAt + (sumEnd == 0 ? size : sumEnd) - 1;
}

}  // namespace

Bytes BuildBootRegion(const BootRegionOptions& o) {
  Bytes out;
  size_t lastRomAt = 0;
  for (size_t i = 0; i < o.roms.size(); ++i) {
    Bytes img = BuildRomImage(o.roms[i], i + 1 == o.roms.size());
    lastRomAt = out.size();
    out.insert(out.end(), img.begin(), img.end());
  }
  size_t chainEnd = out.size();
  for (const AppImageOptions& a : o.apps) {
    Bytes img = BuildAppImage(a);
    out.insert(out.end(), img.begin(), img.end());
  }
  // Padding only grows the output, and precedes the sum because its bytes count too.
  if (out.size() < o.padTo) out.resize(o.padTo, 0xFF);
  if (o.fileSum) {
    // Adding the difference to one byte moves the total by the same amount: sum 0xF0 with target 0
    // adds 0x10. An empty output passes only for target 0.
    uint8_t off = static_cast<uint8_t>(*o.fileSum - ByteSum(out, 0, out.size()));
    if (off != 0) {
      if (out.empty())
        throw std::invalid_argument("testkit: an empty boot-services output cannot sum to " +
                                    std::to_string(*o.fileSum));
      size_t at = FileSumByte(o, out, chainEnd, lastRomAt);
      out[at] = static_cast<uint8_t>(out[at] + off);
    }
  }
  return out;
}

BootRegionOptions DefaultBootRegionOptions(uint16_t deviceId, const BootRegionContents& contents) {
  BootRegionOptions o;
  if (contents.x86) o.roms.push_back(X86Rom(MakeVersion(7, 21, 0, 0), deviceId));
  if (contents.altX86Device)
    o.roms.push_back(X86Rom(MakeVersion(7, 21, 0, 0), *contents.altX86Device));
  if (contents.efi) o.roms.push_back(EfiRom(MakeVersion(7, 1, 4, 5), deviceId));
  if (contents.fcode) o.roms.push_back(FCodeRom(MakeVersion(1, 0, 56, 0), deviceId));
  // This assignment replaces the list, so it must stay before the EFI applications are appended.
  if (contents.x86) o.apps = X86Apps();
  if (contents.efi)
    for (const AppImageOptions& a : EfiApps()) o.apps.push_back(a);
  // AppImage takes no device id, so it is set here on the finished list.
  for (AppImageOptions& a : o.apps) a.productId = deviceId;
  return o;
}

BootRegionOptions DefaultBootFileOptions(uint8_t codeType, uint16_t deviceId) {
  BootRegionOptions o;
  if (codeType == kCodeEfi) {
    o.roms = {EfiRom(MakeVersion(7, 1, 4, 5), deviceId)};
    o.apps = EfiApps();
  } else if (codeType == kCodeFCode) {
    o.roms = {FCodeRom(MakeVersion(1, 0, 56, 0), deviceId)};
  } else {
    o.roms = {X86Rom(MakeVersion(7, 21, 0, 0), deviceId)};
    // Code types other than EFI and FCode share the x86 recipe and differ in this field only.
    o.roms[0].codeType = codeType;
    o.apps = X86Apps();
  }
  for (AppImageOptions& a : o.apps) a.productId = deviceId;
  o.fileSum = 0;
  return o;
}

Bytes DefaultBootRegion(uint16_t deviceId) {
  return BuildBootRegion(DefaultBootRegionOptions(deviceId));
}

}  // namespace testkit
