// SPDX-License-Identifier: Apache-2.0
// Configuration page builders: every page of the catalogue laid out as the controller returns it,
// header included (standard 4-byte or extended 8-byte header with the page's own length), and the
// default pages kivsim's presets give an adapter.
#include <cstdio>

#include "testkit.h"
#include "tk_bytes.h"

namespace testkit {
namespace {

using detail::Writer;

// A page buffer of `size` bytes with its header written.
Bytes NewPage(const PageHeader& h, size_t size) {
  Bytes b(size, 0);
  Writer w(b);
  // The length counts 4-byte words, header included: a 76-byte page gives 19. An override changes
  // this field only and not the size of the buffer.
  uint16_t words = h.lengthWords.value_or(static_cast<uint16_t>(size / 4));
  w.Put8(0, h.version);
  w.Put8(2, h.number);
  // The page type takes the low four bits and the attribute the high four; stray bits of either
  // are masked off so that they cannot disturb the other.
  w.Put8(3, static_cast<uint8_t>((h.type & 0x0F) | (h.attribute & 0xF0)));
  // An extended page has a 16-bit length at byte 4 and leaves byte 1 zero. A standard page has
  // only byte 1, so its length field can express at most 255 words, or 1020 bytes.
  if ((h.type & 0x0F) == kPageExtended) {
    w.Put16(4, words);
    w.Put8(6, h.extType);
  } else {
    w.Put8(1, static_cast<uint8_t>(words));
  }
  return b;
}

// Writes all four words, 16 bytes, even for an address from Ipv4, which fills only the first.
void PutIp(Writer& w, size_t off, const IpAddress& a) {
  for (int i = 0; i < 4; ++i) w.Put32(off + 4 * static_cast<size_t>(i), a.word[i]);
}

void PutMac(Writer& w, size_t off, const uint8_t mac[6]) {
  for (int i = 0; i < 6; ++i) w.Put8(off + static_cast<size_t>(i), mac[i]);
}

// Chip names and revision texts for manufacturing page 0.
struct ChipRow {
  uint16_t deviceId;
  const char* name;
  // Indexed by the revision number. Slots that a row does not list are null and have to be tested
  // before use.
  const char* revisions[7];
};
constexpr ChipRow kChips[] = {
    {0x0070, "Alder", {"A0", "B0", "B1", "B2"}},
    {0x0072, "Birch", {"A0", "B0", "B1", "B2"}},
    {0x0087, "Larch_2", {"A0", "B0", "C0", "C1", "D0", "D1", "E0"}},
    {0x0086, "Larch_1", {"A0", "B0", "C0", "C1", "D0", "D1", "E0"}},
};

}  // namespace

IpAddress Ipv4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  IpAddress ip;
  // The first part ends up in the top byte: 1, 2, 3, 4 gives 0x01020304. Widening comes before the
  // shift because a part of 128 or more shifted by 24 would not fit a signed int.
  ip.word[0] = (uint32_t{a} << 24) | (uint32_t{b} << 16) | (uint32_t{c} << 8) | d;
  return ip;
}

Bytes BuildManPage0(const ManPage0Options& o) {
  // The texts follow one another without gaps, and the last one ends at 60 + 16 = 76, the page
  // size.
  Bytes b = NewPage(o.header, 76);
  Writer w(b);
  w.PutText(4, o.chipName, 16);
  w.PutText(20, o.chipRevision, 8);
  w.PutText(28, o.boardName, 16);
  w.PutText(44, o.boardAssembly, 16);
  w.PutText(60, o.boardTracerNumber, 16);
  return b;
}

Bytes BuildManPage1(const ManPage1Options& o) {
  Bytes b = NewPage(o.header, 260);
  Bytes vpd = o.vpd.empty() ? BuildVpdBlock() : o.vpd;
  // The page has 4 header bytes and room for 256 more, so longer data is cut to fit. Shorter data
  // leaves zeros behind it.
  if (vpd.size() > 256) vpd.resize(256);
  Writer(b).PutBytes(4, vpd);
  return b;
}

