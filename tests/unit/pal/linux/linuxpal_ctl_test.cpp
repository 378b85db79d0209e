// SPDX-License-Identifier: Apache-2.0
// Platform controller functions against a simulated host (kivsim in process): start-up and
// enumeration with the PCI location decoding, the IOC state table through discovery, reset and
// IOC init, the bound of 128 adapters, and how each wrapper folds the library's answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KivLib2.h"
#include "kivsim_testing.h"
#include "linuxpal.h"
#include "pal_testing.h"
#include "palzpi.h"

namespace {

namespace ks = kivsim::testing;

// Runs the platform functions against an in-process simulated host and compares results, the state
// table and the driver trace. Host builds the simulation from a preset, Kivsim changes its
// adapters or plants faults, and StartAndEnumerate then obtains the handles and fills the state
// table. Identity changes must come before enumeration to be seen by it, while faults can be
// planted afterwards. TearDown removes the host and resets the global table, so one test's
// adapters do not reach the next.
struct Found {
  U32 handle;
  U16 vendorID, deviceID, ssvID, ssID, segment;
  U8 revID, bus, device, function;
};

class RegistryHost : public ::testing::Test {
 protected:
  void TearDown() override {
    // The path stays empty when a test made no host, and then there is nothing to remove.
    if (!dir_.empty()) ks::RemoveHost(dir_);
    ks::UseNoDriver();
    PalResetControllerState();
  }

  // A failed fatal assertion leaves only this helper, not the test that called it.
  void Host(const std::string& preset) {
    dir_ = ks::MakeHost(preset);
    ASSERT_FALSE(dir_.empty()) << ks::LastError();
  }

  void Kivsim(std::vector<std::string> args) {
    // The host directory goes right after the subcommand: {"set", "0", "revision=5"} becomes
    // "set", the directory, "0", "revision=5". The list must therefore hold at least the
    // subcommand; it is taken by value, so the caller's copy is unchanged.
    args.insert(args.begin() + 1, dir_);
    std::string err;
    ASSERT_EQ(ks::Kivsim(args, nullptr, &err), 0) << args[0] << ": " << err;
  }

  // PalInit, then FindNextPciChip until it answers FALSE (at most `limit` calls).
  std::vector<Found> StartAndEnumerate(U32 limit = 300) {
    // A non-fatal check is used because gtest's fatal assertions work only in functions returning
    // void.
    EXPECT_TRUE(PalInit());
    std::vector<Found> found;
    // The bound turns an enumeration that never ends into a failure instead of a hang. The default
    // of 300 lies well above the largest host used here, which has 130 adapters.
    for (U32 i = 0; i < limit; i++) {
      // The fields start at zero, so the invalid handle seen after the last adapter must have been
      // written by the call.
      Found f{};
      if (!FindNextPciChip(&f.handle, &f.vendorID, &f.deviceID, &f.ssvID, &f.ssID, &f.revID,
                           &f.segment, &f.bus, &f.device, &f.function)) {
        EXPECT_EQ(f.handle, 0xFFFFFFFFu) << "a FALSE answer leaves the handle invalid";
        return found;
      }
      found.push_back(f);
    }
    ADD_FAILURE() << "enumeration did not end";
    return found;
  }

