// SPDX-License-Identifier: Apache-2.0
// Adapter discovery and adapter information against kivsim: the order across control devices,
// handles and descriptions, the family filter and the devices it opens, discovery running once,
// the end of the list, and the refresh path of an adapter whose IOC facts failed.
#include <set>

#include "kivlib2_fixture.h"
#include "kivlib2_testing.h"

namespace kivlib2test {
namespace {

// Builds simulated adapters, runs discovery over them, and checks both the library's entry list
// and the driver calls that kivsim traced. Adapters, pages and faults have to be in place before
// the call that should see them, because a list that holds adapters is not searched again.
// Discover starts a fresh library and returns the trace of that one search, and some tests use
// Start instead and look at the adapter information afterwards. Expected values are often read
// from the simulator's saved pages and regions, so they follow its data rather than fixed numbers.
class KivLib2Discovery : public KivLib2Sim {
 protected:
  // Runs discovery on a fresh library and returns the trace of it.
  std::vector<json> Discover(U32 flags, U32* count) {
    // A fresh start empties the list; with entries left in it the count call below would answer
    // from them without searching.
    EXPECT_EQ(KivLib2Init(), VANTIX_STATUS_SUCCESS);
    kivsim::testing::ClearTrace();
    *count = 0xFFFF;
    // The status is ignored on purpose, since a host without adapters makes the call fail and is
    // tested through here as well. The preset 0xFFFF then shows that a count of 0 was written by
    // the library.
    KivLib2GetAdapterCount(count, flags);
    return Trace();
  }

  // A set keeps each path once, so it shows which devices were opened but neither how often nor in
  // which order.
  static std::set<std::string> OpenedPaths(const std::vector<json>& trace) {
    std::set<std::string> paths;
    for (const json& c : trace) {
      if (c["call"] == "open") paths.insert(c["path"]);
    }
    return paths;
  }
};

// The adapters are added in the reverse of the expected order, so a list that followed insertion
// would fail.
TEST_F(KivLib2Discovery, OrderFollowsControlDevicesThenAdapterNumbers) {
  AddAdapter(
      {"control_device=/dev/kiv2ctl", "adapter_number=2", "device_id=0x87", "location=0x00004A0B"});
  AddAdapter({"control_device=/dev/kiv2ctl", "adapter_number=0"});
  AddAdapter({"control_device=/dev/kiv2ctl_sv", "adapter_number=0", "device_id=0x64"});
  U32 count = 0;
  std::vector<json> trace = Discover(kToolFlags, &count);
  ASSERT_EQ(count, 3u);
  // The number in the description is the adapter number, not the position in the list: the third
  // entry is "SAS Host 2". Adapter numbers are unique per control device only, which is why "SAS
  // Host 0" appears twice and the handle is needed to tell the two apart.
  struct Expected {
    KIVLIB2_HANDLE handle;
    const char* path;
    U32 adapterNumber;
    const char* description;
    U32 deviceId;
  } expected[] = {
      {0x01000001, "/dev/kiv2ctl_sv", 0, "SAS Host 0", 0x64},
      {0x01000002, "/dev/kiv2ctl", 0, "SAS Host 0", 0x72},
      {0x01000003, "/dev/kiv2ctl", 2, "SAS Host 2", 0x87},
  };
  ADAPTER_LIST_ENTRY* entry = gPtrLibraryExtension->AdapterList;
  for (const Expected& e : expected) {
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->Handle, e.handle);
    EXPECT_STREQ(entry->ControlDevicePath, e.path);
    EXPECT_EQ(entry->AdapterNumber, e.adapterNumber);
    EXPECT_EQ(entry->EntryFlags, 0x01000001u);
    EXPECT_EQ(entry->VendorId, 0x1000);
    EXPECT_EQ(entry->InfoValid, 1u);
    EXPECT_EQ(entry->IsZpi25, 0u);
    EXPECT_STREQ(entry->AdapterInfo.SystemAdapterInfo.DeviceDescription, e.description);
    EXPECT_EQ(entry->AdapterInfo.DriverAdapterInfo.PciDeviceId, e.deviceId);
    entry = entry->Next;
  }
  // Reaching null after three steps shows that the links agree with the count.
  EXPECT_EQ(entry, nullptr);
  // One open per control device, and one IOC information request per adapter number.
  EXPECT_EQ(OpenedPaths(trace), (std::set<std::string>{"/dev/kiv2ctl_sv", "/dev/kiv2ctl"}));
  size_t infoRequests = 0;
  for (const json& c : trace) {
    if (c["call"] == "ioctl" && c["request"] == "0xC05C4C11") infoRequests++;
  }
  // Two opened devices with 255 numbers each make 510 requests. The search does not stop at an
  // unused number, which is how adapter 2 is found although there is no adapter 1.
  EXPECT_EQ(infoRequests, 2u * 255u);

