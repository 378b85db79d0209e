// SPDX-License-Identifier: Apache-2.0
// The pass/fail tests that factory and field scripts run against the selected adapter (firmware
// and BIOS versions, product ID, phy link rates, NVRAM) and its reset. Each test ends in one
// verdict line and a TRUE or FALSE that becomes the process exit status.
#include "ctltests.h"

#include "biosimage.h"
#include "bytecursor.h"
#include "cmdparams.h"
#include "flashval.h"
#include "lebytes.h"
#include "operations.h"
#include "pagebytes.h"
#include "palcfg.h"
#include "palmemio.h"
#include "palprint.h"
#include "palreport.h"
#include "palzpi.h"
#include "primitiv.h"
#include "primtype.h"
#include "selected.h"
#include "strops.h"
#include "zpi2.h"
#include "zpi2_cnfg.h"
#include "zpi2_ioc.h"
#include "zpi2_sas.h"
#include "zpi2imag.h"
#include "zpi2rom.h"

namespace {

// ---- Version strings ----

const U32 kVersionParts = 4;
const U32 kVersionPartChars = 2;

// One part of a version string: the characters up to the next dot or the end. FALSE when it is
// empty, longer than two characters or not a number; *next is where the part ended.
BOOLEAN ReadVersionPart(const CHAR* text, U32* value, const CHAR** next) {
  CHAR part[kVersionPartChars + 1] = {};
  U32 length = 0;
  for (; text[length] != '\0' && text[length] != '.'; ++length) {
    if (length == kVersionPartChars) return FALSE;
    part[length] = text[length];
  }
  *next = text + length;
  return ConvertDec(part, value);
}

// ---- Firmware, BIOS and product ID tests ----

// The header words of an uploaded firmware copy; FALSE when the copy does not hold the whole main
// header (the listings' rule), so that nothing is compared with a value the flash does not hold.
BOOLEAN FirmwareVersionOf(BYTE_SOURCE& image, U32* version) {
  if (!HoldsFirmwareHeader(image)) return FALSE;
  *version = GetFWVersion(image);
  return TRUE;
}

BOOLEAN ProductIdOf(BYTE_SOURCE& image, U32* productId) {
  if (!HoldsFirmwareHeader(image)) return FALSE;
  *productId = GetProdId(image);
  return TRUE;
}

// A cut copy cannot be read. A copy without an image reads as BIOS_VERSION_NOT_FOUND, which no
// valid version string gives, so it fails the test by the comparison.
BOOLEAN BiosVersionOf(BYTE_SOURCE& image, U32* version) {
  if (!BiosCopyReadable(image)) return FALSE;
  *version = GetBiosVersion(image, FIRST_BIOS_IMAGE);
  return TRUE;
}

// Reads one value from a flash region through readValue, uploading only the pieces it looks at;
// FALSE when the region cannot be read (size query or any piece) or holds no such value.
BOOLEAN ReadFlashValue(U32 pciHandle, U8 imageType, BOOLEAN (*readValue)(BYTE_SOURCE&, U32*),
                       U32* value, U16* status, U32* logInfo) {
  FLASH_REGION region(pciHandle, imageType);
  U32 found = 0;
  const BOOLEAN read = region.Opened() && readValue(region.Bytes(), &found);
  *status = region.Status();
  *logInfo = region.LogInfo();
  if (!read || region.Failed()) return FALSE;
  *value = found;
  return TRUE;
}

struct VERSION_TEST {
  const CHAR* title;
  const CHAR* badFormat;
  U8 imageType;
  BOOLEAN (*readVersion)(BYTE_SOURCE& image, U32* version);
  const CHAR* pass;
  const CHAR* fail;
};

const VERSION_TEST kFirmwareTest = {
    "\tExecuting Operation: Test Firmware Version\n\n",
    "\tERROR: Format of Firmware Version specified is not correct!\n\n",
    ZPI2_FW_UPLOAD_ITYPE_FW_FLASH,
    FirmwareVersionOf,
    "\tFirmware Version check SUCCESSFUL!\n\n",
    "\tFirmware Version check FAILED!\n\n"};
const VERSION_TEST kBiosTest = {"\tExecuting Operation: Test BIOS Version\n\n",
                                "\tERROR: Format of BIOS Version specified is not correct!\n\n",
                                ZPI2_FW_UPLOAD_ITYPE_BIOS_FLASH,
                                BiosVersionOf,
                                "\tBIOS Version check SUCCESSFUL!\n\n",
                                "\tBIOS Version check FAILED!\n\n"};

// The version of the flash region the test names; FALSE when the region cannot be uploaded or
// read.
BOOLEAN FlashVersion(U32 pciHandle, const VERSION_TEST& test, U32* version, U16* status,
                     U32* logInfo) {
  return ReadFlashValue(pciHandle, test.imageType, test.readVersion, version, status, logInfo);
}

// The report's "expected" (as the operator gave it) and "found" (in the listings' form; null when
// nothing was read) of a comparing test.
VOID ReportCompared(const CHAR* expected, const CHAR* found) {
  ReportDataText("expected", expected);
  ReportDataText("found", found);
}

// A version as the report's "found": null when it could not be read or names no image.
VOID ReportFoundVersion(const CHAR* expected, BOOLEAN read, U32 version) {
  CHAR text[16];
  DecimalVersionText(version, text, sizeof(text));
  ReportCompared(expected, read && version != BIOS_VERSION_NOT_FOUND ? text : nullptr);
}

BOOLEAN TestVersion(U32 pciHandle, const VERSION_TEST& test, U16* status, U32* logInfo) {
  ShowText(OUTPUT_SILENT, "%s", test.title);
  CHAR* text = nullptr;
  const U32 wanted = GetString(&text) ? GetVersionFromString(text) : INVALID_VERSION_STRING;
  if (wanted == INVALID_VERSION_STRING) {
    ReportCompared(text, nullptr);
    ShowText(OUTPUT_SILENT, "%s", test.badFormat);
    ShowText(OUTPUT_SILENT, "%s", test.fail);
    return FALSE;
  }
  U32 found = 0;
  const BOOLEAN read = FlashVersion(pciHandle, test, &found, status, logInfo);
  ReportFoundVersion(text, read, found);
  if (!read || found != wanted) {
    ShowText(OUTPUT_SILENT, "%s", test.fail);
    return FALSE;
  }
  ShowText(OUTPUT_SILENT, "%s", test.pass);
  return TRUE;
}

// An integer parameter as a whole: the digits beyond the low word make a value no field here holds.
BOOLEAN WholeInt(BOOLEAN (*low)(U32*), BOOLEAN (*high)(U32*), U32* value) {
  U32 upper = 0;
  return low(value) && high(&upper) && upper == 0 ? TRUE : FALSE;
}

// ---- Link states ----

// Logical link rates that each "-testls" code accepts.
const struct {
  U32 code;
  U8 rate;
} kAcceptedRates[] = {
    {PHY_LINK_STATE_LINK_DOWN, ZPI2_SAS_NEG_LINK_RATE_UNKNOWN_LINK_RATE},
    {PHY_LINK_STATE_LINK_DOWN, ZPI2_SAS_NEG_LINK_RATE_PHY_DISABLED},
    {PHY_LINK_STATE_1_5, ZPI2_SAS_NEG_LINK_RATE_1_5},
    {PHY_LINK_STATE_3_0, ZPI2_SAS_NEG_LINK_RATE_3_0},
    {PHY_LINK_STATE_6_0, ZPI2_SAS_NEG_LINK_RATE_6_0},
};

const struct {
  U8 rate;
  const CHAR* text;
} kLinkStateNames[] = {
    {ZPI2_SAS_NEG_LINK_RATE_UNKNOWN_LINK_RATE, "Link Down"},
    {ZPI2_SAS_NEG_LINK_RATE_PHY_DISABLED, "Link Down"},
    {ZPI2_SAS_NEG_LINK_RATE_NEGOTIATION_FAILED, "Link Down"},
    {ZPI2_SAS_NEG_LINK_RATE_1_5, "1.5 Gbps"},
    {ZPI2_SAS_NEG_LINK_RATE_3_0, "3.0 Gbps"},
    {ZPI2_SAS_NEG_LINK_RATE_6_0, "6.0 Gbps"},
};

// The text of a "-testls" code: the name of the rates it accepts; null for a code beyond them.
const CHAR* CodeText(U32 code) {
  static const CHAR* const kCodeNames[] = {"Link Down", "1.5 Gbps", "3.0 Gbps", "6.0 Gbps"};
  return code <= PHY_LINK_STATE_6_0 ? kCodeNames[code] : nullptr;
}

BOOLEAN RateAccepted(U32 code, U8 rate) {
  for (const auto& row : kAcceptedRates) {
    if (row.code == code && row.rate == rate) return TRUE;
  }
  return FALSE;
}

// SAS IO unit page 0 with the number of phy entries it holds.
const U32 kSasIoUnit0NumPhys = offsetof(ZPI2_CONFIG_PAGE_SASIOUNIT_0, NumPhys);
const U32 kSasIoUnit0FirstPhy = offsetof(ZPI2_CONFIG_PAGE_SASIOUNIT_0, PhyData);
const U32 kSasIoUnit0PhySize = sizeof(ZPI2_SAS_IO_UNIT0_PHY_DATA);
const U32 kNegotiatedLinkRate = offsetof(ZPI2_SAS_IO_UNIT0_PHY_DATA, NegotiatedLinkRate);

struct PHY_RATES {
  ZPI2_CONFIG_PAGE_SASIOUNIT_0* page;
  U32 size;
  U32 phys;
};

U8 LogicalRate(const PHY_RATES& rates, U32 phy) {
  MEMORY_BYTES page(rates.page, rates.size);
  BYTE_CURSOR cursor(page, kSasIoUnit0FirstPhy + phy * kSasIoUnit0PhySize + kNegotiatedLinkRate);
  const U8 negotiated = cursor.Read8();  // 0 when outside the page
  return static_cast<U8>((negotiated & ZPI2_SAS_NEG_LINK_RATE_MASK_LOGICAL) >>
                         ZPI2_SAS_NEG_LINK_RATE_SHIFT_LOGICAL);
}

// A page that does not hold the phys it lists counts as unreadable.
BOOLEAN ReadPhyRates(U32 pciHandle, PHY_RATES* rates, U16* status, U32* logInfo) {
  if (!readSasIoUnit0(pciHandle, &rates->page, &rates->size, status, logInfo)) return FALSE;
  const U8* bytes = reinterpret_cast<const U8*>(rates->page);
  U8 count = 0;
  if (!LeRead8(bytes, rates->size, kSasIoUnit0NumPhys, &count) ||
      !PageHoldsEntries(bytes, rates->size, kSasIoUnit0FirstPhy, kSasIoUnit0PhySize, count)) {
    return FALSE;
  }
  rates->phys = count;
  return TRUE;
}

// The first steps of both link tests: port enable, then SAS IO unit page 0. On failure prints
// its reason and the test's verdict line.
BOOLEAN StartLinkTest(U32 pciHandle, const CHAR* failed, PHY_RATES* rates, U16* status,
                      U32* logInfo) {
  if (!SendPortEnable(pciHandle, 0, status, logInfo)) {
    ShowText(OUTPUT_SILENT, "\tSending Port Enable Failed!\n\n");
    ShowText(OUTPUT_SILENT, "%s", failed);
    return FALSE;
  }
  if (!ReadPhyRates(pciHandle, rates, status, logInfo)) {
    ShowText(OUTPUT_DEBUG, "\tError reading SAS IO Unit Page 0\n");
    ShowText(OUTPUT_SILENT, "%s", failed);
    return FALSE;
  }
  return TRUE;
}

const CHAR kLinkStateFailed[] = "\tTest Link State FAILED!\n\n";

// The verdict of "-testls" on a page read; prints the lines of a refusal.
BOOLEAN JudgeLinkState(const PHY_RATES& rates, BOOLEAN phyGiven, U32 phy, BOOLEAN codeGiven,
                       U32 code) {
  if (!phyGiven || phy >= rates.phys) {
    ShowText(OUTPUT_SILENT, "\tERROR: PHY specified is not valid!\n\n");
    return FALSE;
  }
  if (!codeGiven || code > PHY_LINK_STATE_6_0) {
    ShowText(OUTPUT_SILENT, "\tERROR: Link Rate code specified is not valid!\n\n");
    return FALSE;
  }
  return RateAccepted(code, LogicalRate(rates, phy));
}

}  // namespace