Bytes BuildManPage2(const ManPage2Options& o) {
  // The page grows with the settings: 8 bytes plus 4 for each, so three settings make 20 bytes.
  Bytes b = NewPage(o.header, 8 + 4 * o.hwSettings.size());
  Writer w(b);
  w.Put16(4, o.deviceId);
  w.Put8(6, o.revision);
  for (size_t i = 0; i < o.hwSettings.size(); ++i) w.Put32(8 + 4 * i, o.hwSettings[i]);
  return b;
}

Bytes BuildManPage5(const ManPage5Options& o) {
  // phyEntries sets how many entries are laid out, while the count field below always shows
  // numPhys. The two can be made to disagree.
  size_t n = o.phyEntries.value_or(o.numPhys);
  Bytes b = NewPage(o.header, 16 + 16 * n);
  Writer w(b);
  w.Put8(4, o.numPhys);
  uint32_t low = static_cast<uint32_t>(o.sasAddress),
           high = static_cast<uint32_t>(o.sasAddress >> 32);
  for (size_t i = 0; i < n; ++i) {
    // Each entry's address is the base plus its index, added to the low word: a low word of 0x10
    // gives 0x10, 0x11, 0x12. The high word and the device name are the same in every entry.
    w.Put32(16 + 16 * i, low + static_cast<uint32_t>(i));
    w.Put32(20 + 16 * i, high);
    w.Put64(24 + 16 * i, o.deviceName);
  }
  return b;
}

Bytes BuildIoUnitPage0(const IoUnitPage0Options& o) {
  Bytes b = NewPage(o.header, 20);
  Writer w(b);
  w.Put64(4, o.uniqueValue);
  w.Put32(12, o.nvdataVersionDefault);
  w.Put32(16, o.nvdataVersionPersistent);
  return b;
}

Bytes BuildIoUnitPage1(const IoUnitPage1Options& o) {
  Bytes b = NewPage(o.header, 8);
  Writer(b).Put32(4, o.flags);
  return b;
}

Bytes BuildIoUnitPage7(const IoUnitPage7Options& o) {
  Bytes b = NewPage(o.header, 24);
  Writer w(b);
  w.Put8(6, o.pcieWidth);
  w.Put8(7, o.pcieSpeed);
  w.Put32(8, o.processorState);
  w.Put32(12, o.powerManagementCapabilities);
  w.Put16(16, o.temperature);
  w.Put8(18, o.temperatureUnits);
  w.Put8(19, o.iocSpeed);
  return b;
}

Bytes BuildBiosPage3(const BiosPage3Options& o) {
  Bytes b = NewPage(o.header, 32);
  Writer w(b);
  w.Put32(4, o.globalFlags);
  w.Put32(8, o.biosVersion);
  // Four entries of 4 bytes fill bytes 12 to 27; the last 4 bytes of the page stay zero.
  for (size_t i = 0; i < 4; ++i) {
    w.Put8(12 + 4 * i, o.adapterOrder[i].bus);
    w.Put8(13 + 4 * i, o.adapterOrder[i].devFn);
    w.Put16(14 + 4 * i, o.adapterOrder[i].flags);
  }
  return b;
}

namespace {
// The first linked phys get a port and an attached handle, and the rest get an unknown link rate.
// With 8 phys and 6 linked, the ports are 0, 0, 0, 0, 1, 1, the attached handles run from 9 to 14
// and the controller handles from 1 to 8.
std::vector<SasIoUnit0Phy> DefaultPhys0(uint8_t numPhys, uint8_t linked) {
  std::vector<SasIoUnit0Phy> phys(numPhys);
  for (size_t i = 0; i < phys.size(); ++i) {
    SasIoUnit0Phy& p = phys[i];
    p.controllerDevHandle = static_cast<uint16_t>(1 + i);
    if (i < linked) {
      p.port = static_cast<uint8_t>(i / 4);  // wide ports of four phys
      p.attachedDevHandle = static_cast<uint16_t>(9 + i);
    } else {
      // The rate is packed as two four-bit halves, and both say unknown.
      p.negotiatedLinkRate = (kRateUnknown << 4) | kRateUnknown;
    }
  }
  return phys;
}

std::vector<SasIoUnit1Phy> DefaultPhys1(uint8_t numPhys) {
  std::vector<SasIoUnit1Phy> phys(numPhys);
  // Here each phy has a port number of its own, unlike the groups of four in DefaultPhys0.
  for (size_t i = 0; i < phys.size(); ++i) phys[i].port = static_cast<uint8_t>(i);
  return phys;
}
}  // namespace