  std::string dir_;
};

// ---- enumeration ----

TEST_F(RegistryHost, EnumerationReportsIdentityAndDecodesTheLocationWord) {
  Host("default");
  Kivsim({"add"});
  // The low five bits are the device, the next three the function, and the bits above them the
  // bus. Here 0x0B gives device 11 and function 0, and 0x4A is the bus. In 0x00012345 below, 0x45
  // gives device 5 and function 2, and bus 0x123 is narrowed to 0x23.
  Kivsim({"set", "0", "location=0x00004A0B"});
  // All sixteen bits are set to reach the upper limits at once: bus 0xFF, device 31, function 7.
  Kivsim({"set", "1", "location=0x0000FFFF", "device_id=0x87", "revision=5",
          "subsystem_vendor_id=0x1590", "subsystem_id=0x3229"});
  Kivsim({"set", "2", "location=0x00012345"});  // bus bits past 8 are dropped by the narrow output
  const std::vector<Found> found = StartAndEnumerate();
  ASSERT_EQ(found.size(), 3u);
  struct Want {
    U32 handle;
    U8 bus, device, function;
  } const want[] = {{0x01000001, 0x4A, 11, 0}, {0x01000002, 0xFF, 31, 7}, {0x01000003, 0x23, 5, 2}};
  for (size_t i = 0; i < 3; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(found[i].handle, want[i].handle);
    EXPECT_EQ(found[i].bus, want[i].bus);
    EXPECT_EQ(found[i].device, want[i].device);
    EXPECT_EQ(found[i].function, want[i].function);
    EXPECT_EQ(found[i].vendorID, 0x1000);
    EXPECT_EQ(found[i].segment, 0);
  }
  EXPECT_EQ(found[1].deviceID, 0x0087);
  EXPECT_EQ(found[1].revID, 5);
  EXPECT_EQ(found[1].ssvID, 0x1590);
  EXPECT_EQ(found[1].ssID, 0x3229);
  // The first adapter keeps the preset's device ID, which shows that the changes above touched
  // only the second.
  EXPECT_EQ(found[0].deviceID, 0x0072);
}

TEST_F(RegistryHost, NoDriverMeansNoAdapterButAWorkingStart) {
  ks::UseNoDriver();
  EXPECT_TRUE(StartAndEnumerate().empty());
  // Handle 0 marks a free slot, so nothing was entered in the state table.
  EXPECT_EQ(gFakeIocState[0].handle, 0u);
}

TEST_F(RegistryHost, DiscoveryUsesTheProgramsFlags) {
  // The family filter admits second-generation SAS (0x87) and unknown IDs (0x30), not 0x97 or 0x7E.
  Host("default");  // two adapters, and two more
  Kivsim({"add"});
  Kivsim({"add"});
  const U32 ids[] = {0x97, 0x87, 0x30, 0x7E};
  for (U32 i = 0; i < 4; i++)
    Kivsim({"set", std::to_string(i), "device_id=" + std::to_string(ids[i])});
  // The two admitted adapters are the second and third of the host; the filtered ones leave no
  // gaps in what enumeration returns.
  const std::vector<Found> found = StartAndEnumerate();
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].deviceID, 0x87);
  EXPECT_EQ(found[1].deviceID, 0x30);
}

// ---- IOC state ----

TEST_F(RegistryHost, StateTableFollowsDiscoveryResetAndIocInit) {
  Host("default");
  const std::vector<Found> found = StartAndEnumerate();
  ASSERT_EQ(found.size(), 2u);
  const U32 first = found[0].handle, second = found[1].handle;
  EXPECT_EQ(gFakeIocState[0].handle, first);
  // Enumeration enters adapters as OPERATIONAL, so no IOC init is needed before their first use.
  EXPECT_EQ(GetIOCState(first), ZPI2_IOC_STATE_OPERATIONAL);
  EXPECT_EQ(GetIOCState(second), ZPI2_IOC_STATE_OPERATIONAL);
  EXPECT_EQ(GetIOCState(0x01000003), ZPI2_IOC_STATE_FAULT) << "never enumerated";

  // An accepted reset and a refused one both leave the adapter READY.
  Kivsim({"fault", "1", "reset-fail"});
  EXPECT_TRUE(SendDiagReset(first, FALSE));
  // The FALSE answer does not mean that the state was kept: after a refused reset too, the adapter
  // needs SendIOCInit to become OPERATIONAL again.
  EXPECT_FALSE(SendDiagReset(second, FALSE));
  EXPECT_EQ(GetIOCState(first), ZPI2_IOC_STATE_READY);
  EXPECT_EQ(GetIOCState(second), ZPI2_IOC_STATE_READY);

  U16 status = 0xEEEE;
  U32 logInfo = 0xEEEEEEEE;
  // Uses the adapter whose reset was refused, showing that it can be brought back while the other
  // stays READY.
  EXPECT_TRUE(SendIOCInit(second, &status, &logInfo));
  EXPECT_EQ(status, 0);
  EXPECT_EQ(logInfo, 0xEEEEEEEEu);
  EXPECT_EQ(GetIOCState(second), ZPI2_IOC_STATE_OPERATIONAL);
  EXPECT_EQ(GetIOCState(first), ZPI2_IOC_STATE_READY);
}