U32 GetVersionFromString(CHAR* versionStr) {
  if (versionStr == nullptr) return INVALID_VERSION_STRING;
  U32 version = 0;
  const CHAR* at = versionStr;
  for (U32 part = 0; part < kVersionParts; ++part) {
    U32 value = 0;
    if (!ReadVersionPart(at, &value, &at)) return INVALID_VERSION_STRING;
    version = (version << 8) | value;
    // Dots stand between parts only: after the last part the string ends.
    const BOOLEAN last = part + 1 == kVersionParts ? TRUE : FALSE;
    if (last != (*at == '\0' ? TRUE : FALSE)) return INVALID_VERSION_STRING;
    if (!last) ++at;
  }
  return version;
}

const CHAR* GetPhyLinkStateString(U8 linkRate) {
  for (const auto& row : kLinkStateNames) {
    if (row.rate == linkRate) return row.text;
  }
  return "Unknown!";
}

BOOLEAN ResetFromCurrentState(U32 pciHandle) {
  const BOOLEAN waitForReady =
      (GetIOCState(pciHandle) & ZPI2_IOC_STATE_MASK) != ZPI2_IOC_STATE_RESET ? TRUE : FALSE;
  return SendDiagReset(pciHandle, waitForReady);
}

BOOLEAN TestFirmware(U32 pciChip, U16* status, U32* logInfo) {
  return TestVersion(pciChip, kFirmwareTest, status, logInfo);
}