Bytes BuildSasIoUnitPage0(const SasIoUnitPage0Options& o) {
  // The default of 8 phys with 6 linked is used only if neither phys nor a count was given. A
  // count without phys yields a page with no entries.
  std::vector<SasIoUnit0Phy> phys = o.phys.empty() && !o.numPhys ? DefaultPhys0(8, 6) : o.phys;
  Bytes b = NewPage(o.header, 16 + 20 * phys.size());
  Writer w(b);
  w.Put8(12, o.numPhys.value_or(static_cast<uint8_t>(phys.size())));
  for (size_t i = 0; i < phys.size(); ++i) {
    const SasIoUnit0Phy& p = phys[i];
    // Entries are 20 bytes each and start at 16, so the second begins at 36.
    size_t at = 16 + 20 * i;
    w.Put8(at + 0, p.port);
    w.Put8(at + 1, p.portFlags);
    w.Put8(at + 2, p.phyFlags);
    w.Put8(at + 3, p.negotiatedLinkRate);
    w.Put32(at + 4, p.controllerPhyDeviceInfo);
    w.Put16(at + 8, p.attachedDevHandle);
    w.Put16(at + 10, p.controllerDevHandle);
    w.Put32(at + 12, p.discoveryStatus);
  }
  return b;
}

Bytes BuildSasIoUnitPage1(const SasIoUnitPage1Options& o) {
  // Same rule as for page 0: setting numPhys, even to 0, turns the default phys off.
  std::vector<SasIoUnit1Phy> phys = o.phys.empty() && !o.numPhys ? DefaultPhys1(8) : o.phys;
  // A fixed part of 20 bytes and 12 for each phy: the default 8 phys make 116 bytes.
  Bytes b = NewPage(o.header, 20 + 12 * phys.size());
  Writer w(b);
  w.Put16(8, o.controlFlags);
  w.Put16(10, o.narrowMaxQueueDepth);
  w.Put16(12, o.additionalControlFlags);
  w.Put16(14, o.wideMaxQueueDepth);
  w.Put8(16, o.numPhys.value_or(static_cast<uint8_t>(phys.size())));
  w.Put8(17, o.sataMaxQDepth);
  w.Put8(18, o.reportDeviceMissingDelay);
  w.Put8(19, o.ioDeviceMissingDelay);
  for (size_t i = 0; i < phys.size(); ++i) {
    const SasIoUnit1Phy& p = phys[i];
    size_t at = 20 + 12 * i;
    w.Put8(at + 0, p.port);
    w.Put8(at + 1, p.portFlags);
    w.Put8(at + 2, p.phyFlags);
    w.Put8(at + 3, p.maxMinLinkRate);
    w.Put32(at + 4, p.controllerPhyDeviceInfo);
    w.Put16(at + 8, p.maxTargetPortConnectTime);
  }
  return b;
}

// The network settings both Ethernet pages carry at the same offsets.
template <typename EthOptions>
void PutEthSettings(Writer& w, const EthOptions& o) {
  // Each address takes 16 bytes, so the five run from 28 to 107. Bytes 108 to 123 are not written
  // here, because only page 0 has a field there; the host name then ends at 156, the page size.
  w.Put8(16, o.mediaState);
  PutMac(w, 20, o.macAddress);
  PutIp(w, 28, o.ipAddress);
  PutIp(w, 44, o.subnetMask);
  PutIp(w, 60, o.gateway);
  PutIp(w, 76, o.dns1);
  PutIp(w, 92, o.dns2);
  w.PutText(124, o.hostName, 32);
}

