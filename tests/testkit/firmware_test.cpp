// SPDX-License-Identifier: Apache-2.0
// Firmware image builder, held to the image format by the readers of testkit_readers.h: header
// fields and signatures, the word checksum, the extended chain walked from the start of the file,
// the supported-devices table and the NVDATA directory header and product block.
#include <gtest/gtest.h>

#include <set>

#include "testkit.h"
#include "testkit_readers.h"

namespace {

using namespace tkread;
using testkit::Bytes;

using tkread::operator<<;  // cases print as their name in failure messages

struct Identity {
  uint16_t device;
  uint8_t revision;
  uint16_t ssvid, ssid;
  std::set<uint32_t> family;  // device IDs the supported-devices table must list
};

class TkDefaultFirmware : public ::testing::TestWithParam<Identity> {};

TEST_P(TkDefaultFirmware, IsAValidItImageForTheAdapter) {
  const Identity& id = GetParam();
  Bytes fw = testkit::DefaultFirmware(id.device, id.revision, id.ssvid, id.ssid);

  EXPECT_GT(fw.size(), 900u * 1024);
  EXPECT_LT(fw.size(), 1100u * 1024);
  EXPECT_EQ(U32(fw, 0), 0xEA000000u);
  EXPECT_EQ(U32(fw, 4), 0x5AFAA55Au);
  EXPECT_EQ(U32(fw, 8), 0xA55AFAA5u);
  EXPECT_EQ(U32(fw, 12), 0x5AA55AFAu);
  EXPECT_EQ(FirmwareSum(fw), 0u);
  EXPECT_EQ(U16(fw, 34), 0x2213u);
  EXPECT_EQ(U16(fw, 34) & 0x0F00, 0x0200u);  // IT personality
  EXPECT_EQ(U32(fw, 100), 0x29232840u);
  EXPECT_EQ(Text(fw, 100, 4), "@(#)");

  // Every required extended image is in the chain, and each lies inside the file.
  std::set<uint8_t> types;
  for (const ExtHeader& h : Chain(fw)) {
    types.insert(h.type);
    EXPECT_LE(h.offset + h.imageSize, fw.size()) << "type " << int(h.type);
    EXPECT_GE(h.imageSize, 64u);
  }
  for (uint8_t t : {0x03, 0x04, 0x05, 0x07}) EXPECT_TRUE(types.count(t)) << "type " << int(t);
  ASSERT_FALSE(Chain(fw).empty());
  EXPECT_EQ(Chain(fw).back().next, 0u);

  // Supported devices: the adapter's family, with a revision range holding its revision.
  auto sd = OfType(fw, 0x07);
  ASSERT_EQ(sd.size(), 1u);
  size_t table = sd[0].offset + 64;
  uint32_t n = U8(fw, table + 2);
  EXPECT_EQ(sd[0].imageSize, 64 + 8 + 16 * n);
  std::set<uint32_t> listed;
  bool revisionFits = false;
  for (uint32_t i = 0; i < n; ++i) {
    size_t e = table + 8 + 16 * i;
    listed.insert(U16(fw, e));
    if (U16(fw, e) == id.device && U8(fw, e + 8) <= id.revision && id.revision <= U8(fw, e + 9))
      revisionFits = true;
  }
  EXPECT_EQ(listed, id.family);
  EXPECT_TRUE(revisionFits);

  // NVDATA: directory header, product block at ProductIdOffset * 4, fitting the adapter.
  auto nv = OfType(fw, 0x03);
  ASSERT_EQ(nv.size(), 1u);
  size_t dir = nv[0].offset + 64;
  EXPECT_EQ(U32(fw, dir), 0x566F726Cu);
  EXPECT_EQ(U32(fw, dir + 8), U32(fw, 24)) << "directory version equals the header's NVDATAVersion";
  size_t prod = dir + 4 * U16(fw, dir + 28);
  EXPECT_EQ(U32(fw, prod), 0x51756962u);
  EXPECT_EQ(U16(fw, prod + 42), id.device);
  EXPECT_EQ(U16(fw, prod + 44), id.ssvid);
  EXPECT_EQ(U16(fw, prod + 46), id.ssid);
  EXPECT_EQ(U8(fw, prod + 48), id.revision);
  EXPECT_EQ(U8(fw, prod + 50), 0u);
}

std::set<uint32_t> Range(uint32_t lo, uint32_t hi, std::set<uint32_t> plus = {}) {
  for (uint32_t d = lo; d <= hi; ++d) plus.insert(d);
  return plus;
}

INSTANTIATE_TEST_SUITE_P(
    Adapters, TkDefaultFirmware,
    ::testing::Values(Identity{0x0072, 3, 0x1000, 0x3020, {0x0072}},
                      Identity{0x0087, 5, 0x1000, 0x3050, Range(0x0080, 0x0087, {0x006E})},
                      Identity{0x0072, 3, 0x1590, 0x3229, {0x0072}},
                      Identity{0x0064, 1, 0x1000, 0x3010, {0x0064, 0x0065}},
                      Identity{0x0077, 2, 0x1000, 0x3040, {0x0074, 0x0076, 0x0077}}));

// The checksum: balanced or deliberately off, also when the size is not a multiple of four.
struct SumCase {
  const char* name;
  uint32_t tailBytes;
  bool balance;
  uint32_t result;
};

class TkFirmwareChecksum : public ::testing::TestWithParam<SumCase> {};

TEST_P(TkFirmwareChecksum, WordSumComesOutAsAsked) {
  const SumCase& c = GetParam();
  testkit::FirmwareOptions o = testkit::DefaultFirmwareOptions();
  o.mainSize = 0x1000;
  o.tailBytes = c.tailBytes;
  o.balanceChecksum = c.balance;
  o.checksumResult = c.result;
  Bytes fw = testkit::BuildFirmware(o);
  EXPECT_EQ(fw.size() % 4, c.tailBytes % 4);
  if (c.balance) {
    EXPECT_EQ(FirmwareSum(fw), c.result);
  } else {
    EXPECT_EQ(U32(fw, 52), 0u);
    EXPECT_NE(FirmwareSum(fw), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, TkFirmwareChecksum,
                         ::testing::Values(SumCase{"balanced", 0, true, 0},
                                           SumCase{"off", 0, true, 0x00001234},
                                           SumCase{"odd1", 1, true, 0}, SumCase{"odd2", 2, true, 0},
                                           SumCase{"odd3", 3, true, 0xFFFFFFFF},
                                           SumCase{"unbalanced", 0, false, 0}),
                         CaseName<SumCase>);

TEST(TkFirmwareChain, OffsetsAreFromTheStartOfTheFileInAnyPhysicalOrder) {
  testkit::FirmwareOptions o;
  o.mainSize = 0x1000;
  o.chain = {testkit::FillerExt(testkit::kExtBootLoader, 0x100),
             testkit::FillerExt(testkit::kExtInitialization, 0x80), testkit::NvdataExt({})};
  o.chain[0].offset = 0x40000;
  o.chain[1].offset = 0x50000;
  o.chain[2].offset = 0x20000;  // before the others in the file, last in the chain
  Bytes fw = testkit::BuildFirmware(o);
  auto chain = Chain(fw);
  ASSERT_EQ(chain.size(), 3u);
  EXPECT_EQ(U32(fw, 0x30), 0x40000u);
  EXPECT_EQ(chain[0].next, 0x50000u);
  EXPECT_EQ(chain[1].offset, 0x50000u);
  EXPECT_EQ(chain[1].type, 0x05);
  EXPECT_EQ(chain[2].offset, 0x20000u);
  EXPECT_EQ(chain[2].type, 0x03);
  EXPECT_EQ(chain[2].next, 0u);
  EXPECT_EQ(chain[1].imageSize, 64u + 0x80);
  EXPECT_EQ(FirmwareSum(fw), 0u);
}

TEST(TkFirmwareChain, HeaderLinksCanBeSetToAnything) {
  testkit::FirmwareOptions o = testkit::DefaultFirmwareOptions();
  o.mainSize = 0x1000;
  o.Ext(testkit::kExtInitialization).nextOffset = 0x7FFFFFF0;  // points past the end
  o.Ext(testkit::kExtBootLoader).imageSize = 0;
  Bytes fw = testkit::BuildFirmware(o);
  auto chain = Chain(fw);
  ASSERT_EQ(chain.size(), 2u);  // supported devices, initialization; the link then leaves the file
  EXPECT_EQ(chain[1].type, 0x05);
  EXPECT_EQ(chain[1].next, 0x7FFFFFF0u);

  o.firstExtOffset = 0;
  EXPECT_TRUE(Chain(testkit::BuildFirmware(o)).empty());

  // A loop: the last image leads back to the first.
  testkit::FirmwareOptions loop = testkit::DefaultFirmwareOptions();
  loop.mainSize = 0x1000;
  Bytes plain = testkit::BuildFirmware(loop);
  loop.chain.back().nextOffset = U32(plain, 0x30);
  EXPECT_EQ(Chain(testkit::BuildFirmware(loop)).size(), 64u);  // the reader's own bound stops it
}

TEST(TkFirmwareChain, SeveralNvdataImagesKeepTheirOwnFields) {
  testkit::FirmwareOptions o = testkit::DefaultFirmwareOptions();
  o.mainSize = 0x1000;
  testkit::NvdataOptions second;
  second.pciDeviceId = 0x0070;
  second.pciRevisionId = 1;
  second.maxPciRevisionId = 3;
  second.dirSignature = 0x12345678;
  o.chain.insert(o.chain.begin() + 1, testkit::FillerExt(testkit::kExtBootLoader, 0x40));
  o.chain.push_back(testkit::NvdataExt(second));
  Bytes fw = testkit::BuildFirmware(o);
  auto nv = OfType(fw, 0x03);
  ASSERT_EQ(nv.size(), 2u);
  EXPECT_EQ(&o.Ext(testkit::kExtNvdata, 1).nvdata.pciDeviceId, &o.chain.back().nvdata.pciDeviceId);
  size_t dir1 = nv[1].offset + 64;
  EXPECT_EQ(U32(fw, dir1), 0x12345678u);
  size_t prod1 = dir1 + 4 * U16(fw, dir1 + 28);
  EXPECT_EQ(U16(fw, prod1 + 42), 0x0070u);
  EXPECT_EQ(U8(fw, prod1 + 48), 1u);
  EXPECT_EQ(U8(fw, prod1 + 50), 3u);
  EXPECT_THROW(o.Ext(testkit::kExtNvdata, 2), std::out_of_range);
  EXPECT_THROW(o.Ext(testkit::kExtAltan), std::out_of_range);
}

// Changing one option changes its own bytes and the checksum word, nothing else: what a validation
// test needs to pin one fault on one field.
struct FieldCase {
  const char* name;
  void (*change)(testkit::FirmwareOptions&);
  int image;      // -1: main header; else index of the chain image
  size_t offset;  // offset of the field in the image (NVDATA: in the product block)
  size_t width;
  uint32_t value;
};

const FieldCase kFieldCases[] = {
    {"Signature", [](testkit::FirmwareOptions& o) { o.signature = 0xEA000001; }, -1, 0, 4,
     0xEA000001},
    {"Signature2", [](testkit::FirmwareOptions& o) { o.signature2 = 0; }, -1, 12, 4, 0},
    {"FWVersion", [](testkit::FirmwareOptions& o) { o.fwVersion = 0x0C000100; }, -1, 20, 4,
     0x0C000100},
    {"VendorID", [](testkit::FirmwareOptions& o) { o.vendorId = 0x1590; }, -1, 32, 2, 0x1590},
    {"ProductID", [](testkit::FirmwareOptions& o) { o.productId = 0x2713; }, -1, 34, 2, 0x2713},
    {"NumberOfDevices", [](testkit::FirmwareOptions& o) { o.Ext(0x07).numberOfDevices = 0; }, 0,
     64 + 2, 1, 0},
    {"LowPCIRev", [](testkit::FirmwareOptions& o) { o.Ext(0x07).devices[0].lowRev = 4; }, 0,
     64 + 8 + 8, 1, 4},
    {"PCIDeviceID", [](testkit::FirmwareOptions& o) { o.Ext(0x03).nvdata.pciDeviceId = 0x0070; }, 3,
     42, 2, 0x0070},
    {"PCIVendorID", [](testkit::FirmwareOptions& o) { o.Ext(0x03).nvdata.pciVendorId = 0xFFFF; }, 3,
     40, 2, 0xFFFF},
    {"PCISubsystemID",
     [](testkit::FirmwareOptions& o) { o.Ext(0x03).nvdata.pciSubsystemId = 0x3229; }, 3, 46, 2,
     0x3229},
    {"ProdIdSignature", [](testkit::FirmwareOptions& o) { o.Ext(0x03).nvdata.prodIdSignature = 0; },
     3, 0, 4, 0},
};

class TkFirmwareField : public ::testing::TestWithParam<FieldCase> {};

TEST_P(TkFirmwareField, ChangesOnlyItsOwnBytesAndTheChecksum) {
  const FieldCase& c = GetParam();
  testkit::FirmwareOptions base = testkit::DefaultFirmwareOptions();
  base.mainSize = 0x2000;
  testkit::FirmwareOptions changed = base;
  c.change(changed);
  Bytes a = testkit::BuildFirmware(base), b = testkit::BuildFirmware(changed);
  ASSERT_EQ(a.size(), b.size());
  size_t at = c.offset;
  if (c.image >= 0) {
    size_t ext = Chain(b).at(static_cast<size_t>(c.image)).offset;
    at += ext;
    if (c.image == 3) at = ext + 64 + 4 * U16(b, ext + 64 + 28) + c.offset;  // NVDATA product block
  }
  EXPECT_EQ(Le(b, at, c.width), c.value);
  for (size_t i = 0; i < a.size(); ++i) {
    bool field = i >= at && i < at + c.width, checksum = i >= 52 && i < 56;
    if (!field && !checksum) {
      ASSERT_EQ(a[i], b[i]) << "byte " << i;
    }
  }
  EXPECT_EQ(FirmwareSum(b), 0u);
}

INSTANTIATE_TEST_SUITE_P(Fields, TkFirmwareField, ::testing::ValuesIn(kFieldCases),
                         CaseName<FieldCase>);

TEST(TkNvdata, ProductBlockFollowsItsOffsetAndTextsArePadded) {
  testkit::NvdataOptions o;
  o.productIdOffset = 20;
  o.vendorId = "VANTIX-LONG-NAME";  // cut to 8
  o.productId = "HBA";              // blank-padded to 16
  o.dataSize = 0x100;
  Bytes nv = testkit::BuildNvdataContents(o);
  EXPECT_EQ(nv.size(), 80u + 64 + 0x100);
  EXPECT_EQ(U16(nv, 28), 20u);
  EXPECT_EQ(U32(nv, 80), 0x51756962u);
  EXPECT_EQ(Text(nv, 84, 8), "VANTIX-L");
  EXPECT_EQ(Text(nv, 92, 16), "HBA             ");
  EXPECT_EQ(U16(nv, 6), nv.size()) << "TotalBytes";
  EXPECT_EQ(U8(nv, 4), 0xF8u) << "State valid";
}

}  // namespace