BOOLEAN TestBios(U32 pciChip, U16* status, U32* logInfo) {
  return TestVersion(pciChip, kBiosTest, status, logInfo);
}

BOOLEAN TestProductId(U32 pciChip, U16* status, U32* logInfo) {
  ShowText(OUTPUT_SILENT, "\tExecuting Operation: Test Product ID\n\n");
  U32 wanted = 0;
  const BOOLEAN given = WholeInt(GetIntOneLow, GetIntOneHigh, &wanted);
  U32 productId = 0;
  const BOOLEAN read = ReadFlashValue(pciChip, ZPI2_FW_UPLOAD_ITYPE_FW_FLASH, ProductIdOf,
                                      &productId, status, logInfo);
  CHAR expected[16];
  CHAR found[16];
  PalPrintToBuffer(expected, sizeof(expected), "0x%04x", static_cast<unsigned>(wanted));
  PalPrintToBuffer(found, sizeof(found), "0x%04x", static_cast<unsigned>(productId));
  ReportCompared(given ? expected : nullptr, read ? found : nullptr);
  if (read && given && wanted == productId) {
    ShowText(OUTPUT_SILENT, "\tTest Product ID PASSED!\n\n");
    return TRUE;
  }
  ShowText(OUTPUT_SILENT, "\tTest Product ID FAILED! (Prod Id = 0x%x)\n\n",
           static_cast<unsigned>(productId));
  return FALSE;
}