Bytes BuildEthPage0(const EthPage0Options& o) {
  Bytes b = NewPage(o.header, 156);
  Writer w(b);
  w.Put8(8, o.numInterfaces);
  w.Put32(12, o.status);
  PutEthSettings(w, o);
  // Fills the gap that PutEthSettings leaves between the second DNS address and the host name.
  PutIp(w, 108, o.dhcp);
  return b;
}

Bytes BuildEthPage1(const EthPage1Options& o) {
  Bytes b = NewPage(o.header, 156);
  Writer w(b);
  w.Put32(12, o.flags);
  PutEthSettings(w, o);
  return b;
}

// These are exactly the names that DefaultPage handles; a new page has to be added in both places.
const char* const kPageNames[12] = {"man0",       "man1",       "man2",    "man5",
                                    "iounit0",    "iounit1",    "iounit7", "bios3",
                                    "sasiounit0", "sasiounit1", "eth0",    "eth1"};

// An unknown name returns an empty buffer and throws nothing, so a caller can tell by the size.
Bytes DefaultPage(const std::string& name, const AdapterIdentity& a) {
  if (name == "man0") {
    ManPage0Options o;
    o.chipName = "SAS2 IOC";
    char rev[8];
    // The fallback text is the revision as two hex digits, which stays for a chip that is not in
    // the table or a revision without a name.
    std::snprintf(rev, sizeof rev, "%02X", a.revision);
    o.chipRevision = rev;
    for (const ChipRow& c : kChips) {
      if (c.deviceId != a.deviceId) continue;
      o.chipName = c.name;
      // The range test has to come before the lookup, since the row has seven slots. Device 0x0072
      // with revision 3 becomes "B2"; revision 4 finds a null slot and keeps "04".
      if (a.revision < 7 && c.revisions[a.revision] != nullptr)
        o.chipRevision = c.revisions[a.revision];
    }
    return BuildManPage0(o);
  }
  if (name == "man1") return BuildManPage1();
  if (name == "man2") {
    ManPage2Options o;
    o.deviceId = a.deviceId;
    o.revision = a.revision;
    return BuildManPage2(o);
  }
  if (name == "man5") {
    ManPage5Options o;
    o.numPhys = a.numPhys;
    o.sasAddress = a.sasAddress;
    return BuildManPage5(o);
  }
  if (name == "iounit0") {
    IoUnitPage0Options o;
    // Flipping a fixed set of bits gives a value that always differs from the SAS address, yet is
    // the same on every run.
    o.uniqueValue = a.sasAddress ^ 0x00FF00FF00FF00FFull;
    o.nvdataVersionDefault = o.nvdataVersionPersistent = a.nvdataVersion;
    return BuildIoUnitPage0(o);
  }
  if (name == "iounit1") return BuildIoUnitPage1();
  if (name == "iounit7") return BuildIoUnitPage7();
  if (name == "bios3") {
    BiosPage3Options o;
    o.biosVersion = a.biosVersion;
    return BuildBiosPage3(o);
  }
  if (name == "sasiounit0") {
    SasIoUnitPage0Options o;
    o.phys = DefaultPhys0(a.numPhys, a.linkedPhys);
    // Set even though it equals the number of phys: for an adapter with 0 phys the list is empty,
    // and without a count the builder would put in its own 8.
    o.numPhys = a.numPhys;
    return BuildSasIoUnitPage0(o);
  }
  if (name == "sasiounit1") {
    SasIoUnitPage1Options o;
    o.phys = DefaultPhys1(a.numPhys);
    // As for page 0, this keeps an adapter without phys from getting the builder's default ones.
    o.numPhys = a.numPhys;
    return BuildSasIoUnitPage1(o);
  }
  if (name == "eth0") return BuildEthPage0();
  if (name == "eth1") return BuildEthPage1();
  return {};
}

}  // namespace testkit