  // Each adapter is addressed through the path and number of its own entry.
  for (KIVLIB2_HANDLE h : {0x01000001u, 0x01000003u}) {
    kivsim::testing::ClearTrace();
    U8 reply[28] = {};
    U32 replyLength = sizeof(reply);
    ASSERT_EQ(KivLib2GetPortFacts(&h, 0, reply, &replyLength, nullptr), VANTIX_STATUS_SUCCESS);
    std::vector<json> t = Trace();
    // One request leaves three trace records, open, ioctl and close, so index 1 is the ioctl.
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[1]["path"], h == 0x01000001u ? "/dev/kiv2ctl_sv" : "/dev/kiv2ctl");
    // Handle 0x01000003 leads to adapter number 2, so the number inside a handle must not be taken
    // for the driver's adapter number.
    EXPECT_EQ(t[1]["adapter_number"], h == 0x01000001u ? 0 : 2);
  }
}

// Two separate rules reduce seven adapters to three: 0x97 and 0x7E are refused by family, and the
// last two rows have an admitted ID but sit on devices that the tool's flags do not open.
TEST_F(KivLib2Discovery, FamilyFilterAndTheDevicesItOpens) {
  struct Row {
    const char* device;
    U32 number;
    const char* deviceId;
  } rows[] = {
      {"/dev/kiv2ctl", 0, "0x97"}, {"/dev/kiv2ctl", 1, "0x7E"}, {"/dev/kiv2ctl", 2, "0x72"},
      {"/dev/kiv2ctl", 3, "0x87"}, {"/dev/kiv2ctl", 4, "0x30"}, {"/dev/hpvsactl", 0, "0x72"},
      {"/dev/kiv3ctl", 0, "0x72"},
  };
  for (const Row& r : rows) {
    AddAdapter({std::string("control_device=") + r.device,
                "adapter_number=" + std::to_string(r.number),
                std::string("device_id=") + r.deviceId});
  }
  U32 count = 0;
  std::vector<json> trace = Discover(kToolFlags, &count);
  EXPECT_EQ(count, 3u);
  std::vector<U32> ids;
  for (ADAPTER_LIST_ENTRY* e = gPtrLibraryExtension->AdapterList; e != nullptr; e = e->Next)
    ids.push_back(e->DeviceId);
  EXPECT_EQ(ids, (std::vector<U32>{0x72, 0x87, 0x30}));
  EXPECT_EQ(OpenedPaths(trace), (std::set<std::string>{"/dev/kiv2ctl_sv", "/dev/kiv2ctl"}));

  // Empties the list, without which the new flags would have no effect on what is listed.
  KivLib2ResetState();
  trace = Discover(0x0200000F, &count);
  // Five adapters on the first device and one on each of the other two give 7.
  EXPECT_EQ(count, 7u) << "without the filter flag every adapter is listed";
  EXPECT_EQ(OpenedPaths(trace), (std::set<std::string>{"/dev/kiv2ctl_sv", "/dev/kiv2ctl",
                                                       "/dev/hpvsactl", "/dev/kiv3ctl"}));
  ADAPTER_LIST_ENTRY* first = gPtrLibraryExtension->AdapterList;
  ASSERT_NE(first, nullptr);
  // With the filter off, adapter numbers 0 and 1 come first. Their IDs 0x97 and 0x7E show that the
  // generation marks are set per entry.
  EXPECT_EQ(first->DeviceId, 0x97);
  EXPECT_EQ(first->IsZpi25, 1u);
  EXPECT_EQ(first->Next->IsSkyvault, 1u);
}

