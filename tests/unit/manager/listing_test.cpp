// SPDX-License-Identifier: Apache-2.0
// "-listall" rows that need the process's own IOC state or odd flash contents: an adapter that is
// not operational, an NVDATA image with another directory signature, a version too wide for its
// cell, and the selection given back afterwards; and the firmware family tag of "-list". Runs
// against an in-process simulated host.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "adapter.h"
#include "KivLib2Int.h"
#include "ferroxmain.h"
#include "kivsim_testing.h"
#include "linuxpal.h"
#include "manager_fixture.h"
#include "operations.h"
#include "palzpi.h"
#include "testkit.h"

namespace {

// Lists the adapters of a simulated host after changing the state or firmware of one of them, and
// compares the printed rows character by character. A test first sets an IOC state or loads a
// built image, then selects an adapter, and only then runs the listing. The captured output keeps
// growing during a test, so a test that lists more than once remembers the size before each
// listing and looks only at what follows.
class ListAllOnHost : public ManagerOnHost {
 protected:
  ListAllOnHost() : ManagerOnHost("default") {}
  void SetUp() override {
    ManagerOnHost::SetUp();
    // A fatal failure in the base set-up only leaves that function, so without this check the
    // lines below would run on a host that never came up.
    if (HasFatalFailure()) return;
    ASSERT_NE(adapterList, nullptr);
    // The tests use adapters 0 and 1, so the host has to offer at least two.
    ASSERT_NE(adapterList->next, nullptr);
  }

  ADAPTER_ENTRY* Adapter(U32 n) {
    // Goes by adapterNum and not by position in the list, and gives null when no entry has that
    // number.
    ADAPTER_ENTRY* a = adapterList;
    while (a != nullptr && a->adapterNum != n) a = a->next;
    return a;
  }

  static void SetIocState(U32 handle, U32 state) {
    // Changes this process's own state slot for the handle; a handle without a slot changes
    // nothing.
    for (FAKE_IOC_STATE& slot : gFakeIocState) {
      if (slot.handle == handle) slot.iocState = state;
    }
  }

  void LoadFirmware(U32 adapter, const testkit::FirmwareOptions& fw) {
    const std::string file = host_ + "/listing-fw.bin";
    const testkit::Bytes image = testkit::BuildFirmware(fw);
    FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(image.data(), 1, image.size(), f), image.size());
    // Closing writes out the buffered bytes, so the file has to be closed before the simulator's
    // command reads it.
    std::fclose(f);
    ASSERT_EQ(kivsim::testing::Kivsim(
                  {"region", host_, std::to_string(adapter), "firmware", "--load", file}),
              0);
    // The image was loaded through the simulator's command, so this process has to pick up the
    // changed state before it lists anything.
    kivsim::testing::ReloadState();
  }

  // The table row of adapter n (its line from "n  " to the line end).
  std::string Row(const std::string& shown, U32 n) {
    std::istringstream lines(shown);
    // The two blanks end the number, so "1  " does not match a row that starts with "10".
    const std::string start = std::to_string(n) + "  ";
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind(start, 0) == 0) return line;
    }
    // An empty string makes the caller's comparison fail and show the row it expected.
    return "";
  }

  std::string ListAllOutput() {
    // Starts with a value that is not success, so the 0 checked below must have been written by
    // the listing.
    U16 status = 0xFFFF;
    U32 logInfo = 0;
    EXPECT_TRUE(ListAllAdapters(adapterSelected != nullptr ? adapterSelected->adapterHandle : 0,
                                &status, &logInfo));
    EXPECT_EQ(status, 0);
    return Output();
  }
};