TEST_F(RegistryHost, ResetReachesTheDriverOnlyForKnownAdapters) {
  Host("single");
  const std::vector<Found> found = StartAndEnumerate();
  ASSERT_EQ(found.size(), 1u);
  // Empties the trace after enumeration, so the requests counted below come from the calls under
  // test.
  ks::ClearTrace();
  EXPECT_FALSE(SendDiagReset(0x01000002, TRUE)) << "the library does not know this handle";
  // An empty trace proves that the unknown handle was turned away before any request was made.
  EXPECT_TRUE(ks::Trace().empty());
  EXPECT_EQ(GetIOCState(0x01000002), ZPI2_IOC_STATE_FAULT) << "no slot was made for it";
  EXPECT_TRUE(SendDiagReset(found[0].handle, TRUE));
  // Each trace line holding the hard-reset request adds one, so the sum is the number of resets
  // that reached the driver.
  int resets = 0;
  for (const std::string& line : ks::Trace())
    resets += line.find("\"request\":\"0xC00C4C18\"") != std::string::npos;
  EXPECT_EQ(resets, 1) << "one hard-reset request";

  // The older chip family's reset is the same request.
  ks::ClearTrace();
  U16 status;
  U32 logInfo;
  // Puts the adapter back to OPERATIONAL first; it is still READY from the reset above, and the
  // state check after LegacyChipReset would otherwise prove nothing.
  ASSERT_TRUE(SendIOCInit(found[0].handle, &status, &logInfo));
  EXPECT_TRUE(LegacyChipReset(found[0].handle));
  EXPECT_EQ(GetIOCState(found[0].handle), ZPI2_IOC_STATE_READY);
  resets = 0;
  for (const std::string& line : ks::Trace())
    resets += line.find("\"request\":\"0xC00C4C18\"") != std::string::npos;
  EXPECT_EQ(resets, 1);
}

TEST_F(RegistryHost, TableHoldsTheFirst128AdaptersOnly) {
  Host("fleet:130");  // two more adapters than the table has slots
  const std::vector<Found> found = StartAndEnumerate();
  ASSERT_EQ(found.size(), 128u);
  // Handles count up from 0x01000001, so the 128th is 0x01000000 plus 0x80.
  EXPECT_EQ(found.back().handle, 0x01000080u);
  for (U32 i = 0; i < MAX_FAKE_IOC_STATE; i++) {
    // Slot and enumeration order must agree one to one; the fatal form stops at the first mismatch
    // instead of reporting up to 128 of them.
    ASSERT_EQ(gFakeIocState[i].handle, found[i].handle) << i;
    ASSERT_EQ(gFakeIocState[i].iocState, ZPI2_IOC_STATE_OPERATIONAL) << i;
  }
  EXPECT_EQ(GetIOCState(0x01000081), ZPI2_IOC_STATE_FAULT) << "the 129th adapter has no slot";
  U32 handle = 0;
  U16 a, b, c, d, e;
  U8 f, g, h, k;
  // Enumeration has already answered FALSE once. A further call must do the same and not start
  // over or move on to the two adapters left out.
  EXPECT_FALSE(FindNextPciChip(&handle, &a, &b, &c, &d, &f, &e, &g, &h, &k)) << "stays exhausted";
}

// ---- folding of the library's answer ----

class RegistryWrappers : public RegistryHost {
 protected:
  // Replaces only the set-up; the inherited TearDown still removes the host. Each test gets one
  // enumerated adapter and its handle.
  void SetUp() override {
    Host("single");
    const std::vector<Found> found = StartAndEnumerate();
    ASSERT_EQ(found.size(), 1u);
    handle_ = found[0].handle;
  }