TEST_F(KivLib2Discovery, RunsOnceWhileTheListHoldsAdapters) {
  AddAdapter();
  U32 count = 0;
  Discover(kToolFlags, &count);
  ASSERT_EQ(count, 1u);
  kivsim::testing::ClearTrace();
  U32 again = 0;
  // The second call passes flags that would admit more and open four devices. The unchanged count
  // and the empty trace show that the stored list answered, so new flags take effect on the list
  // only after a reset or a new start.
  EXPECT_EQ(KivLib2GetAdapterCount(&again, 0x0200000F), VANTIX_STATUS_SUCCESS);
  EXPECT_EQ(again, 1u);
  EXPECT_EQ(gPtrLibraryExtension->DiscoveryFlags, 0x0200000Fu) << "the flags are still recorded";
  EXPECT_TRUE(Trace().empty());
}

TEST_F(KivLib2Discovery, EmptyHostFailsAndIsSearchedAgain) {
  U32 count = 0;
  std::vector<json> trace = Discover(kToolFlags, &count);
  EXPECT_EQ(count, 0u);
  // An empty result is not remembered as a finished search. The adapter added next is therefore
  // found by simply calling again, with no reset in between.
  EXPECT_EQ(KivLib2GetAdapterCount(&count, kToolFlags), VANTIX_STATUS_FAILED);
  AddAdapter();
  EXPECT_EQ(KivLib2GetAdapterCount(&count, kToolFlags), VANTIX_STATUS_SUCCESS);
  EXPECT_EQ(count, 1u);
  // Covers a host with no driver at all, which must give the same count of 0 as a driver without
  // adapters.
  kivsim::testing::UseNoDriver();
  KivLib2ResetState();
  trace = Discover(kToolFlags, &count);
  EXPECT_EQ(count, 0u);
  // Returns the simulator to this test's state folder before the fixture is torn down.
  kivsim::testing::UseStateFolder(dir);
}

TEST_F(KivLib2Discovery, AdapterInfoCopiesTheDriverRecordAndEndsAtTheCount) {
  AddAdapter({"device_id=0x87", "revision=2", "subsystem_vendor_id=0x1028", "subsystem_id=0x1F1C",
              "location=0x00004A0B", "host_scsi_id=7", "zpi_version=0x0200", "num_devices=4"});
  AddAdapter({"adapter_number=1"});
  ASSERT_EQ(Start(), 2u);
  // Taken from the simulator so that the expected version is computed from the same bytes the
  // library uploads.
  std::vector<U8> boot = SavedRegion("0", "boot");
  KIVLIB2_ADAPTER_INFO info;
  // Filling with 0xCC first makes the fields expected to be 0, such as the segment number and PCIe
  // width, prove that they were copied.
  memset(&info, 0xCC, sizeof(info));
  ASSERT_EQ(KivLib2GetAdapterInfo(0, nullptr, &info, nullptr), VANTIX_STATUS_SUCCESS);
  const KIVLIB2_DRIVER_ADAPTER_INFO& d = info.DriverAdapterInfo;
  EXPECT_EQ(info.Handle, 0x01000001u);
  EXPECT_EQ(d.PciDeviceId, 0x87u);
  EXPECT_EQ(d.PciDeviceHwRev, 2u);
  EXPECT_EQ(d.PciSSVendorId, 0x1028u);
  EXPECT_EQ(d.PciSSDeviceId, 0x1F1Cu);
  EXPECT_EQ(d.PciAddress.u.AsDWORD, 0x00004A0Bu);
  // In 0x00004A0B the second byte gives bus 0x4A and the low byte 0x0B gives device 11, function
  // 0. The device number is thus in the low bits; the usual PCI layout would read 0x0B as device
  // 1, function 3.
  EXPECT_EQ(d.PciAddress.u.Bits.BusNumber, 0x4Au);
  EXPECT_EQ(d.PciAddress.u.Bits.DeviceNumber, 11u);
  EXPECT_EQ(d.PciAddress.u.Bits.FunctionNumber, 0u);
  EXPECT_EQ(d.PciAddress.SegmentNumber, 0u);
  EXPECT_EQ(d.HostScsiId, 7);
  EXPECT_EQ(d.NumDevicesAttached, 4u);
  EXPECT_EQ(d.ZpiVersion, 0x0200u);
  EXPECT_STREQ(d.DriverVersion, "kiv2sas 20.00.01.00");
  EXPECT_EQ(d.BiosVersion, ExtractBiosVersion(boot.data(), static_cast<U32>(boot.size())));
  EXPECT_NE(d.BiosVersion, 0u);
  EXPECT_EQ(d.PCIeWidth, 0) << "IO unit page 7 is read only on the refresh path";
  EXPECT_STREQ(info.SystemAdapterInfo.DeviceDescription, "SAS Host 0");
  EXPECT_STREQ(info.SystemAdapterInfo.FriendlyName, KivLib2FriendlyName(0x87));
  // The boot-services version costs one size query plus the one 4 KiB piece that holds the ROM
  // header and the x86 image's PCI data structure, not the whole region.
  ASSERT_GT(boot.size(), 0x1000u);
  EXPECT_EQ(Commands().size(), 2u);

  KIVLIB2_HANDLE second = 0x01000002;
  ASSERT_EQ(KivLib2GetAdapterInfo(0, &second, &info, nullptr), VANTIX_STATUS_SUCCESS);
  EXPECT_EQ(info.Handle, 0x01000002u) << "a handle wins over the index";
  // Two adapters have the positions 0 and 1, so the count itself is the first position out of
  // range.
  EXPECT_EQ(KivLib2GetAdapterInfo(2, nullptr, &info, nullptr), VANTIX_STATUS_ADAPTER_OUT_OF_RANGE);
  EXPECT_EQ(KivLib2GetAdapterInfo(0, nullptr, nullptr, nullptr), VANTIX_STATUS_SUCCESS)
      << "null info skips the copy";
}

