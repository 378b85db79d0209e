// SPDX-License-Identifier: Apache-2.0
// Adapter registry: the list built at start-up, selection by index and by PCI address, the
// SSVID:SSDID gate, chip names and the identity questions of the image checks. The registry is
// filled directly here (as start-up would), with IOC states planted in the platform's table.
#include <string>
#include <vector>

#include "manager_fixture.h"
#include "manager_testing.h"
#include "opcodes.h"
#include "operations.h"
#include "palmemio.h"
#include "palprint.h"

namespace {

struct AdapterSpec {
  U32 handle;
  U16 deviceID;
  U8 revID;
  U16 ssvID;
  U16 ssID;
  U8 bus;
  U8 dev;
  U8 func;
  U16 segment;
};

class RegistryTest : public ManagerTest {
 protected:
  // Appends adapters with indexes 0, 1, ... and marks each one operational.
  static void AddAdapters(const std::vector<AdapterSpec>& specs) {
    U32 index = 0;
    for (const AdapterSpec& a : specs) {
      ASSERT_TRUE(CreateAdapter(a.handle, index, 0x1000, a.deviceID, a.ssvID, a.ssID, a.revID,
                                a.dev, a.func, a.bus, a.segment));
      gFakeIocState[index] = {a.handle, ZPI2_IOC_STATE_OPERATIONAL};
      index++;
    }
  }

  static ADAPTER_ENTRY* Entry(U32 index) {
    ADAPTER_ENTRY* entry = adapterList;
    while (entry != nullptr && entry->adapterNum != index) entry = entry->next;
    return entry;
  }

  // Queues the command as the parser would and makes it the current one.
  static void Current(U32 opcode, const char* stringParam) {
    ASSERT_EQ(CreateCommand(opcode), 0);
    ASSERT_TRUE(SetString(stringParam));
  }

  static void CurrentIndex(const char* hexIndex) {
    ASSERT_EQ(CreateCommand(OP_CODE_CHOOSE_ADAP_NUM), 0);
    ASSERT_TRUE(SetIntOne(hexIndex, BASE_HEX));
  }
};

// ---- the list ----

TEST_F(RegistryTest, CreateAdapterKeepsEveryFieldAndDiscoveryOrder) {
  // Distinct values per field, so that a swapped argument shows.
  ASSERT_TRUE(
      CreateAdapter(0x01000001, 0, 0x1000, 0x0072, 0x1590, 0x3020, 3, 0x0B, 0x05, 0x4A, 0x0007));
  ASSERT_TRUE(CreateAdapter(0x01000002, 1, 0x1000, 0x0087, 0x1000, 0x0001, 1, 0x01, 0x02, 0x03, 0));
  const ADAPTER_ENTRY* first = adapterList;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->adapterHandle, 0x01000001u);
  EXPECT_EQ(first->adapterNum, 0u);
  EXPECT_EQ(first->vendorID, 0x1000);
  EXPECT_EQ(first->deviceID, 0x0072);
  EXPECT_EQ(first->ssvID, 0x1590);
  EXPECT_EQ(first->ssID, 0x3020);
  EXPECT_EQ(first->revID, 3);
  EXPECT_EQ(first->devNum, 0x0B);
  EXPECT_EQ(first->funcNum, 0x05);
  EXPECT_EQ(first->busNum, 0x4A);
  EXPECT_EQ(first->segNum, 0x0007);
  ASSERT_NE(first->next, nullptr);
  EXPECT_EQ(first->next->adapterHandle, 0x01000002u);
  EXPECT_EQ(first->next->next, nullptr);
  EXPECT_EQ(adapterSelected, nullptr) << "creating adapters selects none";
}

// ---- chip names ----

struct ChipNameCase {
  U16 deviceID;
  U8 revID;
  const char* name;
};

TEST_F(RegistryTest, ChipNamePaddedFallbackOrEmpty) {
  const ChipNameCase cases[] = {
      {0x0070, 0, "Alder(A0)     "},  // first row, first revision
      {0x0072, 3, "Birch(B2)     "},  // highest named revision
      {0x0072, 4, "Birch(Rev 4)"},    // one above it: fallback, no padding
      {0x0072, 7, "Birch(Rev 7)"},
      {0x0074, 5, "Cedar_1(B4)   "},
      {0x0064, 3, "Dogwood_1(Rev 3)"},
      {0x0080, 6, "Elmwood_1(E0) "},
      {0x0086, 2, "Larch_1(C0)   "},
      {0x006E, 2, "Larch_3(B1)   "},  // last row
      {0x0087, 255, "Larch_2(Rev 255)"},
      {0x0030, 0, ""},  // unknown device ID
      {0x0097, 0, ""},
  };
  for (const ChipNameCase& c : cases) {
    ResetAdapterRegistry();
    AddAdapters({{0x01000001, c.deviceID, c.revID, 0x1000, 0x3020, 1, 0, 0, 0}});
    adapterSelected = adapterList;
    EXPECT_EQ(std::string(GetChipName()), c.name)
        << "device 0x" << std::hex << c.deviceID << " rev " << std::dec << int(c.revID);
  }
}