  // Plants a rule on adapter 0, the only one of this host. Tests that change rules clear the old
  // ones first, so that just one is in force.
  void Fault(const std::string& rule) { Kivsim({"fault", "0", rule}); }

  U32 handle_ = 0;
  // Preloaded with a value no case expects, so that an output the wrapper failed to write is
  // noticed.
  U16 status_ = 0xEEEE;
  U32 logInfo_ = 0xEEEEEEEE;
};

struct FoldCase {
  const char* fault;  // "" for none
  BOOLEAN result;
  U16 status;
  U32 logInfo;
};

TEST_F(RegistryWrappers, FirmwareDownloadFoldsTheControllerStatus) {
  // The answer is TRUE only when the controller status is 0. The reverse does not hold: the
  // transport failure also leaves status and log information at 0, so a caller must look at the
  // return value first.
  const FoldCase cases[] = {
      {"", TRUE, 0, 0},
      {"status=0x09:0x0007", FALSE, 7, 0},                      // status without log information
      {"status=0x09:0x0004:0x31170000", FALSE, 4, 0x31170000},  // with it
      {"fail-ioctl=1", FALSE, 0, 0},                            // the transport failed
  };
  std::vector<U8> image(256, 0x5A);
  for (const FoldCase& c : cases) {
    Kivsim({"fault", "0", "--clear"});
    if (*c.fault) Fault(c.fault);
    // Set again for each row, so a zero must come from this call and not from the row before.
    status_ = 0xEEEE;
    logInfo_ = 0xEEEEEEEE;
    EXPECT_EQ(SendFirmwareDownload(handle_, 0x02, image.data(), U32(image.size()), 0, TRUE,
                                   &status_, &logInfo_),
              c.result)
        << c.fault;
    EXPECT_EQ(status_, c.status) << c.fault;
    EXPECT_EQ(logInfo_, c.logInfo) << c.fault;
  }
}

TEST_F(RegistryWrappers, UploadReportsTheImageSizeOnlyFromADeliveredReply) {
  U32 size = 0xEEEEEEEE;
  Fault("upload-size=boot:12345");
  // No buffer is passed, so the call is checked purely for the size it reports.
  EXPECT_TRUE(SendFirmwareUpload(handle_, 0x02, nullptr, 0, 0, &size, &status_, &logInfo_));
  EXPECT_EQ(size, 12345u);
  EXPECT_EQ(status_, 0);
  EXPECT_EQ(logInfo_, 0u);

  Kivsim({"fault", "0", "--clear"});
  Fault("fail-ioctl=1");
  size = 0xEEEEEEEE;
  EXPECT_FALSE(SendFirmwareUpload(handle_, 0x02, nullptr, 0, 0, &size, &status_, &logInfo_));
  // On a transport failure the size is overwritten with 0 rather than left at its old value.
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(status_, 0);
  EXPECT_EQ(logInfo_, 0u);

  Kivsim({"fault", "0", "--clear"});
  Fault("status=0x12:0x0022");
  EXPECT_FALSE(SendFirmwareUpload(handle_, 0x02, nullptr, 0, 0, &size, &status_, &logInfo_));
  EXPECT_EQ(status_, 0x22);
  EXPECT_EQ(logInfo_, 0u);
}

TEST_F(RegistryWrappers, ToolboxCleanPassesTheControllerVerdictOnAndAnswersByTheLibrary) {
  // Here, unlike in the firmware download, a controller rejection still answers TRUE: the fourth
  // row returns TRUE with status 4. A caller has to check both the return value and the status to
  // know that the clean was accepted.
  const struct {
    U32 flags;
    const char* fault;
    BOOLEAN result;
    U16 status;
    U32 logInfo;
  } cases[] = {
      {0x20000000, "", TRUE, 0, 0},
      {0x00000004, "", FALSE, 0, 0},  // refused by the library before anything is sent
      {0x40000000, "", FALSE, 0, 0},
      {0x20000000, "status=0x17:0x0004:0x12345678", TRUE, 4,
       0x12345678},  // rejection shows in the status
      {0x20000000, "fail-ioctl=1", FALSE, 0, 0},
  };
  for (const auto& c : cases) {
    Kivsim({"fault", "0", "--clear"});
    if (*c.fault) Fault(c.fault);
    status_ = 0xEEEE;
    logInfo_ = 0xEEEEEEEE;
    EXPECT_EQ(SendToolBoxClean(handle_, c.flags, &status_, &logInfo_), c.result)
        << std::hex << c.flags << c.fault;
    EXPECT_EQ(status_, c.status) << std::hex << c.flags << c.fault;
    EXPECT_EQ(logInfo_, c.logInfo) << std::hex << c.flags << c.fault;
  }
}