TEST_F(KivLib2Discovery, ErasedBootRegionLeavesTheVersionAlone) {
  std::string index = AddAdapter();
  // Erased before the library starts, so the entry has no earlier version to keep and the 0 below
  // is its initial value.
  Verb({"region", "@", index, "boot", "--erase"});
  ASSERT_EQ(Start(), 1u);
  KIVLIB2_ADAPTER_INFO info = {};
  EXPECT_EQ(KivLib2GetAdapterInfo(0, nullptr, &info, nullptr), VANTIX_STATUS_SUCCESS);
  EXPECT_EQ(info.DriverAdapterInfo.BiosVersion, 0u);
  // The answer to the size query already shows that there is nothing to read, so no upload of data
  // follows.
  EXPECT_EQ(Commands().size(), 1u) << "only the size query";
}

// A size query answering fewer bytes than the fields the version is read from: the region gives
// no version, and the one read before stays (not a 0 made up from bytes that are not there).
TEST_F(KivLib2Discovery, BootRegionTooShortForTheVersionLeavesTheVersionAlone) {
  std::string index = AddAdapter();
  ASSERT_EQ(Start(), 1u);
  KIVLIB2_ADAPTER_INFO info = {};
  ASSERT_EQ(KivLib2GetAdapterInfo(0, nullptr, &info, nullptr), VANTIX_STATUS_SUCCESS);
  const U32 known = info.DriverAdapterInfo.BiosVersion;
  // The version kept must differ from 0, or keeping it could not be told from overwriting it with
  // an empty result.
  ASSERT_NE(known, 0u);
  // With 20 bytes the structure offset at bytes 24 and 25 is cut off. With 0x1C, or 28, bytes the
  // offset can be read but nothing of the structure it points to is there.
  for (const char* bytes : {"20", "0x1C"}) {  // inside the ROM header; ends at the PCI structure
    SCOPED_TRACE(bytes);
    Verb({"fault", "@", index, std::string("upload-size=boot:") + bytes});
    EXPECT_EQ(KivLib2GetAdapterInfo(0, nullptr, &info, nullptr), VANTIX_STATUS_SUCCESS);
    EXPECT_EQ(info.DriverAdapterInfo.BiosVersion, known);
    // Removes the fault so that the next size is tried on its own.
    Verb({"fault", "@", index, "--clear"});
  }
}

