// SPDX-License-Identifier: Apache-2.0
// Firmware image format checks on images built by testkit: word checksum, device families, the
// extended image chain walk (selector, offsets, bounds, loops), the supported-devices check with
// its messages, and the vendor/product/personality match against the firmware in flash.
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "firmware_fixture.h"

namespace {

using testkit::Bytes;
using testkit::FirmwareOptions;

// Describes an image for device 0x0072, revision 3. It is returned by value, so a test can edit
// its options without touching those of another test.
FirmwareOptions Default() {
  return testkit::DefaultFirmwareOptions(0x0072, 3);
}

// A small image (a 4 KiB main part) whose chain is exactly the given types, each 0x100 bytes.
FirmwareOptions SmallChain(std::initializer_list<uint8_t> types) {
  // The default chain is cleared before the new types go in, in the order given. A type may
  // repeat, as the NVDATA tests need. No offsets are set here; a test that depends on exact
  // positions sets them itself.
  FirmwareOptions o = Default();
  o.mainSize = 0x1000;
  o.chain.clear();
  for (uint8_t t : types) o.chain.push_back(testkit::FillerExt(t, 0x100));
  return o;
}

// ---- uploaded copies -----------------------------------------------------------------------

// A copy of the firmware region is read for its version and product words only when it holds
// the whole main header; shorter ones (an erased region, a short size query) hold no version.
TEST(FirmwareCopy, HoldsTheWholeMainHeaderOrNothing) {
  const Bytes image = testkit::BuildFirmware(Default());
  const struct {
    U32 length;
    BOOLEAN holds;
  } cases[] = {
      {0, FALSE}, {20, FALSE}, {255, FALSE}, {256, TRUE}, {static_cast<U32>(image.size()), TRUE}};
  // The boundary lies between 255 and 256 bytes: one byte short of the header counts as no header,
  // while exactly 256 is enough even with nothing after it.
  for (const auto& c : cases)
    EXPECT_EQ(HoldsFirmwareHeader(image.data(), c.length), c.holds) << c.length;
}

// ---- word checksum -------------------------------------------------------------------------

struct ChecksumCase {
  const char* name;
  Bytes bytes;
  U32 sum;
};

TEST(FirmwareChecksum, SumsLittleEndianWordsAndZeroCompletesTheLastOne) {
  // Bytes are read with the lowest first, so 01 02 03 04 gives 0x04030201. The wrap case adds
  // 0xFFFFFFFF and 2, which is 0x100000001 and keeps only 1. A short last word is filled with zero
  // bytes at the top: 1 plus a lone 05 gives 6, and 10 20 30 reads as 0x00302010.
  const ChecksumCase cases[] = {
      {"empty", {}, 0},
      {"one word", {0x01, 0x02, 0x03, 0x04}, 0x04030201},
      {"wraps modulo 2^32", {0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x00, 0x00, 0x00}, 1},
      {"one trailing byte", {0x01, 0x00, 0x00, 0x00, 0x05}, 6},
      {"three trailing bytes", {0x10, 0x20, 0x30}, 0x00302010},
  };
  for (const ChecksumCase& c : cases) {
    // The buffer is exactly the file: a read past it is caught by the sanitizer build.
    Bytes exact(c.bytes);
    // For the empty case data() may be null, so a length of 0 must give 0 without a read through
    // the pointer.
    EXPECT_EQ(FirmwareChecksum(exact.data(), static_cast<U32>(exact.size())), c.sum) << c.name;
  }
}

TEST(FirmwareChecksum, BalancedImagesSumToZeroAtAnySize) {
  // Four consecutive tail lengths take the file through the remainders modulo 4, so the last word
  // is whole in one run and cut short in the others.
  for (uint32_t tail : {0u, 1u, 2u, 3u}) {
    FirmwareOptions o = Default();
    o.tailBytes = tail;
    const Bytes image = testkit::BuildFirmware(o);
    EXPECT_EQ(FirmwareChecksum(image.data(), static_cast<U32>(image.size())), 0u)
        << "tail " << tail;
    // The builder is asked for an image that sums to a chosen value instead of zero. Without this
    // half, a checksum function that returned 0 for any input would pass the test.
    o.checksumResult = 0x00C0FFEE;
    const Bytes off = testkit::BuildFirmware(o);
    EXPECT_EQ(FirmwareChecksum(off.data(), static_cast<U32>(off.size())), 0x00C0FFEEu)
        << "tail " << tail;
  }
}

// ---- device families -----------------------------------------------------------------------

struct FamilyCase {
  // The image id comes first and the adapter id second. Membership must work in both directions,
  // which is why the table holds 0x0064 with 0x0065 both ways round.
  U16 image;
  U16 adapter;
  bool match;
};

TEST(DeviceIdMatch, FollowsTheThreeFamiliesAndEqualityElsewhere) {
  // The matching pairs come from three groups: 0x64 and 0x65; 0x6E with ids from 0x80 to 0x87; and
  // 0x74, 0x76 and 0x77. The false cases probe the edges: 0x88 and 0x6F lie just outside the
  // second group, and 0x75 is not in the third although its neighbours are. Outside the groups
  // only equal ids match, so 0x72 matches itself but not 0x70.
  const FamilyCase cases[] = {
      {0x0064, 0x0065, true},  {0x0065, 0x0064, true},  {0x0064, 0x0064, true},
      {0x0086, 0x0080, true},  {0x0080, 0x0087, true},  {0x006E, 0x0085, true},
      {0x0083, 0x006E, true},  {0x0074, 0x0077, true},  {0x0077, 0x0076, true},
      {0x0076, 0x0074, true},  {0x0072, 0x0072, true},  {0x0072, 0x0070, false},
      {0x0064, 0x0080, false}, {0x0080, 0x0064, false}, {0x0088, 0x0080, false},
      {0x006F, 0x006E, false}, {0x0075, 0x0074, false}, {0x0074, 0x0075, false},
      {0x0080, 0x0072, false}, {0x0000, 0x0000, true},
  };
  for (const FamilyCase& c : cases) {
    EXPECT_EQ(DeviceIdMatch(c.image, c.adapter), c.match ? TRUE : FALSE)
        << std::hex << "image 0x" << c.image << " adapter 0x" << c.adapter;
  }
}

// ---- extended image chain ------------------------------------------------------------------

// Offset of the extended header the walk finds, or -1 for "not found".
long FindOffset(const Bytes& image, U8 type, U32* size = nullptr) {
  // The lookup hands back a pointer into the image, which is turned into an offset so that it can
  // be compared with the layout. For NVDATA the result also depends on the global
  // gNVDATAImageNumber, which must be set before the call when an index is wanted.
  const U8* ext = nullptr;
  if (!GetFirmwareExtendedImage(image.data(), static_cast<U32>(image.size()), &ext, size, type))
    return -1;
  return ext - image.data();
}

// Offset of the n-th chain header of a given type as the builder laid it out.
long BuiltOffset(const Bytes& image, uint8_t type, int nth) {
  // This is a second, independent walk to compare the library with. The first offset is read at
  // byte 48 of the main header and the next one at byte 12 of each extended header, and 0 ends the
  // chain. It keeps no record of visited headers, so call it only on a chain that ends.
  U32 offset = 0;
  std::memcpy(&offset, image.data() + 48, 4);
  while (offset != 0 && offset + 64 <= image.size()) {
    // The count drops only on a header of the wanted type. With nth = 1 the first match lowers it
    // to 0 and the second match is returned.
    if (image[offset] == type && nth-- == 0) return offset;
    std::memcpy(&offset, image.data() + offset + 12, 4);
  }
  // Differs from the -1 of FindOffset on purpose for comparisons: if both walks failed to find a
  // type, the two results would still be unequal and the test would fail.
  return -2;
}

class ExtendedImageWalk : public FirmwareTest {};

TEST_F(ExtendedImageWalk, FindsEveryTypeOfTheDefaultChainWithItsSize) {
  const Bytes image = testkit::DefaultFirmware();
  for (uint8_t type : {testkit::kExtSupportedDevices, testkit::kExtInitialization,
                       testkit::kExtBootLoader, testkit::kExtNvdata, uint8_t{0x81}}) {
    U32 size = 0;
    const long at = FindOffset(image, type, &size);
    // This must stop the test on a mismatch, because the copy below uses the offset to read from
    // the buffer, and a negative one would point before its start.
    ASSERT_EQ(at, BuiltOffset(image, type, 0)) << int(type);
    U32 field = 0;
    // The size field sits at byte 8 of the extended header. The walk must return it unchanged when
    // the image fits in the file.
    std::memcpy(&field, image.data() + at + 8, 4);
    EXPECT_EQ(size, field) << int(type);
  }
  EXPECT_EQ(FindOffset(image, testkit::kExtAltan), -1);
}

TEST_F(ExtendedImageWalk, SelectorPicksTheIndexedNvdataImageOnly) {
  // The boot loader stands between the two NVDATA images, so the index has to count NVDATA images
  // and not chain positions: index 1 is the third header.
  FirmwareOptions o =
      SmallChain({testkit::kExtNvdata, testkit::kExtBootLoader, testkit::kExtNvdata});
  const Bytes image = testkit::BuildFirmware(o);
  const long first = BuiltOffset(image, testkit::kExtNvdata, 0);
  const long second = BuiltOffset(image, testkit::kExtNvdata, 1);
  // VALID_NVDATA_QUERY is the flag that makes the low bits an index, counted from 0. With two
  // images, index 2 finds nothing. The last case shows that the index applies to NVDATA only: the
  // single boot loader is found although index 1 is set.
  struct {
    U32 selector;
    U8 type;
    long expected;
  } cases[] = {
      {0, testkit::kExtNvdata, first},
      {5, testkit::kExtNvdata, first},  // index bits without the query flag are not looked at
      {VALID_NVDATA_QUERY + 0, testkit::kExtNvdata, first},
      {VALID_NVDATA_QUERY + 1, testkit::kExtNvdata, second},
      {VALID_NVDATA_QUERY + 2, testkit::kExtNvdata, -1},
      {VALID_NVDATA_QUERY + 1, testkit::kExtBootLoader,
       BuiltOffset(image, testkit::kExtBootLoader, 0)},
  };
  for (const auto& c : cases) {
    // The selector is a global that keeps its value between calls, so it is set again for each
    // case before the lookup.
    gNVDATAImageNumber = c.selector;
    EXPECT_EQ(FindOffset(image, c.type), c.expected)
        << std::hex << c.selector << " type " << int(c.type);
  }
}

TEST_F(ExtendedImageWalk, NextOffsetsCountFromTheStartOfTheFile) {
  FirmwareOptions o = SmallChain({testkit::kExtInitialization, testkit::kExtBootLoader});
  // The gap between the headers makes the two readings of an offset differ. Counted from the file
  // start, the second header is at 0x50000; counted from the first header, the walk would look at
  // 0x90000.
  o.chain[0].offset = 0x40000;
  o.chain[1].offset = 0x50000;
  const Bytes image = testkit::BuildFirmware(o);
  EXPECT_EQ(FindOffset(image, testkit::kExtBootLoader), 0x50000);
}

TEST_F(ExtendedImageWalk, BadChainsAreNotFoundAndNeverReadPastTheBuffer) {
  struct Case {
    const char* name;
    // A case breaks the image in one of two ways: change edits the options before the build, and
    // patch edits the finished bytes when the value depends on the final file size. The one not
    // used is null and is skipped.
    std::function<void(FirmwareOptions&)> change;
    std::function<void(Bytes&)> patch;
  } cases[] = {
      {"signature with a low bit set", [](FirmwareOptions& o) { o.signature = 0xEA000001; },
       nullptr},
      {"signature0", [](FirmwareOptions& o) { o.signature0 ^= 1; }, nullptr},
      {"signature1", [](FirmwareOptions& o) { o.signature1 ^= 0x80000000; }, nullptr},
      {"signature2", [](FirmwareOptions& o) { o.signature2 = 0; }, nullptr},
      {"no chain", [](FirmwareOptions& o) { o.firstExtOffset = 0; }, nullptr},
      {"first header past the end", [](FirmwareOptions& o) { o.firstExtOffset = 0x7FFFFFF0; },
       nullptr},
      {"next header past the end", [](FirmwareOptions& o) { o.chain[0].nextOffset = 0xFFFFFFFF; },
       nullptr},
      {"header straddles the end", nullptr,
       [](Bytes& b) {
         // The start of this header is inside the file but its end is not, so a check of the start
         // offset alone would let the walk read past the buffer.
         const U32 at = static_cast<U32>(b.size() - 32);  // a 64-byte header needs 32 more bytes
         std::memcpy(b.data() + BuiltOffset(b, testkit::kExtInitialization, 0) + 12, &at, 4);
       }},
      {"loop back to the first header", [](FirmwareOptions& o) { o.chain[1].nextOffset = 0x1000; },
       nullptr},
      {"header pointing at itself", [](FirmwareOptions& o) { o.chain[0].nextOffset = 0x1000; },
       nullptr},
  };
  for (const Case& c : cases) {
    FirmwareOptions o = SmallChain({testkit::kExtInitialization, testkit::kExtBootLoader});
    // The headers lie at 0x1000, 0x1100 and 0x1200, the first one right after the 0x1000-byte main
    // part. Every fault comes before the flash layout header: in the first loop case the second
    // header leads back to 0x1000, so 0x1200 is never reached.
    o.chain.push_back(testkit::FillerExt(testkit::kExtFlashLayout, 0x100));
    if (c.change) c.change(o);
    Bytes image = testkit::BuildFirmware(o);
    if (c.patch) c.patch(image);
    // Asks for a type the chain does not hold (loops) or holds beyond the break.
    EXPECT_EQ(FindOffset(image, testkit::kExtSupportedDevices), -1) << c.name;
    EXPECT_EQ(FindOffset(image, testkit::kExtFlashLayout), -1) << c.name;
  }
}

// The NVDATA checks step through a file's NVDATA images with one resumed walk; it must give the
// very images (and sizes) the selector gives index by index, on sound, looping and broken chains.
TEST_F(ExtendedImageWalk, ResumedWalkGivesWhatTheSelectorGivesIndexByIndex) {
  const struct {
    const char* name;
    std::function<void(FirmwareOptions&)> change;
  } cases[] = {
      {"sound chain", nullptr},
      {"loop back to the first header", [](FirmwareOptions& o) { o.chain[3].nextOffset = 0x1000; }},
      {"NVDATA header pointing at itself",
       [](FirmwareOptions& o) { o.chain[2].nextOffset = o.chain[2].offset; }},
      {"next header past the end", [](FirmwareOptions& o) { o.chain[1].nextOffset = 0xFFFFFFF0; }},
      {"bad signature", [](FirmwareOptions& o) { o.signature0 = 0; }},
  };
  for (const auto& c : cases) {
    FirmwareOptions o = SmallChain(
        {testkit::kExtNvdata, testkit::kExtBootLoader, testkit::kExtNvdata, testkit::kExtNvdata});
    // Offsets are fixed here, before the change runs, because the cases use them: the headers sit
    // at 0x1000, 0x1100, 0x1200 and 0x1300, and the self-pointing case copies 0x1200 from
    // chain[2].offset into its next offset.
    for (U32 i = 0; i < o.chain.size(); ++i) o.chain[i].offset = 0x1000 + 0x100 * i;
    if (c.change) c.change(o);
    const Bytes image = testkit::BuildFirmware(o);
    const U32 size = static_cast<U32>(image.size());
    // Pairs of file offset and size, in the order found. The test does not state how many images a
    // broken chain yields, only that both ways of walking agree.
    std::vector<std::pair<long, U32>> walked, selected;
    MEMORY_BYTES bytes(image.data(), size);
    EXT_IMAGE_WALK walk;
    U32 at = 0;
    U32 extSize = 0;
    if (StartExtImageWalk(bytes, &walk)) {
      while (NextExtImage(&walk, testkit::kExtNvdata, &at, &extSize))
        walked.emplace_back(at, extSize);
    }
    const U8* ext = nullptr;
    // Asks for index 0, 1, 2 and so on until the lookup fails. The bound is the number of headers
    // that could lie side by side in the file, so the loop ends even if a looping chain made the
    // lookup succeed for every index.
    for (U32 k = 0; k <= size / testkit::kExtHeaderSize; ++k) {
      gNVDATAImageNumber = VALID_NVDATA_QUERY + k;
      if (!GetFirmwareExtendedImage(image.data(), size, &ext, &extSize, testkit::kExtNvdata)) break;
      selected.emplace_back(ext - image.data(), extSize);
    }
    EXPECT_EQ(walked, selected) << c.name;
    // An ended walk must keep answering FALSE. This also runs for the bad signature, where the
    // start may fail, so StartExtImageWalk has to leave the walk in an ended state even then.
    EXPECT_EQ(NextExtImage(&walk, testkit::kExtNvdata, &at, &extSize), FALSE)
        << c.name << ": stays ended";
  }
}

TEST_F(ExtendedImageWalk, SizeIsCutToTheBytesLeftInTheBuffer) {
  FirmwareOptions o = SmallChain({testkit::kExtInitialization, testkit::kExtBootLoader});
  // The header claims far more bytes than the file holds. The image is still found, but the size
  // returned must run only from its header to the end of the file, so callers can use it as a read
  // limit.
  o.chain[1].imageSize = 0x7FFFFFFF;
  const Bytes image = testkit::BuildFirmware(o);
  U32 size = 0;
  const long at = FindOffset(image, testkit::kExtBootLoader, &size);
  // A result of -1 cast to size_t would wrap in the subtraction below and give a misleading size,
  // so the test stops here first.
  ASSERT_GT(at, 0);
  EXPECT_EQ(size, image.size() - static_cast<size_t>(at));
}

TEST_F(ExtendedImageWalk, ImageShorterThanItsHeaderHasNoChain) {
  Bytes image = testkit::DefaultFirmware();
  // One byte less than the 256-byte main header, which is enough for the walk to refuse the file
  // although the chain offset at byte 48 is still present.
  image.resize(0xFF);
  EXPECT_EQ(FindOffset(image, testkit::kExtSupportedDevices), -1);
  // The version and product readers need only their own field, not the whole header. The version
  // is readable once 0x18 bytes are there and the product id once 0x24 are; one byte less gives 0,
  // which stands for no value.
  EXPECT_EQ(GetFWVersion(image.data(), 0x17), 0u);
  EXPECT_EQ(GetFWVersion(image.data(), 0x18), testkit::MakeVersion(11, 0, 0, 0));
  EXPECT_EQ(GetProdId(image.data(), 0x23), 0u);
  EXPECT_EQ(GetProdId(image.data(), 0x24), testkit::kProductIdIt);
}

// ---- supported devices ---------------------------------------------------------------------

testkit::SupportedDevice Entry(uint16_t device, uint8_t low, uint8_t high) {
  // Both revision bounds are inclusive: Entry(0x0072, 3, 3) accepts revision 3 alone. Fields not
  // set here keep the defaults of SupportedDevice.
  testkit::SupportedDevice d;
  d.deviceId = device;
  d.lowRev = low;
  d.highRev = high;
  return d;
}

struct DevicesCase {
  const char* name;
  U16 adapterDevice;
  U8 adapterRev;
  // Applied to a fresh default image, whose supported-devices table comes first in the chain; the
  // cases that erase the first chain element rely on that order.
  std::function<void(FirmwareOptions&)> change;
  bool ok;
  const char* output;
};

class SupportedDevices : public FirmwareTest {};

TEST_F(SupportedDevices, AcceptsOrExplainsTheRefusal) {
  auto devices = [](std::vector<testkit::SupportedDevice> list) {
    // The list is captured by copy because the returned function runs later, in the loop, when the
    // parameter is gone.
    return [list](FirmwareOptions& o) { o.Ext(testkit::kExtSupportedDevices).devices = list; };
  };
  // The device is checked first, by family, and a refusal lists the ids of the table. Only then is
  // the revision checked, and that refusal lists only ranges of matching entries, without repeats:
  // of 0-2, 7-9 for device 0x0050, 4-5 and 0-2 again, the text shows 0-2 and 4-5. Ids and
  // revisions are printed in hexadecimal.
  const DevicesCase cases[] = {
      {"same family", 0x0080, 3, devices({Entry(0x0086, 0, 0xFF)}), true, ""},
      {"revision matched by a later entry", 0x0072, 3,
       devices({Entry(0x0072, 0, 2), Entry(0x0072, 3, 3)}), true, ""},
      {"other device", 0x0070, 3, devices({Entry(0x0072, 0, 0xFF), Entry(0x0064, 1, 2)}), false,
       "\t\tERROR: Firmware image does not support Target Adapter Device ID (0x70)\n"
       "\t\t       Firmware image Supported Family of Device ID's : 0x72 0x64 \n\n"},
      {"no entries", 0x0072, 3, devices({}), false,
       "\t\tERROR: Firmware image does not support Target Adapter Device ID (0x72)\n"
       "\t\t       Firmware image Supported Family of Device ID's : \n\n"},
      {"revision outside every range", 0x0072, 3,
       devices(
           {Entry(0x0072, 0, 2), Entry(0x0050, 7, 9), Entry(0x0072, 4, 5), Entry(0x0072, 0, 2)}),
       false,
       "\t\tERROR: Firmware image does not support Target Adapter Chip Revision (3)\n"
       "\t\t       Firmware image Supported Range of Revision ID's :0 - 2  4 - 5  \n\n"},
      {"revision in hexadecimal", 0x0080, 0x1A, devices({Entry(0x0087, 0x10, 0x19)}), false,
       "\t\tERROR: Firmware image does not support Target Adapter Chip Revision (1a)\n"
       "\t\t       Firmware image Supported Range of Revision ID's :10 - 19  \n\n"},
      {"no supported-devices image", 0x0072, 3,
       [](FirmwareOptions& o) { o.chain.erase(o.chain.begin()); }, false,
       "\t\tERROR: Failed to find Supported Devices Extended Image \n\n"},
      {"entries running past the end of the file", 0x0072, 3,
       [](FirmwareOptions& o) {
         // The table is copied before it is erased, then put back as the last image, so that
         // nothing follows it in the chain. Its count of 255 now claims more entries than the file
         // holds, and the check must treat the table as missing instead of reading on.
         testkit::ExtImage table = o.Ext(testkit::kExtSupportedDevices);
         table.numberOfDevices = 255;
         o.chain.erase(o.chain.begin());
         o.chain.push_back(table);
       },
       false, "\t\tERROR: Failed to find Supported Devices Extended Image \n\n"},
  };
  for (const DevicesCase& c : cases) {
    SetAdapter(c.adapterDevice, c.adapterRev);
    FirmwareOptions o = Default();
    c.change(o);
    const Bytes image = testkit::BuildFirmware(o);
    EXPECT_EQ(DoesImageMatchController(Data(image), Size(image)), c.ok ? TRUE : FALSE) << c.name;
    // Compared once per case, also when the text is empty. The call must return only what was
    // printed since the one before, or messages of earlier cases would show up here.
    EXPECT_EQ(NewOutput(), c.output) << c.name;
  }
}

// ---- vendor, product and personality -------------------------------------------------------

struct ProductCase {
  const char* name;
  // The order matters when adding rows: the file to be flashed first, then the firmware already in
  // flash, each as vendor and product.
  U16 fileVendor, fileProduct, flashVendor, flashProduct;
  bool ok;
  const char* output;
};

const char kMatchFailed[] = "\t\tERROR: Product ID and Vendor ID match FAILED.\n\n";
const char kItOverIr[] = "\t\tERROR: Cannot Flash IT Firmware over IR Firmware!\n\n";
// Also the expected text when a plain product, neither IT nor IR, would replace IT firmware.
const char kIrOverIt[] = "\t\tERROR: Cannot Flash IR Firmware over IT Firmware!\n\n";

class ProductMatch : public FirmwareTest {};

TEST_F(ProductMatch, VendorOrProductAndThePersonalityRule) {
  // The table keeps a pointer into this string, so it must be declared before the table and live
  // as long as the loop.
  const std::string both = std::string(kMatchFailed) + kItOverIr;
  // Two rules are checked. Vendor or product must be equal; one is enough. Then the personality:
  // in these rows 0x2213 is IT, 0x2713 is IR and 0x2013 is plain. IT and IR never replace each
  // other, plain may not replace IT, and both may replace plain. A flash product of 0 skips only
  // the second rule. Failing the first does not stop the second, so the last row expects both
  // messages in that order.
  const ProductCase cases[] = {
      {"same", 0x1000, 0x2213, 0x1000, 0x2213, true, ""},
      {"vendor differs, product equal", 0x1001, 0x2213, 0x1000, 0x2213, true, ""},
      {"vendor equal, product family differs", 0x1000, 0x2214, 0x1000, 0x2213, true, ""},
      {"both differ", 0x1001, 0x2214, 0x1000, 0x2213, false, kMatchFailed},
      {"IT over IR", 0x1000, 0x2213, 0x1000, 0x2713, false, kItOverIr},
      {"IR over IT", 0x1000, 0x2713, 0x1000, 0x2213, false, kIrOverIt},
      {"plain over IT", 0x1000, 0x2013, 0x1000, 0x2213, false, kIrOverIt},
      {"IR over plain", 0x1000, 0x2713, 0x1000, 0x2013, true, ""},
      {"IT over plain", 0x1000, 0x2213, 0x1000, 0x2013, true, ""},
      {"flash product 0 skips the personality", 0x1000, 0x2213, 0x1000, 0x0000, true, ""},
      {"flash product 0, vendor differs", 0x1001, 0x2213, 0x1000, 0x0000, false, kMatchFailed},
      {"both rules fail", 0x1001, 0x2213, 0x1000, 0x2713, false, both.c_str()},
  };
  for (const ProductCase& c : cases) {
    FirmwareOptions file = Default();
    file.vendorId = c.fileVendor;
    file.productId = c.fileProduct;
    FirmwareOptions flash = Default();
    flash.vendorId = c.flashVendor;
    flash.productId = c.flashProduct;
    const Bytes a = testkit::BuildFirmware(file);
    const Bytes b = testkit::BuildFirmware(flash);
    // The file comes first and the flash copy second. The personality rule is not symmetric, so
    // swapping them would turn IT over IR into IR over IT.
    EXPECT_EQ(CheckFirmwareProductMatch(Data(a), Size(a), Data(b), Size(b)), c.ok ? TRUE : FALSE)
        << c.name;
    EXPECT_EQ(NewOutput(), c.output) << c.name;
  }
}

TEST_F(ProductMatch, FlashCopyShorterThanAHeaderFails) {
  const Bytes file = testkit::DefaultFirmware();
  Bytes flash = testkit::DefaultFirmware();
  // Half of the 0x100-byte header. The product id, which ends at byte 0x24, is still there and
  // equal, yet the match must fail because the copy does not hold a whole header. No personality
  // message follows.
  flash.resize(0x80);
  EXPECT_FALSE(CheckFirmwareProductMatch(Data(file), Size(file), Data(flash), Size(flash)));
  EXPECT_EQ(NewOutput(), kMatchFailed);
}

}  // namespace