TEST_F(RegistryTest, FallbackNameOutlivesTheNextSelection) {
  AddAdapters({{0x01000001, 0x0072, 7, 0x1000, 0x3020, 1, 0, 0, 0},
               {0x01000002, 0x0074, 9, 0x1000, 0x3020, 2, 0, 0, 0}});
  adapterSelected = Entry(0);
  const CHAR* first = GetChipName();
  adapterSelected = Entry(1);
  EXPECT_STREQ(GetChipName(), "Cedar_1(Rev 9)");
  EXPECT_STREQ(first, "Birch(Rev 7)");
}

TEST_F(RegistryTest, NoSelectionHasNoNameAndNoIdentity) {
  AddAdapters({{0x01000001, 0x0072, 3, 0x1000, 0x3020, 1, 0, 0, 0}});
  U16 a = 0xAAAA, b = 0xBBBB;
  U8 r = 0xCC;
  EXPECT_STREQ(GetChipName(), "");
  EXPECT_FALSE(GetDeviceRevID(&a, &r));
  EXPECT_FALSE(GetSubSysID(&a, &b));
  EXPECT_EQ(a, 0xAAAA);
  EXPECT_EQ(b, 0xBBBB);
  EXPECT_EQ(r, 0xCC);
}

// ---- identity of the selected adapter ----

struct IdentityCase {
  U16 deviceID, ssvID, ssID;
  bool devRevFound, subSysFound;
};

TEST_F(RegistryTest, IdentityAnswersOnlyForNonZeroIds) {
  const IdentityCase cases[] = {
      {0x0072, 0x1000, 0x3020, true, true},
      {0x0000, 0x1000, 0x3020, false, true},
      {0x0072, 0x0000, 0x3020, true, false},
      {0x0072, 0x1000, 0x0000, true, false},
  };
  for (const IdentityCase& c : cases) {
    ResetAdapterRegistry();
    AddAdapters({{0x01000001, c.deviceID, 5, c.ssvID, c.ssID, 1, 0, 0, 0}});
    adapterSelected = adapterList;
    U16 dev = 0xAAAA, ssv = 0xBBBB, ss = 0xCCCC;
    U8 rev = 0xDD;
    EXPECT_EQ(GetDeviceRevID(&dev, &rev) == TRUE, c.devRevFound);
    EXPECT_EQ(dev, c.devRevFound ? c.deviceID : 0xAAAA);
    EXPECT_EQ(rev, c.devRevFound ? 5 : 0xDD);
    EXPECT_EQ(GetSubSysID(&ssv, &ss) == TRUE, c.subSysFound);
    EXPECT_EQ(ssv, c.subSysFound ? c.ssvID : 0xBBBB);
    EXPECT_EQ(ss, c.subSysFound ? c.ssID : 0xCCCC);
  }
}

// ---- "-c" ----

TEST_F(RegistryTest, ChooseByNumSelectsByHexIndexAndSaysWhich) {
  std::vector<AdapterSpec> fleet;
  for (U32 i = 0; i < 17; i++)
    fleet.push_back({0x01000001 + i, 0x0072, 0, 0x1000, 0x3020, U8(i), 0, 0, 0});
  fleet[16].deviceID = 0x0087;
  fleet[16].revID = 6;
  AddAdapters(fleet);
  CurrentIndex("10");  // hexadecimal: adapter 16
  U16 status = 0xEEEE;
  U32 logInfo = 0xEEEEEEEE;
  EXPECT_TRUE(ChooseAdapterByNum(0, &status, &logInfo));
  EXPECT_EQ(adapterSelected, Entry(16));
  EXPECT_EQ(status, 0);
  EXPECT_EQ(logInfo, 0u);
  EXPECT_EQ(Output(), "\tAdapter Selected is a Vantix SAS: Larch_2(E0)   \n\n");
}

TEST_F(RegistryTest, ChooseByNumShowsChipStatusOnlyInDebugMode) {
  AddAdapters({{0x01000001, 0x0072, 0, 0x1000, 0x3020, 1, 0, 0, 0}});
  SetOutputFlags(OUTPUT_DEBUG);
  CurrentIndex("0");
  U16 status;
  U32 logInfo;
  EXPECT_TRUE(ChooseAdapterByNum(0, &status, &logInfo));
  EXPECT_EQ(Output(),
            "\tAdapter Selected is a Vantix SAS: Birch(A0)     \n\n\tChip status 20000000:\n\n");
}