TEST_F(RegistryWrappers, IocFactsArePassedOnOnlyFromACleanReply) {
  Kivsim({"set", "0", "msg_version=0x0200", "ioc_exceptions=0x0010", "product_id=0x2713",
          "fw_version=0x0E000300", "number_of_ports=8"});
  U16 msgVersion = 0, exceptions = 0, productID = 0;
  U32 fwVersion = 0;
  U8 ports = 0;
  EXPECT_TRUE(SendIOCFacts(handle_, &msgVersion, &exceptions, &status_, &logInfo_, &productID,
                           &fwVersion, &ports));
  EXPECT_EQ(msgVersion, 0x0200);
  EXPECT_EQ(exceptions, 0x0010);
  EXPECT_EQ(productID, 0x2713);
  EXPECT_EQ(fwVersion, 0x0E000300u);
  EXPECT_EQ(ports, 8);
  EXPECT_EQ(status_, 0);

  Fault("status=0x03:0x0002");
  // These values differ from the ones the simulated adapter reports, so finding them unchanged
  // proves that the failed call wrote none of the facts. The status is still delivered, as the
  // check for 2 shows.
  msgVersion = exceptions = productID = 0xAAAA;
  fwVersion = 0xAAAAAAAA;
  ports = 0xAA;
  EXPECT_FALSE(SendIOCFacts(handle_, &msgVersion, &exceptions, &status_, &logInfo_, &productID,
                            &fwVersion, &ports));
  EXPECT_EQ(status_, 2);
  EXPECT_EQ(msgVersion, 0xAAAA);
  EXPECT_EQ(exceptions, 0xAAAA);
  EXPECT_EQ(productID, 0xAAAA);
  EXPECT_EQ(fwVersion, 0xAAAAAAAAu);
  EXPECT_EQ(ports, 0xAA);
}

TEST_F(RegistryWrappers, PortFactsAndPersistentClearFoldTheSameWay) {
  EXPECT_TRUE(SendPortFacts(handle_, 0, &status_, &logInfo_));
  EXPECT_EQ(status_, 0);
  // The rule carries log information after the status, so both must come through: 7 as the status
  // and 0x42 as the log information.
  Fault("status=0x05:0x0007:0x00000042");
  EXPECT_FALSE(SendPortFacts(handle_, 0, &status_, &logInfo_));
  EXPECT_EQ(status_, 7);
  EXPECT_EQ(logInfo_, 0x42u);

  Kivsim({"fault", "0", "--clear"});
  EXPECT_TRUE(ClearPersistentAll(handle_, &status_, &logInfo_));
  EXPECT_EQ(status_, 0);
  EXPECT_EQ(logInfo_, 0u);
  Fault("fail-ioctl=1");
  EXPECT_FALSE(ClearPersistentAll(handle_, &status_, &logInfo_));
}

TEST_F(RegistryWrappers, HostBootIsNotSupportedAndSendsNothing) {
  // Drops the requests made during set-up, so the empty trace at the end speaks for this call
  // alone.
  ks::ClearTrace();
  U8 image[16] = {};
  logInfo_ = 0xEEEEEEEE;
  // TRUE comes with status 1, so the return value alone does not tell a caller that the image was
  // delivered.
  EXPECT_TRUE(SendFirmwareHostBoot(handle_, image, sizeof(image), &status_, &logInfo_));
  EXPECT_EQ(status_, 1);
  EXPECT_EQ(logInfo_, 0xEEEEEEEEu);
  EXPECT_TRUE(ks::Trace().empty());
}

}  // namespace