TEST_F(KivLib2Discovery, FactsFailedAdapterIsListedAndRefreshedFromTheDriver) {
  AddAdapter({"facts_fail=1", "device_id=0x86", "location=0x00000300"});
  ASSERT_EQ(Start(), 1u) << "listed; the facts failure does not fail discovery";
  ADAPTER_LIST_ENTRY* entry = gPtrLibraryExtension->AdapterList;
  ASSERT_NE(entry, nullptr);
  // InfoValid of 0 is what sends the next information call down the refresh path, and the version
  // of 0 is what later keeps version-dependent requests from being sent.
  EXPECT_EQ(entry->InfoValid, 0u);
  EXPECT_EQ(entry->IocFacts.MsgVersion, 0);

  KIVLIB2_ADAPTER_INFO info = {};
  ASSERT_EQ(KivLib2GetAdapterInfo(0, nullptr, &info, nullptr), VANTIX_STATUS_SUCCESS);
  // The refresh marks the entry itself as valid, not just the copy handed to the caller.
  EXPECT_EQ(entry->InfoValid, 1u);
  EXPECT_EQ(info.DriverAdapterInfo.PciDeviceId, 0x86u);
  EXPECT_EQ(info.DriverAdapterInfo.PciAddress.u.AsDWORD, 0x300u);
  std::vector<U8> page7 = SavedPage("0", "iounit7", "current");
  // Byte 19 is the highest one read below, so the page needs at least 20 bytes.
  ASSERT_GE(page7.size(), 20u);
  EXPECT_EQ(info.DriverAdapterInfo.PCIeWidth, page7[6]);
  EXPECT_EQ(info.DriverAdapterInfo.PCIeSpeed, page7[7]);
  EXPECT_EQ(info.DriverAdapterInfo.ProcessorState, Le32(page7, 8));
  // The temperature is a 16-bit field stored low byte first: bytes 2D 00 would mean 0x002D, or 45.
  EXPECT_EQ(info.DriverAdapterInfo.IOCTemperature, page7[16] | (page7[17] << 8));
  EXPECT_EQ(info.DriverAdapterInfo.IOCTemperatureUnits, page7[18]);
  EXPECT_EQ(info.DriverAdapterInfo.IOCSpeed, page7[19]);
  // Refresh: the driver record on the entry's device, then page 7 (header, page); the stored
  // MsgVersion is still 0, so the boot-services upload is refused without a request.
  std::vector<json> trace = Trace();
  // Nine records are three requests of open, ioctl and close each, which puts the ioctls at
  // indexes 1, 4 and 7.
  ASSERT_EQ(trace.size(), 9u);
  EXPECT_EQ(trace[1]["request"], "0xC05C4C11");
  EXPECT_EQ(trace[4]["function"], "0x04");
  EXPECT_EQ(trace[7]["function"], "0x04");
  EXPECT_EQ(info.DriverAdapterInfo.BiosVersion, 0u);
}

// Loads a page into every copy of one adapter's page, after `change` has edited it.
template <typename Change>
void ReplacePage(const std::string& dir, const std::vector<U8>& page, const std::string& index,
                 const std::string& name, Change change) {
  // Works on a copy, so a caller can derive several variants from one unmodified page.
  std::vector<U8> edited = page;
  change(edited);
  std::string file = dir + "/" + name + "-" + index + ".bin";
  FILE* f = fopen(file.c_str(), "wb");
  // A failed ASSERT leaves this helper only; the calling test goes on with the page as it was.
  ASSERT_NE(f, nullptr);
  fwrite(edited.data(), 1, edited.size(), f);
  fclose(f);
  std::string err;
  ASSERT_EQ(kivsim::testing::Kivsim({"page", dir, index, name, "--load", file}, nullptr, &err), 0)
      << err;
  // The command changes the state in the folder, and the simulator in this process has to reload
  // it before the library can see the new page.
  ASSERT_EQ(kivsim::testing::ReloadState(), "");
}