TEST_F(RegistryTest, ChooseByNumBeyondTheListFailsSilently) {
  AddAdapters({{0x01000001, 0x0072, 0, 0x1000, 0x3020, 1, 0, 0, 0},
               {0x01000002, 0x0072, 0, 0x1000, 0x3020, 2, 0, 0, 0}});
  CurrentIndex("2");
  U16 status = 0xEEEE;
  U32 logInfo = 0xEEEEEEEE;
  EXPECT_FALSE(ChooseAdapterByNum(0, &status, &logInfo));
  EXPECT_EQ(adapterSelected, nullptr);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(logInfo, 0u);
  EXPECT_EQ(Output(), "");
}

TEST_F(RegistryTest, ChooseByNumAnswersWithTheOperationalCheck) {
  // A faulted controller in silent mode: the selection happens, the check refuses it.
  AddAdapters({{0x01000001, 0x0072, 0, 0x1000, 0x3020, 1, 0, 0, 0}});
  gFakeIocState[0].iocState = ZPI2_IOC_STATE_FAULT;
  SetOutputFlags(OUTPUT_SILENT);
  CurrentIndex("0");
  U16 status;
  U32 logInfo;
  EXPECT_FALSE(ChooseAdapterByNum(0, &status, &logInfo));
  EXPECT_EQ(adapterSelected, Entry(0));
  EXPECT_NE(Output().find("Selected Adapter does not have valid firmware"), std::string::npos);
}

// ---- "-cpci" ----

struct PciCase {
  const char* address;
  int selected;  // adapter index, -1 for none
};

class ChooseByPciTest : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    AddAdapters({
        {0x01000001, 0x0072, 0, 0x1000, 0x3020, 0x02, 0x00, 0, 1},  // bus 2, dev 0, fn 0, segment 1
        {0x01000002, 0x0072, 0, 0x1000, 0x3020, 0x02, 0x1A, 0, 0},  // bus 2, dev 0x1A, fn 0
        {0x01000003, 0x0072, 0, 0x1000, 0x3020, 0x4A, 0x0B, 3,
         2},  // bus 0x4A, dev 11, fn 3, segment 2
    });
    Current(OP_CODE_CHOOSE_ADAP_PCI_INFO, "");
  }

  // The address becomes the string of the current "-cpci" command.
  BOOLEAN Choose(const char* address) {
    adapterSelected = nullptr;
    EXPECT_TRUE(SetString(address));
    status_ = 0xEEEE;
    logInfo_ = 0xEEEEEEEE;
    return ChooseAdapterByPci(0, &status_, &logInfo_);
  }

  U16 status_ = 0;
  U32 logInfo_ = 0;
};

TEST_F(ChooseByPciTest, BothFormsAndTheSegmentRule) {
  const PciCase cases[] = {
      {"2:0:0", 0},                                          // three fields: any segment
      {"0:2:0:0", 0},                                        // segment 0 matches every segment
      {"1:2:0:0", 0},                                        // segment 1 is this adapter's
      {"3:2:0:0", -1},                                       // no adapter in segment 3
      {"2:1a:0", 1},      {"0:2:1a:0", 1}, {"02:1A:00", 1},  // two digits and capitals
      {"4a:b:3", 2},      {"4a:b:13", 2},  // three fields: the function's low four bits
      {"2:4a:b:0003", 2},  // the last field of the four-field form may have four digits
      {"4a:b:0", -1},      // function differs
      {"5:0:0", -1},
  };
  for (const PciCase& c : cases) {
    const BOOLEAN result = Choose(c.address);
    EXPECT_EQ(result == TRUE, c.selected >= 0) << c.address;
    EXPECT_EQ(adapterSelected, c.selected >= 0 ? Entry(U32(c.selected)) : nullptr) << c.address;
    EXPECT_EQ(status_, 0) << c.address;
    EXPECT_EQ(logInfo_, 0u) << c.address;
  }
}

TEST_F(ChooseByPciTest, MalformedAddressesAreRefusedWithAMessage) {
  const char* cases[] = {
      "",           // no field at all
      "2:0",        // too few fields
      "1:2:3:4:5",  // too many
      "2:00a:0",    // a byte field of three digits
      "123:0:0",
      "0:2:0:00000",  // five digits in the last field
      "2:0:100",      // the three-field function is a byte field too
      "2::0",         // empty field
      "2:0:0:",
      "2:0:g",  // not a hexadecimal digit
      "2:0:0 ",
  };
  for (const char* address : cases) {
    const size_t before = Output().size();
    EXPECT_FALSE(Choose(address)) << address;
    EXPECT_EQ(adapterSelected, nullptr) << address;
    const std::string shown = Output().substr(before);
    EXPECT_EQ(shown.rfind(std::string("\tERROR: Invalid PCI address \"") + address + "\": ", 0), 0u)
        << address << " showed: " << shown;
    EXPECT_NE(
        shown.find(
            "\tExpected bus:device:function or segment:bus:device:function in hexadecimal.\n"),
        std::string::npos)
        << address;
  }
}

