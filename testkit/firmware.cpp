// SPDX-License-Identifier: Apache-2.0
// Firmware image builder: the 256-byte main header, the main image's code, the extended image chain
// (NVDATA, supported devices, boot loader, initialization, product-specific images) and the word
// checksum that balances the whole file.
#include <algorithm>
#include <stdexcept>

#include "testkit.h"
#include "tk_bytes.h"

namespace testkit {
namespace {

using detail::Writer;

// Device families an image for one device also serves; a real image lists every member.
struct Family {
  // Both bounds are inclusive: FamilyOf compares with >= and <=.
  uint16_t first, last;
  uint16_t extra;  // a member outside [first, last], 0 when none
};
// No device id appears in two rows, so the first row that matches in FamilyOf is the only one that
// could. A new row has to keep that.
constexpr Family kFamilies[] = {
    {0x0064, 0x0065, 0},
    {0x0080, 0x0087, 0x006E},
    {0x0076, 0x0077, 0x0074},
};

// Returns one table entry for each member of the device's family, each with the revision range 0
// to 0xFF. 0x0086 falls in the second row and yields nine entries, 0x006E and then 0x0080 to
// 0x0087. 0x0072 is in no row and yields just itself.
std::vector<SupportedDevice> FamilyOf(uint16_t deviceId) {
  for (const Family& f : kFamilies) {
    bool member =
        (deviceId >= f.first && deviceId <= f.last) || (f.extra != 0 && deviceId == f.extra);
    if (!member) continue;
    std::vector<SupportedDevice> out;
    // Every extra in the table lies below its range, so adding it first keeps the ids ascending.
    if (f.extra != 0 && f.extra < f.first) out.push_back({f.extra, 0, 0xFF});
    // The counter is wider than the ids, so a range ending at 0xFFFF would still terminate.
    for (uint32_t d = f.first; d <= f.last; ++d) out.push_back({static_cast<uint16_t>(d), 0, 0xFF});
    return out;
  }
  return {{deviceId, 0, 0xFF}};
}

Bytes SupportedDevicesContents(const ExtImage& ext) {
  // An 8-byte head, then 16 bytes per device: three devices take 56 bytes. Bytes not written below
  // stay zero.
  Bytes b(8 + 16 * ext.devices.size(), 0);
  Writer w(b);
  w.Put8(0, 0x00);  // image revision
  // An explicit count replaces the real one in this field only, so the table can announce more or
  // fewer entries than it holds.
  w.Put8(2, ext.numberOfDevices.value_or(static_cast<uint8_t>(ext.devices.size())));
  for (size_t i = 0; i < ext.devices.size(); ++i) {
    const SupportedDevice& d = ext.devices[i];
    size_t off = 8 + 16 * i;
    w.Put16(off + 0, d.deviceId);
    w.Put16(off + 2, d.vendorId);
    w.Put16(off + 4, d.deviceIdMask);
    w.Put8(off + 8, d.lowRev);
    w.Put8(off + 9, d.highRev);
  }
  return b;
}

Bytes ExtContents(const ExtImage& ext, uint32_t seed) {
  // Raw contents win over the type, even for NVDATA and the device table. An empty raw means that
  // none were given.
  if (!ext.raw.empty()) return ext.raw;
  if (ext.type == kExtNvdata) return BuildNvdataContents(ext.nvdata);
  if (ext.type == kExtSupportedDevices) return SupportedDevicesContents(ext);
  // Any other type gets filler of the requested size. Only this branch uses the seed, which
  // BuildFirmware sets to the image's file offset.
  Bytes b(ext.contentSize, 0);
  detail::Fill(b, 0, b.size(), seed);
  return b;
}

// Leaves out the words at 48 and 52: the first depends on the laid-out chain and the second on
// every other byte, so BuildFirmware writes them afterwards.
void WriteMainHeader(Writer& w, const FirmwareOptions& o) {
  w.Put32(0, o.signature);
  w.Put32(4, o.signature0);
  w.Put32(8, o.signature1);
  w.Put32(12, o.signature2);
  w.Put32(16, o.zpiVersion);
  w.Put32(20, o.fwVersion);
  w.Put32(24, o.nvdataVersion);
  w.Put32(28, o.packageVersion);
  w.Put16(32, o.vendorId);
  w.Put16(34, o.productId);
  w.Put16(36, o.protocolFlags);
  w.Put32(40, o.iocCapabilities);
  // By default this is the size of the main image alone, without the chain or the tail.
  w.Put32(44, o.imageSizeField.value_or(o.mainSize));
  // Each marker sits directly before its 32-byte text, so the three pairs fill bytes 100 to 207
  // without a gap.
  w.Put32(100, kWhatMarker);
  w.PutText(104, o.firmwareName, 32);
  w.Put32(136, kWhatMarker);
  w.PutText(140, o.vendorName, 32);
  w.Put32(172, kWhatMarker);
  w.PutText(176, o.packageName, 32);
}

}  // namespace

// Finds the nth image of a type, counting from 0. The counter drops only on a type match, so nth =
// 1 skips one match and returns the next. The reference points into the chain, so adding or
// removing images can invalidate it.
ExtImage& FirmwareOptions::Ext(uint8_t type, int nth) {
  for (ExtImage& e : chain)
    if (e.type == type && nth-- == 0) return e;
  throw std::out_of_range("testkit: no extended image of type " + std::to_string(type));
}

// Stores the options, not the bytes. ExtContents builds the contents later, so the NVDATA fields
// can still be changed through Ext until BuildFirmware runs.
ExtImage NvdataExt(const NvdataOptions& nvdata) {
  ExtImage e;
  e.type = kExtNvdata;
  e.nvdata = nvdata;
  e.identifyString = "NVDATA";
  return e;
}

ExtImage SupportedDevicesExt(std::vector<SupportedDevice> devices) {
  ExtImage e;
  e.type = kExtSupportedDevices;
  e.devices = std::move(devices);
  e.identifyString = "Supported Devices";
  return e;
}

ExtImage FillerExt(uint8_t type, uint32_t contentSize) {
  ExtImage e;
  e.type = type;
  e.contentSize = contentSize;
  e.identifyString = type == kExtBootLoader       ? "Boot Loader"
                     : type == kExtInitialization ? "Initialization"
                                                  : "";
  return e;
}

Bytes BuildNvdataContents(const NvdataOptions& o) {
  // The offset field counts 4-byte words: a value of 16 puts the product block at byte 64.
  size_t prodOff = size_t{o.productIdOffset} * 4;
  // Data begins after the directory header or the product block, whichever ends later, so even a
  // small product offset leaves room for both.
  size_t dataStart = std::max<size_t>(kCfgiDirHeaderSize, prodOff + kCfgiProdIdSize);
  Bytes b(dataStart + o.dataSize, 0);
  detail::Fill(b, dataStart, b.size(),
               0x4E56);  // independent of the options: a field change stays local
  Writer w(b);
  w.Put32(0, o.dirSignature);
  w.Put8(4, o.state);
  // Covers the contents only, not the extended image header that BuildFirmware puts in front.
  w.Put16(6, o.totalBytes.value_or(static_cast<uint16_t>(b.size())));
  w.Put32(8, o.nvdataVersion);
  w.Put8(12, o.cdhSize);
  w.Put8(13, o.cdeSize);
  w.Put8(14, o.pphSize);
  w.Put8(15, o.prodIdSize);
  w.Put32(16, o.nbrDirEntries);
  w.Put32(20, o.nbrPersistDirEntries);
  w.Put16(28, o.productIdOffset);
  w.Put16(30, o.dirEntryOffset);
  w.Put32(32, o.vendorNvdataVersion);
  // The product block comes last, so that an offset pointing into the directory header shows.
  w.Put32(prodOff + 0, o.prodIdSignature);
  w.PutText(prodOff + 4, o.vendorId, 8, ' ');
  w.PutText(prodOff + 12, o.productId, 16, ' ');
  w.PutText(prodOff + 28, o.productRevision, 4, ' ');
  w.Put16(prodOff + 40, o.pciVendorId);
  w.Put16(prodOff + 42, o.pciDeviceId);
  w.Put16(prodOff + 44, o.pciSubsystemVendorId);
  w.Put16(prodOff + 46, o.pciSubsystemId);
  w.Put8(prodOff + 48, o.pciRevisionId);
  w.Put8(prodOff + 49, o.subOemId);
  w.Put8(prodOff + 50, o.maxPciRevisionId);
  return b;
}

// Adds the little blocks of four bytes modulo 2^32, so 0xFFFFFFFF and 2 sum to 1. BuildFirmware
// relies on this wrap to balance the file.
uint32_t WordSum(const Bytes& bytes) {
  uint32_t sum = 0;
  for (size_t off = 0; off < bytes.size(); off += 4) sum += detail::Get32(bytes, off);
  return sum;
}

FirmwareOptions DefaultFirmwareOptions(uint16_t deviceId, uint8_t revision,
                                       uint16_t subsystemVendorId, uint16_t subsystemId) {
  FirmwareOptions o;
  NvdataOptions nv;
  nv.pciDeviceId = deviceId;
  nv.pciRevisionId = revision;
  nv.pciSubsystemVendorId = subsystemVendorId;
  nv.pciSubsystemId = subsystemId;
  nv.nvdataVersion = o.nvdataVersion;
  // The order of these calls is the order of the images in the file and of their next links.
  o.chain.push_back(SupportedDevicesExt(FamilyOf(deviceId)));
  o.chain.push_back(FillerExt(kExtInitialization, 0x8000));
  o.chain.push_back(FillerExt(kExtBootLoader, 0x10000));
  o.chain.push_back(NvdataExt(nv));
  o.chain.push_back(FillerExt(0x81, 0x1E000));
  return o;
}

Bytes BuildFirmware(const FirmwareOptions& o) {
  // The fill below starts right after the header, and the header fields need that room.
  if (o.mainSize < kFwHeaderSize)
    throw std::invalid_argument("testkit: mainSize below the 256-byte header");
  Bytes b(o.mainSize, 0);
  detail::Fill(b, kFwHeaderSize, b.size(), 0xC0DE);  // code bytes do not follow the header fields

  // Lay out the chain: each header at its own offset or 16-byte aligned after the previous image.
  std::vector<size_t> offsets;
  size_t cursor = o.mainSize;
  for (size_t i = 0; i < o.chain.size(); ++i) {
    const ExtImage& e = o.chain[i];
    // An explicit offset is used as it stands, without alignment, and may land on bytes already
    // written. Otherwise a cursor of 0x1234 is rounded up to 0x1240.
    size_t off = e.offset ? *e.offset : detail::AlignUp(cursor, 16);
    Bytes contents = ExtContents(e, static_cast<uint32_t>(off));
    size_t end = off + kExtHeaderSize + contents.size();
    // The buffer only grows: an image placed before the current end must not cut off what follows
    // it.
    if (b.size() < end) b.resize(end, 0);
    Writer w(b);
    // At an explicit offset the header may cover older bytes, which would show through in the
    // fields not written below.
    for (size_t k = off; k < off + kExtHeaderSize; ++k) b[k] = 0;
    w.Put8(off + 0, e.type);
    w.Put32(off + 4, e.checksum);
    w.Put32(off + 8, e.imageSize.value_or(static_cast<uint32_t>(kExtHeaderSize + contents.size())));
    w.Put32(off + 16, e.packageVersion);
    w.PutText(off + 32, e.identifyString, 32);
    w.PutBytes(off + kExtHeaderSize, contents);
    offsets.push_back(off);
    cursor = end;
  }
  Writer w(b);
  // The links need a second pass because the next image's offset is unknown while the current one
  // is being placed. They follow chain order, not file position, and the last image gets 0 unless
  // its own value is set.
  for (size_t i = 0; i < o.chain.size(); ++i) {
    uint32_t next = i + 1 < offsets.size() ? static_cast<uint32_t>(offsets[i + 1]) : 0;
    w.Put32(offsets[i] + 12, o.chain[i].nextOffset.value_or(next));
  }

  size_t tail = b.size();
  b.resize(tail + o.tailBytes, 0);
  detail::Fill(b, tail, b.size(), 0x7A11);

  Writer hw(b);
  // Written after the chain, so the main header's fields win if an image was placed over them.
  WriteMainHeader(hw, o);
  hw.Put32(48, o.firstExtOffset.value_or(offsets.empty() ? 0 : static_cast<uint32_t>(offsets[0])));
  hw.Put32(52, 0);
  // The checksum word is zero while the sum is taken, so it receives exactly what the rest lacks.
  // If the rest sums to 0x10 and the wanted result is 0, it becomes 0xFFFFFFF0 and the total wraps
  // to 0. This has to stay the last write.
  if (o.balanceChecksum) hw.Put32(52, o.checksumResult - WordSum(b));
  return b;
}

Bytes DefaultFirmware(uint16_t deviceId, uint8_t revision, uint16_t subsystemVendorId,
                      uint16_t subsystemId) {
  return BuildFirmware(DefaultFirmwareOptions(deviceId, revision, subsystemVendorId, subsystemId));
}

}  // namespace testkit