// An adapter counts as integrated RAID when capability bit 0x1000 is set and bit 0x40 of the IO
// unit page 1 flags is clear. Without the capability the page is not requested at all, hence one
// command, and with an erased page the sequence ends after the header, hence two.
TEST_F(KivLib2Discovery, IntegratedRaidNeedsCapabilityAndEnabledIoUnitFlag) {
  struct Case {
    const char* capabilities;
    U32 ioUnitFlags;
    bool erasePage;
    U32 raid;
    size_t commands;  // during discovery: IOC facts, then IO unit page 1 (header, page) if needed
  } cases[] = {
      {"ioc_capabilities=0x00000000", 0x00, false, 0, 1},
      {"ioc_capabilities=0x00001000", 0x00, false, 1, 3},
      {"ioc_capabilities=0x00001000", 0x40, false, 0, 3},
      {"ioc_capabilities=0x00001000", 0x00, true, 0, 2},
  };
  std::string index = AddAdapter();
  std::vector<U8> page1 = SavedPage(index, "iounit1", "current");
  ASSERT_EQ(page1.size(), 8u);
  for (const Case& c : cases) {
    Verb({"set", "@", index, c.capabilities});
    ReplacePage(dir, page1, index, "iounit1", [&](std::vector<U8>& p) {
      // Bytes 4 to 7, right after the 4-byte page header, hold the flags with the low byte first:
      // 0x40 becomes 40 00 00 00.
      for (int i = 0; i < 4; i++) p[4 + i] = static_cast<U8>(c.ioUnitFlags >> (8 * i));
    });
    // The erase has to follow ReplacePage, which would otherwise load the page again.
    if (c.erasePage) Verb({"page", "@", index, "iounit1", "--erase"});
    KivLib2ResetState();
    U32 count = 0;
    Discover(kToolFlags, &count);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(gPtrLibraryExtension->AdapterList->RaidFirmware, c.raid)
        << c.capabilities << " " << c.ioUnitFlags;
    EXPECT_EQ(gPtrLibraryExtension->AdapterList->AdapterInfo.DriverAdapterInfo.IsIRFirmware,
              c.raid);
    std::vector<json> commands;
    for (const json& t : Trace()) {
      // Counts the requests that carry a message to the controller. The probing of adapter numbers
      // uses the other code, 0xC05C4C11, and would swamp the figure.
      if (t["call"] == "ioctl" && t["request"] == "0xC0484C14") commands.push_back(t);
    }
    EXPECT_EQ(commands.size(), c.commands) << c.capabilities << " " << c.ioUnitFlags;
    if (c.commands == 3) {
      EXPECT_EQ(commands[2]["data_in_length"], 8) << "only the first 8 bytes of the page are read";
    }
  }
}

TEST_F(KivLib2Discovery, AcceleratorFilterRemovesForeign72Adapters) {
  std::string kept = AddAdapter({"adapter_number=0", "device_id=0x72"});
  std::string removed = AddAdapter({"adapter_number=1", "device_id=0x72"});
  AddAdapter({"adapter_number=2", "device_id=0x7E"});
  AddAdapter({"adapter_number=3", "device_id=0x87"});  // not admitted without the SAS-2 flag
  // One page serves as the base for both adapters, so the 16 bytes written at offset 4 are the
  // only difference between what is loaded into them. The strings are padded with blanks to 16
  // characters to overwrite the whole stretch.
  std::vector<U8> man0 = SavedPage(kept, "man0", "nvram");
  ReplacePage(dir, man0, kept, "man0",
              [](std::vector<U8>& p) { memcpy(&p[4], "6202-A          ", 16); });
  ReplacePage(dir, man0, removed, "man0",
              [](std::vector<U8>& p) { memcpy(&p[4], "6201-A          ", 16); });
  U32 count = 0;
  // Bits 31 and 29 are set and bit 25 is clear, so the 0x72 adapters are admitted by ID at first
  // and the manufacturing page then decides which of them stays.
  Discover(0xA000000F, &count);
  EXPECT_EQ(count, 2u);
  std::vector<KIVLIB2_HANDLE> handles;
  for (ADAPTER_LIST_ENTRY* e = gPtrLibraryExtension->AdapterList; e != nullptr; e = e->Next)
    handles.push_back(e->Handle);
  // The gap at 0x01000002 shows that the removed adapter had already been given its handle.
  // Numbers are not reused or closed up, so the remaining handles stay as they were assigned.
  EXPECT_EQ(handles, (std::vector<KIVLIB2_HANDLE>{0x01000001, 0x01000003}));
  EXPECT_EQ(gPtrLibraryExtension->AdapterList->Next->IsSkyvault, 1u);
}

}  // namespace
}  // namespace kivlib2test