BOOLEAN TestLinkState(U32 pciChip, U16* status, U32* logInfo) {
  ShowText(OUTPUT_SILENT, "\tExecuting Operation: Test Link State\n\n");
  U32 phy = 0;
  U32 code = 0;
  const BOOLEAN phyGiven = WholeInt(GetIntOneLow, GetIntOneHigh, &phy);
  const BOOLEAN codeGiven = WholeInt(GetIntTwoLow, GetIntTwoHigh, &code);
  PHY_RATES rates = {};
  BOOLEAN passed = StartLinkTest(pciChip, kLinkStateFailed, &rates, status, logInfo);
  ReportCompared(codeGiven ? CodeText(code) : nullptr,
                 passed && phyGiven && phy < rates.phys
                     ? GetPhyLinkStateString(LogicalRate(rates, phy))
                     : nullptr);
  if (passed) {
    passed = JudgeLinkState(rates, phyGiven, phy, codeGiven, code);
    ShowText(OUTPUT_SILENT, "%s", passed ? "\tTest Link State PASSED!\n\n" : kLinkStateFailed);
  }
  MemFree(rates.page);
  return passed;
}

BOOLEAN TestLinkStateAll(U32 pciChip, U16* status, U32* logInfo) {
  ShowText(OUTPUT_SILENT, "\tExecuting Operation: Test Link State ALL\n\n");
  PHY_RATES rates = {};
  ReportDataList("phys");  // empty when the page cannot be read
  const BOOLEAN read =
      StartLinkTest(pciChip, "\tTest Link State All FAILED!\n\n", &rates, status, logInfo);
  if (read) {
    for (U32 phy = 0; phy < rates.phys; ++phy) {
      const U8 rate = LogicalRate(rates, phy);
      ShowText(OUTPUT_SILENT, "\tPhy %d: %s\n", static_cast<int>(phy), GetPhyLinkStateString(rate));
      ReportDataItemBegin("phys");
      ReportItemNumber("phy", phy);
      ReportItemText("link_rate", GetPhyLinkStateString(rate));
      ReportItemBool("enabled", rate != ZPI2_SAS_NEG_LINK_RATE_PHY_DISABLED);
    }
    ShowText(OUTPUT_SILENT, "\n");
    ShowText(OUTPUT_SILENT, "\tTest Link State All PASSED!\n\n");
  }
  MemFree(rates.page);
  return read;
}

