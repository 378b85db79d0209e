// SPDX-License-Identifier: Apache-2.0
// NVDATA rules on images built by testkit: which NVDATA image of a file fits the selected adapter
// (family, wildcard vendor, single revision and range, HP subsystem), the report of the rejected
// images, the downgrade rule with and without force, the flash copy's own checks, and the choice
// of the flash NVDATA image for the listings.
#include <functional>

#include "firmware_fixture.h"

namespace {

using testkit::Bytes;
using testkit::FirmwareOptions;
using testkit::NvdataOptions;

// The tests compare console text whole, so the tabs, blanks and line ends of these strings are
// part of what is checked. This line opens the output of each compatibility check, even one that
// then fails on the flash copy.
const char kChecking[] = "\t\tChecking for a compatible NVData image... \n\n";
const char kVerified[] = "\t\tNVDATA Device ID and Chip Revision match verified.\n";
const char kHpVerified[] = "\t\tNVDATA SubSystem Vendor and SubSystem Device ID match verified.\n";
// Closes the report of a file that has NVDATA images of which none fits. A file without an NVDATA
// image gets kNoneInFile alone instead.
const char kNoneCompatible[] = "\t\tERROR: No compatible NVDATA Image(s) found! \n\n";
const char kNoneInFile[] = "\t\tERROR: Failed to get valid NVDATA image from File! \n\n";
// Two images rejected for this reason still give one such line, while the device line is repeated
// for each image it rejects.
const char kProdSigFile[] =
    "\t\tERROR: Invalid NVDATA PROD_ID Signature in Firmware image from File \n\n";
const char kDirSigFile[] = "\t\tERROR: Invalid NVDATA Signature in Firmware image from File \n\n";
const char kCompatible[] = "\t\tNVDATA Versions Compatible.\n";

// The numbers are printed without leading zeros: DeviceLine(0x0072, 0x0070) gives "NVDATA:0x72
// Controller:0x70".
std::string DeviceLine(unsigned nvdata, unsigned controller) {
  char text[200];
  snprintf(text, sizeof text,
           "\t\tERROR: NVDATA Image does not match Controller Device ID! \n\t\t       Device ID - "
           "NVDATA:0x%x "
           "Controller:0x%x \n\n",
           nvdata, controller);
  return text;
}

// Expected for an image whose maximum revision is 0, so that its single revision must equal the
// controller's: an image for 2 on a chip of 3 prints 0x2 and 0x3.
std::string RevisionLine(unsigned nvdata, unsigned controller) {
  char text[200];
  snprintf(text, sizeof text,
           "\t\tERROR: NVDATA Image does not match Controller Chip Revision! \n\t\t       Chip "
           "Revision - "
           "NVDATA:0x%x Controller:0x%x \n\n",
           nvdata, controller);
  return text;
}

// Expected when the image names a maximum revision. Both ends of the range are accepted: 1 to 3
// takes chips 1 and 3, and prints this line for 0 and 4.
std::string RangeLine(unsigned low, unsigned high, unsigned controller) {
  char text[240];
  snprintf(text, sizeof text,
           "\t\tERROR: NVDATA Image does not match Controller Chip Revision! \n\t\t       NVDATA "
           "Chip Revision "
           "Range: 0x%x to 0x%x \n\t\t       Controller Chip Revision: 0x%x \n\n",
           low, high, controller);
  return text;
}

// In the expected output this follows the "verified" line, because device and revision have
// already matched when the subsystem is compared.
std::string SubsystemLine(unsigned nvdata, unsigned controller) {
  char text[240];
  snprintf(text, sizeof text,
           "\t\tERROR: NVDATA Image does not match Controller SubSystem ID! \n\t\t       NVDATA "
           "Subsystem ID: "
           "0x%x \n\t\t       Controller Subsystem ID: 0x%x \n\n",
           nvdata, controller);
  return text;
}

// NVDATA contents for one device and revision rule.
NvdataOptions Nv(uint16_t device, uint8_t rev, uint8_t maxRev = 0, uint16_t vendor = 0x1000) {
  // The arguments select the rule under test: maxRev 0 asks for exactly rev, a nonzero maxRev
  // makes rev the low end of a range, rev 0xFF fits any revision, and vendor 0xFFFF is the
  // wildcard vendor.
  NvdataOptions n;
  n.pciVendorId = vendor;
  n.pciDeviceId = device;
  n.pciRevisionId = rev;
  n.maxPciRevisionId = maxRev;
  return n;
}

// Works on its own copy of the options, so the caller's stay as they were. The version holds
// major, minor, unit and dev from the top byte down: 0x0B0100FF is shown as 0b.01.00.ff.
NvdataOptions Versioned(NvdataOptions n, uint32_t version) {
  n.nvdataVersion = version;
  return n;
}

// A firmware file whose NVDATA images are exactly these, in chain order after the other images.
Bytes FileWith(const std::vector<NvdataOptions>& images) {
  FirmwareOptions o = testkit::DefaultFirmwareOptions(0x0072, 3);
  std::vector<testkit::ExtImage> chain;
  for (const testkit::ExtImage& e : o.chain) {
    // The default chain may bring NVDATA images of its own. Dropping them makes the list passed in
    // the complete set, so an empty list really gives a file without one.
    if (e.type != testkit::kExtNvdata) chain.push_back(e);
  }
  // The order of the list becomes the chain order, which the tests of the first fitting image and
  // of the grouped report depend on.
  for (const NvdataOptions& n : images) chain.push_back(testkit::NvdataExt(n));
  o.chain = chain;
  return testkit::BuildFirmware(o);
}

// The flash copy: one fitting NVDATA image of that version.
Bytes FlashWith(uint32_t version) {
  return FileWith({Versioned(Nv(0x0072, 3), version)});
}

// The four values handed to SetAdapter, in the order of its arguments.
struct AdapterId {
  U16 device;
  U8 rev;
  U16 ssv;
  U16 ssid;
};

// Differs from kHp in the subsystem pair alone, so when the same image passes on one and fails on
// the other, the subsystem rule is the cause.
constexpr AdapterId kPlain{0x0072, 3, 0x1000, 0x3020};
constexpr AdapterId kHp{0x0072, 3, 0x1590, 0x3229};

// One row: the adapter, the NVDATA images in chain order, and the result and text the check must
// give when there is no flash copy.
struct FitCase {
  const char* name;
  AdapterId adapter;
  std::vector<NvdataOptions> images;
  bool ok;
  std::string output;  // after the "Checking" line
};

class NvdataCompatibility : public FirmwareTest {
 protected:
  // A null flash means that there is no flash copy, so no versions are compared. An erased flash
  // region is a different case, a real pointer with size 0, and has its own test below.
  BOOLEAN Check(const Bytes& file, const Bytes* flash) {
    gNVDATAImageNumber = VALID_NVDATA_QUERY + 7;  // whatever it was, the check starts from 0
    const BOOLEAN ok = CheckNVDATACompatibility(
        Data(file), Size(file), flash ? Data(*flash) : nullptr, flash ? Size(*flash) : 0);
    EXPECT_EQ(gNVDATAImageNumber, 0u) << "the selector is 0 after the check";
    return ok;
  }
};

TEST_F(NvdataCompatibility, PicksTheFirstFittingImageWithoutAFlashCopy) {
  // Matches the subsystem ID of kHp; hpWrong is one higher (0x3230 against 0x3229) and fits in all
  // other respects.
  NvdataOptions hpRight = Nv(0x0072, 3);
  hpRight.pciSubsystemId = 0x3229;
  NvdataOptions hpWrong = Nv(0x0072, 3);
  hpWrong.pciSubsystemId = 0x3230;
  // Device and revision fit kPlain, so nothing but the changed signature can reject this image.
  // The same holds for badDir.
  NvdataOptions badProd1 = Nv(0x0072, 3);
  badProd1.prodIdSignature = 0x51756963;
  NvdataOptions badProd2 = badProd1;
  NvdataOptions badDir = Nv(0x0072, 3);
  badDir.dirSignature = 0;
  const std::string v = kVerified;
  // The report follows the reason first and the chain second: product block signature, directory
  // signature, device, single revision, range. In the grouped row the range image is first in the
  // chain yet its line comes last, and 0x70 stays ahead of 0x64. A later image that fits drops the
  // lines of those rejected before it. Devices fit by family: chip 0x0087 takes an image for
  // 0x0080, but 0x0070 refuses one for 0x0072.
  const FitCase cases[] = {
      {"wildcard vendor and revision fit any device",
       {0x0050, 9, 0x1000, 0x0001},
       {Nv(0x0072, 0xFF, 0, 0xFFFF)},
       true,
       v},
      {"same family", {0x0087, 3, 0x1000, 0x3020}, {Nv(0x0080, 3)}, true, v},
      {"other device",
       {0x0070, 3, 0x1000, 0x3020},
       {Nv(0x0072, 3)},
       false,
       DeviceLine(0x72, 0x70) + kNoneCompatible},
      {"single revision equal", {0x0072, 2, 0x1000, 0x3020}, {Nv(0x0072, 2)}, true, v},
      {"single revision differs",
       kPlain,
       {Nv(0x0072, 2)},
       false,
       RevisionLine(2, 3) + kNoneCompatible},
      {"range low end", {0x0072, 1, 0x1000, 0x3020}, {Nv(0x0072, 1, 3)}, true, v},
      {"range high end", kPlain, {Nv(0x0072, 1, 3)}, true, v},
      {"above the range",
       {0x0072, 4, 0x1000, 0x3020},
       {Nv(0x0072, 1, 3)},
       false,
       RangeLine(1, 3, 4) + kNoneCompatible},
      {"below the range",
       {0x0072, 0, 0x1000, 0x3020},
       {Nv(0x0072, 1, 3)},
       false,
       RangeLine(1, 3, 0) + kNoneCompatible},
      {"wildcard revision with a wrong device",
       {0x0070, 3, 0x1000, 0x3020},
       {Nv(0x0072, 0xFF)},
       false,
       DeviceLine(0x72, 0x70) + kNoneCompatible},
      {"HP subsystem equal", kHp, {hpRight}, true, v + kHpVerified},
      {"HP subsystem differs",
       kHp,
       {hpWrong},
       false,
       v + SubsystemLine(0x3230, 0x3229) + kNoneCompatible},
      {"subsystem ignored off HP", kPlain, {hpWrong}, true, v},
      {"second fits after a rejected first", kPlain, {Nv(0x0070, 3), Nv(0x0072, 3)}, true, v},
      {"a product block signature reported once",
       kPlain,
       {badProd1, badProd2},
       false,
       std::string(kProdSigFile) + kNoneCompatible},
      {"report grouped by reason in chain order",
       kPlain,
       {Nv(0x0072, 1, 2), badDir, Nv(0x0070, 3), badProd1, Nv(0x0064, 3), Nv(0x0072, 5)},
       false,
       std::string(kProdSigFile) + kDirSigFile + DeviceLine(0x70, 0x72) + DeviceLine(0x64, 0x72) +
           RevisionLine(5, 3) + RangeLine(1, 2, 3) + kNoneCompatible},
      {"no NVDATA image at all", kPlain, {}, false, kNoneInFile},
  };
  for (const FitCase& c : cases) {
    // The selected adapter is shared state that outlives a row, so each row sets all four values
    // again.
    SetAdapter(c.adapter.device, c.adapter.rev, c.adapter.ssv, c.adapter.ssid);
    const Bytes file = FileWith(c.images);
    EXPECT_EQ(Check(file, nullptr), c.ok ? TRUE : FALSE) << c.name;
    EXPECT_EQ(NewOutput(), kChecking + c.output) << c.name;
  }
}

// One row: the versions of the flash copy and of the file, both carried by an image that fits, so
// that the version rule alone decides.
struct VersionCase {
  const char* name;
  uint32_t flash;
  uint32_t file;
  bool force;
  bool ok;
  const char* output;  // after the "Checking" and "verified" lines
};

TEST_F(NvdataCompatibility, ProductBlockPastTheEndOfTheFileIsABadProductBlock) {
  Bytes file = FileWith({Nv(0x0072, 3)});
  const U8* ext = nullptr;
  // The pointer returned lies inside the file's own buffer, which is why subtracting file.data()
  // below gives the offset of the bytes to change.
  ASSERT_TRUE(GetFirmwareExtendedImage(Data(file), Size(file), &ext, nullptr, testkit::kExtNvdata));
  const size_t dir = static_cast<size_t>(ext - file.data()) + 64;
  file[dir + 28] = 0xFF;  // ProductIdOffset 0xFFFF: 256 KiB on, past the end of the file
  file[dir + 29] = 0xFF;
  // Guards the premise: the offset counts 32-bit words, so 0xFFFF reaches 4 * 65535 = 262140 bytes
  // on. If the built file were larger than that, the block would land inside it and the test would
  // exercise another case.
  ASSERT_GT(dir + 4 * 0xFFFFu, file.size());
  EXPECT_FALSE(Check(file, nullptr));
  EXPECT_EQ(NewOutput(), std::string(kChecking) + kProdSigFile + kNoneCompatible);
}

TEST_F(NvdataCompatibility, OnlyMajorAndMinorMayNotGoDownUnlessForced) {
  const VersionCase cases[] = {
      {"equal", 0x0B000200, 0x0B000200, false, true, kCompatible},
      {"unit and dev never matter", 0x0B000200, 0x0B000100, false, true, kCompatible},
      {"newer minor", 0x0B000000, 0x0B010000, false, true, kCompatible},
      {"downgrade refused", 0x0B000000, 0x0A050000, false, false,
       "\t\tERROR: Cannot downgrade NVDATA version 0b.00.00.00 \n\t\t       to 0a.05.00.00.\n\n"},
      {"downgrade forced", 0x0B000000, 0x0A050000, true, true,
       "\t\tNVDATA will be downgraded from version 0b.00.00.00 \n\t\t       to 0a.05.00.00.\n\n"},
      {"lower minor refused", 0x0B0100FF, 0x0B00FF00, false, false,
       "\t\tERROR: Cannot downgrade NVDATA version 0b.01.00.ff \n\t\t       to 0b.00.ff.00.\n\n"},
  };
  for (const VersionCase& c : cases) {
    // Set in each row, since the forced row is followed by one that must be refused without force.
    gForceMode = c.force ? TRUE : FALSE;
    const Bytes file = FileWith({Versioned(Nv(0x0072, 3), c.file)});
    const Bytes flash = FlashWith(c.flash);
    EXPECT_EQ(Check(file, &flash), c.ok ? TRUE : FALSE) << c.name;
    // The "verified" line precedes the version line in each row: the image is first found to fit,
    // then its version is compared.
    EXPECT_EQ(NewOutput(), std::string(kChecking) + kVerified + c.output) << c.name;
  }
}

// The versions tell which image was compared. Against flash 0x0B, the first or third image (0x0C)
// would pass as an upgrade; the refusal shows that the second one (0x0A) was used.
TEST_F(NvdataCompatibility, TheFittingImageIsTheOneComparedAndLaterOnesAreNeverLookedAt) {
  // First: wrong device but a high version; second fits with a lower one; third would add a line.
  const Bytes file =
      FileWith({Versioned(Nv(0x0070, 3), 0x0C000000), Versioned(Nv(0x0072, 3), 0x0A000000),
                Versioned(Nv(0x0064, 3), 0x0C000000)});
  const Bytes flash = FlashWith(0x0B000000);
  EXPECT_FALSE(Check(file, &flash));
  // After a refused downgrade the images rejected before the fitting one are reported after the
  // refusal line, with neither "not found" closing line: neither describes a downgrade.
  EXPECT_EQ(NewOutput(), std::string(kChecking) + kVerified +
                             "\t\tERROR: Cannot downgrade NVDATA version 0b.00.00.00 \n\t\t       "
                             "to 0a.00.00.00.\n\n" +
                             DeviceLine(0x70, 0x72));
}

// The file here holds a fitting image, so each failure comes from the flash copy. The expected
// text has no "verified" line, because the flash copy is judged before a fit is reported.
TEST_F(NvdataCompatibility, FlashCopyMustCarryASoundNvdataImage) {
  NvdataOptions badDir = Nv(0x0072, 3);
  badDir.dirSignature = 0x566F726D;
  NvdataOptions badProd = Nv(0x0072, 3);
  badProd.prodIdSignature = 0;
  // Holds finished bytes instead of options, since the erased region is an empty buffer and not a
  // firmware image.
  struct {
    const char* name;
    Bytes flash;
    const char* line;
  } cases[] = {
      {"no NVDATA image", FileWith({}),
       "\t\tERROR: Failed to get valid NVDATA image from Flash! \n\n"},
      {"erased region", Bytes{}, "\t\tERROR: Failed to get valid NVDATA image from Flash! \n\n"},
      {"directory signature", FileWith({badDir}),
       "\t\tERROR: Invalid NVDATA Signature in Firmware image from Flash \n\n"},
      {"product block signature", FileWith({badProd}),
       "\t\tERROR: Invalid NVDATA PROD_ID Signature in Firmware image from Flash \n\n"},
  };
  const Bytes file = FileWith({Nv(0x0072, 3)});
  for (const auto& c : cases) {
    // An empty upload still comes with a real buffer.
    const U8 none = 0;
    // data() of an empty vector may be null, and a null flash pointer is how the other tests say
    // "no flash copy". The address of a real byte keeps the erased region apart from that.
    const U8* flash = c.flash.empty() ? &none : c.flash.data();
    gNVDATAImageNumber = VALID_NVDATA_QUERY + 3;
    EXPECT_FALSE(CheckNVDATACompatibility(Data(file), Size(file), flash, Size(c.flash))) << c.name;
    EXPECT_EQ(gNVDATAImageNumber, 0u) << c.name;
    EXPECT_EQ(NewOutput(), std::string(kChecking) + c.line) << c.name;
  }
}

// ---- choice for display --------------------------------------------------------------------

class NvdataDisplayChoice : public FirmwareTest {};

// This choice is looser than the compatibility check on signatures and subsystem, which it
// ignores, and stricter on the vendor: a wildcard image that the check accepts is passed over
// here. It also prints nothing, whether or not it finds an image.
TEST_F(NvdataDisplayChoice, FirstImageThatFitsWithoutWildcardVendorOrSignatures) {
  NvdataOptions unsigned0 = Nv(0x0072, 3);
  unsigned0.dirSignature = 0;
  unsigned0.prodIdSignature = 0;
  struct {
    const char* name;
    AdapterId adapter;
    std::vector<NvdataOptions> images;
    int expected;  // index of the chosen NVDATA image, -1 for none
  } cases[] = {
      {"wildcard vendor passed over", kPlain, {Nv(0x0072, 0xFF, 0, 0xFFFF), Nv(0x0072, 3)}, 1},
      {"family member", {0x0084, 3, 0x1000, 0x3020}, {Nv(0x0072, 3), Nv(0x0080, 3)}, 1},
      {"wildcard revision", kPlain, {Nv(0x0072, 0xFF)}, 0},
      {"single revision", kPlain, {Nv(0x0072, 2), Nv(0x0072, 3)}, 1},
      {"range", kPlain, {Nv(0x0072, 4, 9), Nv(0x0072, 2, 3)}, 1},
      {"no signature is checked", kPlain, {unsigned0}, 0},
      {"subsystem is not looked at", kHp, {Nv(0x0072, 3)}, 0},
      {"nothing fits", kPlain, {Nv(0x0072, 0xFF, 0, 0xFFFF), Nv(0x0070, 3), Nv(0x0072, 4, 5)}, -1},
      {"no NVDATA image", kPlain, {}, -1},
  };
  for (const auto& c : cases) {
    SetAdapter(c.adapter.device, c.adapter.rev, c.adapter.ssv, c.adapter.ssid);
    const Bytes image = FileWith(c.images);
    const U8* expected = nullptr;
    if (c.expected >= 0) {
      // With the selector at VALID_NVDATA_QUERY + n the plain lookup returns the NVDATA image of
      // index n, counted from 0. That gives the address the choice must arrive at.
      gNVDATAImageNumber = VALID_NVDATA_QUERY + static_cast<U32>(c.expected);
      ASSERT_TRUE(GetFirmwareExtendedImage(Data(image), Size(image), &expected, nullptr,
                                           testkit::kExtNvdata));
    }
    // Leaves a stale selector beyond the images of each row, the longest of which has three, to
    // show that the choice starts from the first image regardless.
    gNVDATAImageNumber = VALID_NVDATA_QUERY + 5;
    const U8* chosen = nullptr;
    // Passed where a caller may ask for a further result; the sentinel shows that this call leaves
    // it alone, found or not.
    U32 untouched = 0xABCD;
    const BOOLEAN found = GetValidFirmwareExtendedImage(Data(image), Size(image), &chosen,
                                                        &untouched, testkit::kExtNvdata);
    EXPECT_EQ(found, c.expected >= 0 ? TRUE : FALSE) << c.name;
    if (c.expected >= 0) {
      // Compares addresses, not contents, so an equal image elsewhere in the chain would not pass
      // for the right one.
      EXPECT_EQ(chosen, expected) << c.name;
    }
    EXPECT_EQ(untouched, 0xABCDu) << c.name;
    EXPECT_EQ(gNVDATAImageNumber, 0u) << c.name;
    EXPECT_EQ(NewOutput(), "") << c.name;
  }
}

}  // namespace