TEST_F(ListAllOnHost, AdapterThatIsNotOperationalGetsTheUpdateLine) {
  struct Case {
    const char* name;
    U32 state;
    bool operational;
  };
  const Case cases[] = {
      {"fault", ZPI2_IOC_STATE_FAULT, false},
      {"reset", ZPI2_IOC_STATE_RESET, false},
      {"ready: the listing initialises it", ZPI2_IOC_STATE_READY, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ADAPTER_ENTRY* second = Adapter(1);
    // Only the second adapter is changed; the first one's row, checked at the end of each round,
    // must stay as it was.
    SetIocState(second->adapterHandle, c.state);
    // Without this offset Row would find the line of an earlier round first.
    const size_t before = Output().size();
    adapterSelected = Adapter(0);
    const std::string shown = ListAllOutput().substr(before);
    if (c.operational) {
      EXPECT_EQ(Row(shown, 1),
                "1  Larch_2(D1)     11.00.00.00    0b.00.02.00    07.21.00.00     00:03:00:00");
      // Only the state bits are compared, as the word can carry other bits too.
      EXPECT_EQ(GetIOCState(second->adapterHandle) & ZPI2_IOC_STATE_MASK,
                ZPI2_IOC_STATE_OPERATIONAL);
    } else {
      EXPECT_EQ(Row(shown, 1), "1  Larch_2(D1)    \tController not Operational, Update Firmware!");
    }
    EXPECT_EQ(Row(shown, 0),
              "0  Birch(B2)       11.00.00.00    0b.00.02.00    07.21.00.00     00:01:00:00");
  }
}

TEST_F(ListAllOnHost, SelectionIsGivenBack) {
  // Both adapters are tried, because a listing that simply went back to the first one would pass
  // with 0 alone.
  for (U32 chosen : {0u, 1u}) {
    adapterSelected = Adapter(chosen);
    ListAllOutput();
    EXPECT_EQ(adapterSelected, Adapter(chosen));
  }
}

TEST_F(ListAllOnHost, NvdataWithAnotherDirectorySignatureShowsZeros) {
  testkit::FirmwareOptions fw = testkit::DefaultFirmwareOptions(0x0072, 3);
  // Only the signature differs from the default image, so the NVDATA version alone turns to zeros
  // and the other columns keep their values.
  fw.Ext(testkit::kExtNvdata).nvdata.dirSignature = 0x12345678;
  LoadFirmware(0, fw);
  adapterSelected = Adapter(0);
  EXPECT_EQ(Row(ListAllOutput(), 0),
            "0  Birch(B2)       11.00.00.00    00.00.00.00    07.21.00.00     00:01:00:00");
}

TEST_F(ListAllOnHost, VersionWiderThanItsCellIsCutTo13Characters) {
  testkit::FirmwareOptions fw = testkit::DefaultFirmwareOptions(0x0072, 3);
  fw.fwVersion = testkit::MakeVersion(255, 255, 255, 255);
  LoadFirmware(0, fw);
  adapterSelected = Adapter(0);
  EXPECT_EQ(Row(ListAllOutput(), 0),
            "0  Birch(B2)       255.255.255.2  0b.00.02.00    07.21.00.00     00:01:00:00");
}

// "-list" tags the product ID by its family bits (11..8) alone: IT, IR, or nothing but the blank.
TEST_F(ListAllOnHost, ListTagsTheProductIdByItsFamilyBits) {
  struct Case {
    U16 productId;
    const char* line;
  };
  // 0x2213 and 0xF2FF share the family digit 2 and are both IT, whatever the other digits are; 7
  // gives IR in the same way. The digits 1 and F have no tag, but the blank before it is still
  // printed.
  const Case cases[] = {
      {0x2213, "\tFirmware Product ID            : 0x2213 (IT)\n"},
      {0x2713, "\tFirmware Product ID            : 0x2713 (IR)\n"},
      {0xF2FF, "\tFirmware Product ID            : 0xf2ff (IT)\n"},
      {0x0700, "\tFirmware Product ID            : 0x0700 (IR)\n"},
      {0x2113, "\tFirmware Product ID            : 0x2113 \n"},
      {0x2F13, "\tFirmware Product ID            : 0x2f13 \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    testkit::FirmwareOptions fw = testkit::DefaultFirmwareOptions(0x0072, 3);
    fw.productId = c.productId;
    LoadFirmware(0, fw);
    adapterSelected = Adapter(0);
    const size_t before = Output().size();
    U16 status = 0;
    U32 logInfo = 0;
    EXPECT_TRUE(ListAdapter(adapterSelected->adapterHandle, &status, &logInfo));
    const std::string shown = Output().substr(before);
    // The version line is part of the searched text, so it must follow directly after the product
    // line.
    EXPECT_NE(shown.find(std::string(c.line) + "\tFirmware Version               : 11.00.00.00\n"),
              std::string::npos)
        << shown;
  }
}

}  // namespace
