// SPDX-License-Identifier: Apache-2.0
// The validation sequence before a flash, message by message and in order, on images built by
// testkit: every failure of the message table, the versions as printed, and the three ways the
// adapter is (or is not) consulted: host boot (not at all), reset/fault (NVDATA rules against the
// adapter only, no flash copy, no product check) and operational (the flash copy is uploaded).
#include <functional>

#include "firmware_fixture.h"
#include "palzpi.h"

namespace {

using testkit::FirmwareOptions;

// These pieces are the exact lines printed, with their tabs, trailing spaces and blank lines. The
// cases below join them in the order of the checks, so a change of wording in the library has to
// be made here too.
const std::string kChecksumOk = "\t\tFirmware Image has a Valid Checksum. \n";
// The firmware version is printed in decimal, two digits a part, and fits the version of the
// default image.
const std::string kFwVersion = "\t\tFirmware Version 11.00.00.00\n";
const std::string kCompatible = "\t\tFirmware Image compatible with Controller. \n\n";
// Unlike the firmware version, the NVDATA version is printed in hexadecimal, so its first part
// appears as 0b.
const std::string kNvdataFound =
    "\t\tValid NVDATA Image found. \n\t\tNVDATA Version 0b.00.02.00 \n";
// Expected only when the call is not for a host boot, since these lines come from comparing the
// NVDATA with the adapter.
const std::string kNvdataCheck =
    "\t\tChecking for a compatible NVData image... \n\n\t\tNVDATA Device ID and Chip Revision "
    "match verified.\n";
const std::string kInitOk = "\t\tValid Initialization Image verified.\n";
const std::string kBootOk = "\t\tValid BootLoader Image verified.\n\n";
const std::string kFailed = "\t\tFirmware Image Validation Failed! \n\n";
// What a sound image prints up to the point where the adapter's state begins to matter. It must
// stay below the strings it joins, because globals in one source file are initialized in the order
// of their definitions.
const std::string kHeadOk = kChecksumOk + kFwVersion + kCompatible + kNvdataFound;

// Removes the first image of the type and leaves at once, since the erase makes the iterator
// unusable for the next step. If there is no such image, the options stay as they are.
void Drop(FirmwareOptions& o, uint8_t type) {
  for (auto it = o.chain.begin(); it != o.chain.end(); ++it) {
    if (it->type == type) {
      o.chain.erase(it);
      return;
    }
  }
}

struct ValidateCase {
  const char* name;
  std::function<void(FirmwareOptions&)> change;
  U32 iocState;
  // When true, the expected text has no NVDATA comparison, whatever iocState says.
  bool hostBoot;
  bool ok;
  std::string output;
};

class ValidateFirmwareTest : public FirmwareTest {
 protected:
  void SetIocState(U32 state) {
    // Changes the state in the table of the fake driver, for the test's adapter handle only. The
    // value stays until the next call, so it is set before each validation.
    for (FAKE_IOC_STATE& slot : gFakeIocState) {
      if (slot.handle == kHandle) slot.iocState = state;
    }
  }
};

TEST_F(ValidateFirmwareTest, EveryCheckInOrderWithItsLines) {
  constexpr U32 kFault = 0x40000000;
  constexpr U32 kReset = 0x00000000;
  auto none = [](FirmwareOptions&) {};
  // The order of checks can be read from the expected texts: signature, checksum, version,
  // supported devices, presence of NVDATA, its match with the adapter, initialization image, boot
  // loader. The first failure ends the sequence, so a failing case expects the lines passed so
  // far, one error and then kFailed. The same wrong NVDATA device fails on a faulted adapter but
  // passes for a host boot.
  const ValidateCase cases[] = {
      {"sound image, host boot", none, kFault, true, true, kHeadOk + kInitOk + kBootOk},
      {"sound image, fault state", none, kFault, false, true,
       kHeadOk + kNvdataCheck + kInitOk + kBootOk},
      {"sound image, reset state", none, kReset, false, true,
       kHeadOk + kNvdataCheck + kInitOk + kBootOk},
      {"signature word with a low bit set", [](FirmwareOptions& o) { o.signature = 0xEA000001; },
       kFault, true, false,
       "\t\tERROR: Firmware Image does not have a Valid Signature.\n\n" + kFailed},
      {"checksum", [](FirmwareOptions& o) { o.checksumResult = 0x00C0FFEE; }, kFault, true, false,
       "\t\tERROR: Firmware Image Checksum Failed: 00C0FFEE\n\n" + kFailed},
      {"versions as printed",
       [](FirmwareOptions& o) {
         // Values chosen to tell the two formats apart: 15 must print as 15 and not 0f, while
         // 0x0A1B0C0D must print as 0a.1b.0c.0d.
         o.fwVersion = testkit::MakeVersion(2, 15, 0, 7);
         o.nvdataVersion = 0x0A1B0C0D;
       },
       kFault, true, true,
       kChecksumOk + "\t\tFirmware Version 02.15.00.07\n" + kCompatible +
           "\t\tValid NVDATA Image found. \n\t\tNVDATA Version 0a.1b.0c.0d \n" + kInitOk + kBootOk},
      {"device not supported",
       [](FirmwareOptions& o) {
         o.Ext(testkit::kExtSupportedDevices).devices[0].deviceId = 0x0070;
       },
       kFault, true, false,
       kChecksumOk + kFwVersion +
           "\t\tERROR: Firmware image does not support Target Adapter Device ID (0x72)\n"
           "\t\t       Firmware image Supported Family of Device ID's : 0x70 \n\n" +
           kFailed},
      {"no NVDATA image", [](FirmwareOptions& o) { Drop(o, testkit::kExtNvdata); }, kFault, true,
       false,
       kChecksumOk + kFwVersion + kCompatible +
           "\t\tERROR: Firmware Image does not have a valid NVDATA image! \n\n" + kFailed},
      {"NVDATA for another device",
       [](FirmwareOptions& o) { o.Ext(testkit::kExtNvdata).nvdata.pciDeviceId = 0x0070; }, kFault,
       false, false,
       kHeadOk +
           "\t\tChecking for a compatible NVData image... \n\n"
           "\t\tERROR: NVDATA Image does not match Controller Device ID! \n"
           "\t\t       Device ID - NVDATA:0x70 Controller:0x72 \n\n"
           "\t\tERROR: No compatible NVDATA Image(s) found! \n\n" +
           kFailed},
      {"NVDATA for another device is not looked at for a host boot",
       [](FirmwareOptions& o) { o.Ext(testkit::kExtNvdata).nvdata.pciDeviceId = 0x0070; }, kFault,
       true, true, kHeadOk + kInitOk + kBootOk},
      {"no initialization image", [](FirmwareOptions& o) { Drop(o, testkit::kExtInitialization); },
       kFault, true, false,
       kHeadOk + "\t\tERROR: Firmware Image does not have a valid Initialization image.\n" +
           kFailed},
      {"no boot loader image", [](FirmwareOptions& o) { Drop(o, testkit::kExtBootLoader); }, kFault,
       true, false,
       kHeadOk + kInitOk + "\t\tERROR: Firmware Image does not have a valid BootLoader image.\n" +
           kFailed},
      {"IR file on a faulted adapter: no flash copy, no product check",
       [](FirmwareOptions& o) { o.productId = testkit::kProductIdIr; }, kFault, false, true,
       kHeadOk + kNvdataCheck + kInitOk + kBootOk},
  };
  for (const ValidateCase& c : cases) {
    SetIocState(c.iocState);
    FirmwareOptions o = testkit::DefaultFirmwareOptions(0x0072, 3);
    c.change(o);
    const testkit::Bytes image = testkit::BuildFirmware(o);
    // The two markers are not zero, so that even a write of 0 to either output would be noticed by
    // the checks at the end of the loop.
    U16 status = 0x55;
    U32 logInfo = 0x66;
    EXPECT_EQ(ValidateFirmware(Data(image), Size(image), kHandle, c.hostBoot ? TRUE : FALSE,
                               &status, &logInfo),
              c.ok ? TRUE : FALSE)
        << c.name;
    EXPECT_EQ(NewOutput(), c.output) << c.name;
    // Without a controller request nothing writes the status outputs.
    EXPECT_EQ(status, 0x55) << c.name;
    EXPECT_EQ(logInfo, 0x66u) << c.name;
  }
}

TEST_F(ValidateFirmwareTest, FileShorterThanTheHeaderHasNoValidSignature) {
  testkit::Bytes image = testkit::DefaultFirmware();
  // The words themselves are sound, so the refusal comes from the length alone, and the checksum
  // line must not appear. The call is for a host boot, which keeps the adapter out of the result.
  image.resize(16);  // the four signature words alone
  U16 status = 0;
  U32 logInfo = 0;
  EXPECT_FALSE(ValidateFirmware(Data(image), Size(image), kHandle, TRUE, &status, &logInfo));
  EXPECT_EQ(NewOutput(),
            "\t\tERROR: Firmware Image does not have a Valid Signature.\n\n" + kFailed);
}

TEST_F(ValidateFirmwareTest, OperationalOrReadyAdapterWhoseFlashCannotBeUploadedFails) {
  // The library knows no adapter in this test, so the size query of the flash copy fails.
  for (U32 state : {0x20000000u, 0x10000000u}) {
    SetIocState(state);
    const testkit::Bytes image = testkit::DefaultFirmware();
    U16 status = 0;
    U32 logInfo = 0;
    // hostBoot must be FALSE here, or the adapter would not be consulted and the sound image would
    // pass.
    EXPECT_FALSE(ValidateFirmware(Data(image), Size(image), kHandle, FALSE, &status, &logInfo))
        << std::hex << state;
    // The upload error follows kHeadOk directly, without the NVDATA comparison lines, which shows
    // that the flash copy is fetched before the NVDATA is compared.
    EXPECT_EQ(NewOutput(), kHeadOk + "\tERROR: Failed to Upload Image!\n" + kFailed)
        << std::hex << state;
  }
}

}  // namespace