BOOLEAN TestNVRAM(U32 pciChip, U16* status, U32* /*logInfo*/) {
  U32 size = 0;
  const BOOLEAN given = WholeInt(GetIntOneLow, GetIntOneHigh, &size);
  CHAR expected[16];
  PalPrintToBuffer(expected, sizeof(expected), "0x%x", static_cast<unsigned>(size));
  // The test reads no value from the adapter to compare: its "found" stays null.
  ReportCompared(given ? expected : nullptr, nullptr);
  if (!given || size == 0) {
    ShowText(OUTPUT_SILENT, "\t\tInvalid size specified!\n\n");
    return FALSE;
  }
  U16 deviceId = 0;
  U8 revision = 0;
  (void)GetDeviceRevID(&deviceId, &revision);
  if (!RunDiagNVRAMTest(pciChip, deviceId, size, status)) {
    ShowText(OUTPUT_SILENT, "\t\tNVRAM Test Failed.\n\n");
    return FALSE;
  }
  if (*status == ZPI2_IOCSTATUS_INVALID_FUNCTION) {
    ShowText(OUTPUT_SILENT, "\t\tNVRAM Test Command not Supported on this platform.\n\n");
    return FALSE;
  }
  ShowText(OUTPUT_SILENT, "\t\tNVRAM Test Successful.\n\n");
  return TRUE;
}

BOOLEAN ResetAdapter(U32 pciChip, U16* /*status*/, U32* /*logInfo*/) {
  if (gNoResetMode) {
    ShowText(OUTPUT_SILENT, "%s", ADAPTER_NO_RESET_MESSAGE);
    return TRUE;
  }
  ShowText(OUTPUT_SILENT, "\tExecuting Operation: Reset Adapter\n\n");
  ShowText(OUTPUT_SILENT, "\t\tResetting Adapter...\n");
  if (!ResetFromCurrentState(pciChip)) {
    ShowText(OUTPUT_SILENT, "\t\tAdapter Reset Failed!.\n\n");
    return FALSE;
  }
  ShowText(OUTPUT_SILENT, "\t\tAdapter Successfully Reset.\n\n");
  return TRUE;
}