TEST_F(ChooseByPciTest, RefusalNamesTheOffendingCharacter) {
  EXPECT_FALSE(Choose("2:0:g"));
  EXPECT_EQ(Output(),
            "\tERROR: Invalid PCI address \"2:0:g\": 'g' is not a hexadecimal digit.\n"
            "\tExpected bus:device:function or segment:bus:device:function in hexadecimal.\n");
}

// ---- "-testssid" ----

struct SsidCase {
  const char* text;
  BOOLEAN result;
  bool statusCleared;  // the compare cases clear status and logInfo; the parse errors do not
  const char* shown;
};

TEST_F(RegistryTest, SsidGateComparesOrNamesTheFault) {
  const SsidCase cases[] = {
      {"1000:3020", TRUE, true, "\tCurrent adapter verified for SSVID:SSDID (1000:3020)\n\n"},
      {"1000:3021", FALSE, true,
       "\tFailed SSVID:SSDID check\n\t\tSSVID to check: 1000 - SSVID found: 1000\n"
       "\t\tSSDID to check: 3021 - SSDID found: 3020\n"},
      {"ABCD:3020", FALSE, true,
       "\tFailed SSVID:SSDID check\n\t\tSSVID to check: abcd - SSVID found: 1000\n"
       "\t\tSSDID to check: 3020 - SSDID found: 3020\n"},
      // Without ':' the SSVID keeps its start value.
      {"3020", FALSE, true,
       "\tFailed SSVID:SSDID check\n\t\tSSVID to check: ffff - SSVID found: 1000\n"
       "\t\tSSDID to check: 3020 - SSDID found: 3020\n"},
      {"100:3020", FALSE, false,
       "\tIllegal SSVID value found (1000)\n"},  // digits fill from the top
      {"10000:3020", FALSE, false, "\tIllegal SSVID value found (1000)\n"},
      {"1000:30g0", FALSE, false, "\tIllegal Character \"g\" found in command line\n"},
      {"1000:302", FALSE, false, "\tIllegal SSDID value found (3020)\n"},
      {"1000:30200", FALSE, false, "\tIllegal SSDID value found (3020)\n"},
      {"", FALSE, false, "\tIllegal SSDID value found (0000)\n"},
      // A second ':' is refused, so that a longer string cannot pass on its last two groups.
      {"1008:1615:1000:3020", FALSE, false, "\tIllegal Character \":\" found in command line\n"},
      {"1000:3020:", FALSE, false, "\tIllegal Character \":\" found in command line\n"},
      {"1000::3020", FALSE, false, "\tIllegal SSVID value found (0000)\n"},
  };
  AddAdapters({{0x01000001, 0x0072, 0, 0x1000, 0x3020, 1, 0, 0, 0}});
  adapterSelected = adapterList;
  Current(OP_CODE_CHECK_SSID, "");
  for (const SsidCase& c : cases) {
    ASSERT_TRUE(SetString(c.text));
    U16 status = 0xEEEE;
    U32 logInfo = 0xEEEEEEEE;
    const size_t before = Output().size();
    EXPECT_EQ(CheckAdapterBySsid(adapterList->adapterHandle, &status, &logInfo), c.result)
        << c.text;
    EXPECT_EQ(Output().substr(before), c.shown) << c.text;
    EXPECT_EQ(status, c.statusCleared ? 0 : 0xEEEE) << c.text;
    EXPECT_EQ(logInfo, c.statusCleared ? 0u : 0xEEEEEEEEu) << c.text;
  }
}

TEST_F(RegistryTest, SsidGateShowsInSilentMode) {
  AddAdapters({{0x01000001, 0x0072, 0, 0x1000, 0x3020, 1, 0, 0, 0}});
  adapterSelected = adapterList;
  SetOutputFlags(OUTPUT_SILENT);
  Current(OP_CODE_CHECK_SSID, "1000:3020");
  U16 status;
  U32 logInfo;
  EXPECT_TRUE(CheckAdapterBySsid(adapterList->adapterHandle, &status, &logInfo));
  EXPECT_EQ(Output(), "\tCurrent adapter verified for SSVID:SSDID (1000:3020)\n\n");
}

}  // namespace
