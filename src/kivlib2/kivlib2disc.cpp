// SPDX-License-Identifier: Apache-2.0
// Adapter discovery: the control devices and the device-ID families admitted by the discovery
// flags, the walk over the adapter numbers of each control device, the entry filled from the
// driver's record and the IOC facts, the integrated-RAID check and the accelerator filter.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

#include "KivLib2Int.h"

// The order matters twice: the index also selects the row of kPathAdmittingFlags, and discovery
// walks the paths in this order, which fixes the adapter order that GetAdapterInfo's index refers
// to.
const CHAR gDevicePath[KIVLIB2_DEVICE_PATH_COUNT][KIVLIB2_DEVICE_PATH_LENGTH] = {
    "/dev/kiv2ctl_sv",
    "/dev/kiv2ctl",
    "/dev/hpvsactl",
    "/dev/kiv3ctl",
};

// With the family filter on, a control device is opened only when the flags hold one of these
// (0: always opened). Same order as gDevicePath.
static const U32 kPathAdmittingFlags[KIVLIB2_DEVICE_PATH_COUNT] = {
    0,
    KIVLIB2_DISC_FLAG_FAMILY_SAS2 | KIVLIB2_DISC_FLAG_PCIESSD,
    KIVLIB2_DISC_FLAG_FAMILY_OEM_RAIDMODE,
    KIVLIB2_DISC_FLAG_FAMILY_SAS3,
};

// Device-ID families: an ID in [first, last] is admitted only when the flags hold one of the
// admitting flags. IDs of no family are always admitted.
static const struct {
  // Both ends are included, and the ranges do not overlap, so the first match in
  // KivLib2FamilyAdmitsDevice is the only one.
  U32 first;
  U32 last;
  // One of these bits is enough: ID 0x72 is admitted by the SAS-2 flag or by the PCIe SSD flag.
  U32 admittingFlags;
} kDeviceFamilies[] = {
    {0x45, 0x45, KIVLIB2_DISC_FLAG_FAMILY_OEM_RAIDMODE},
    {0x47, 0x47, KIVLIB2_DISC_FLAG_FAMILY_OEM_RAIDMODE},
    {0x64, 0x65, KIVLIB2_DISC_FLAG_FAMILY_SAS2},
    {0x6E, 0x6E, KIVLIB2_DISC_FLAG_FAMILY_SAS2},
    {0x70, 0x70, KIVLIB2_DISC_FLAG_FAMILY_SAS2},
    {0x74, 0x74, KIVLIB2_DISC_FLAG_FAMILY_SAS2},
    {0x76, 0x77, KIVLIB2_DISC_FLAG_FAMILY_SAS2},
    {0x80, 0x87, KIVLIB2_DISC_FLAG_FAMILY_SAS2},
    {0x72, 0x72, KIVLIB2_DISC_FLAG_FAMILY_SAS2 | KIVLIB2_DISC_FLAG_PCIESSD},
    {0x7E, 0x7E, KIVLIB2_DISC_FLAG_PCIESSD},
    {0x90, 0x97, KIVLIB2_DISC_FLAG_FAMILY_SAS3},
};

// Model names by device ID (this library's own; nothing in the tool reads them).
static const struct {
  // Not every admitted ID has a row: 0x92 and 0x93 lie in the SAS-3 range but are reported as
  // "Unknown".
  U32 deviceId;
  const CHAR* name;
} kFriendlyNames[] = {
    {0x45, "Vantix OEM RAID-mode controller A"},
    {0x47, "Vantix OEM RAID-mode controller B"},
    {0x64, "Vantix SAS-2 HBA, 16 ports"},
    {0x65, "Vantix SAS-2 HBA, 16 ports, RAID capable"},
    {0x6E, "Vantix SAS-2 HBA, 8 ports, low profile"},
    {0x70, "Vantix SAS-2 HBA, 4 ports"},
    {0x72, "Vantix SAS-2 HBA, 8 ports"},
    {0x74, "Vantix SAS-2 HBA, 4 ports, RAID capable"},
    {0x76, "Vantix SAS-2 HBA, 8 ports, external"},
    {0x77, "Vantix SAS-2 HBA, 8 ports, mixed"},
    {0x7E, "Vantix flash accelerator card"},
    {0x80, "Vantix SAS-2 ROC, 8 ports"},
    {0x81, "Vantix SAS-2 ROC, 8 ports, cache"},
    {0x82, "Vantix SAS-2 ROC, 16 ports"},
    {0x83, "Vantix SAS-2 ROC, 16 ports, cache"},
    {0x84, "Vantix SAS-2 ROC, 24 ports"},
    {0x85, "Vantix SAS-2 ROC, 24 ports, cache"},
    {0x86, "Vantix SAS-2 HBA, 8 ports, embedded"},
    {0x87, "Vantix SAS-2 HBA, 8 ports, integrated RAID"},
    {0x90, "Vantix SAS-3 HBA, 8 ports"},
    {0x91, "Vantix SAS-3 HBA, 8 ports, RAID capable"},
    {0x94, "Vantix SAS-3 HBA, 16 ports"},
    {0x95, "Vantix SAS-3 HBA, 16 ports, RAID capable"},
    {0x96, "Vantix SAS-3 HBA, 24 ports"},
    {0x97, "Vantix SAS-3 HBA, 24 ports, RAID capable"},
};

// IDs from here to ZPI25_DEVICE_ID_LAST, both included, set IsZpi25 in the entry. The same bounds
// stand in kDeviceFamilies, so a change to one needs a look at the other.
#define ZPI25_DEVICE_ID_FIRST (0x90)
#define ZPI25_DEVICE_ID_LAST (0x97)
// This ID sets IsSkyvault in the entry; it is not the one SkyvaultFilterAdapter may remove.
#define SKYVAULT_DEVICE_ID (0x7E)
#define SKYVAULT_FILTERED_DEVICE_ID (0x72)
// Four characters, compared without the terminating NUL, so a longer chip name that starts with
// them matches too.
#define SKYVAULT_CHIP_NAME_PREFIX "6202"

// Returns a pointer to static text, which the caller must not free; an unknown ID gives text as
// well, never null.
const CHAR* KivLib2FriendlyName(U32 deviceId) {
  for (const auto& row : kFriendlyNames) {
    if (row.deviceId == deviceId) return row.name;
  }
  return "Unknown";
}

// Decides whether a control device is opened at all; its adapters are then checked one by one in
// KivLib2FamilyAdmitsDevice. An index past the table is refused before it is used.
BOOLEAN KivLib2FlagsAdmitPath(U32 discoveryFlags, U32 pathIndex) {
  if (pathIndex >= KIVLIB2_DEVICE_PATH_COUNT) return FALSE;
  if ((discoveryFlags & KIVLIB2_DISC_FLAG_USE_FAMILY_FILTER) == 0) return TRUE;
  U32 needed = kPathAdmittingFlags[pathIndex];
  // With the filter on and only the SAS-3 family flag set, indexes 0 and 3 are opened and 1 and 2
  // are passed over.
  return needed == 0 || (discoveryFlags & needed) != 0;
}

// Without the filter flag the family flags have no effect and every ID is admitted.
BOOLEAN KivLib2FamilyAdmitsDevice(U32 discoveryFlags, U32 deviceId) {
  if ((discoveryFlags & KIVLIB2_DISC_FLAG_USE_FAMILY_FILTER) == 0) return TRUE;
  // The first range holding the ID settles the answer, also when that answer is a refusal. With
  // the filter on and only the SAS-2 flag set, 0x72 is admitted while 0x7E is refused.
  for (const auto& family : kDeviceFamilies) {
    if (deviceId >= family.first && deviceId <= family.last)
      return (discoveryFlags & family.admittingFlags) != 0;
  }
  return TRUE;
}

// The driver's record, read field by field at its offsets.
typedef struct {
  U32 adapterType, portNumber, deviceId, revision, subsystemId, subsystemVendorId, numDevices,
      zpiVersion;
  U8 hostScsiId;
  U32 pciLocation;
  CHAR driverVersion[KIVLIB2_MAX_VERSION_STRING];
} DRIVER_IOC_INFO_FIELDS;

// Taking the array by reference fixes its size at compile time, so a shorter buffer does not
// compile and n always matches the record.
static DRIVER_IOC_INFO_FIELDS ReadIocInfo(const U8 (&record)[DRIVER_IOC_INFO_SIZE]) {
  DRIVER_IOC_INFO_FIELDS f = {};
  const U32 n = DRIVER_IOC_INFO_SIZE;
  LeRead32(record, n, DRIVER_IOC_INFO_OFFSET_ADAPTER_TYPE, &f.adapterType);
  LeRead32(record, n, DRIVER_IOC_INFO_OFFSET_PORT_NUMBER, &f.portNumber);
  LeRead32(record, n, DRIVER_IOC_INFO_OFFSET_DEVICE_ID, &f.deviceId);
  LeRead32(record, n, DRIVER_IOC_INFO_OFFSET_REVISION, &f.revision);
  LeRead32(record, n, DRIVER_IOC_INFO_OFFSET_SUBSYSTEM_ID, &f.subsystemId);
  LeRead32(record, n, DRIVER_IOC_INFO_OFFSET_SUBSYSTEM_VENDOR, &f.subsystemVendorId);
  LeRead32(record, n, DRIVER_IOC_INFO_OFFSET_NUM_DEVICES, &f.numDevices);
  LeRead32(record, n, DRIVER_IOC_INFO_OFFSET_ZPI_VERSION, &f.zpiVersion);
  LeRead8(record, n, DRIVER_IOC_INFO_OFFSET_HOST_SCSI_ID, &f.hostScsiId);
  LeRead32(record, n, DRIVER_IOC_INFO_OFFSET_PCI_LOCATION, &f.pciLocation);
  // The text may lack its NUL: at most 31 characters are taken and the copy is always terminated.
  memcpy(f.driverVersion, record + DRIVER_IOC_INFO_OFFSET_DRIVER_VERSION,
         DRIVER_IOC_INFO_DRIVER_VERSION_LENGTH);
  f.driverVersion[KIVLIB2_MAX_VERSION_STRING - 1] = '\0';
  return f;
}
// Keeps the memcpy in ReadIocInfo inside the record.
static_assert(DRIVER_IOC_INFO_OFFSET_DRIVER_VERSION + DRIVER_IOC_INFO_DRIVER_VERSION_LENGTH <=
              DRIVER_IOC_INFO_SIZE);
// Keeps that same copy inside driverVersion: it fills the field exactly, and the terminator then
// replaces the last byte.
static_assert(DRIVER_IOC_INFO_DRIVER_VERSION_LENGTH == KIVLIB2_MAX_VERSION_STRING);
// Keeps the path and its terminator, written by FillEntry, inside ControlDevicePath.
static_assert(KIVLIB2_DEVICE_PATH_LENGTH <= KIVLIB2_CONTROL_PATH_LENGTH);

// The AdapterInfo fields copied from the driver's record (ZpiVersion only when asked).
static VOID CopyDriverFields(KIVLIB2_DRIVER_ADAPTER_INFO* info, const DRIVER_IOC_INFO_FIELDS& f,
                             BOOLEAN withZpiVersion) {
  info->AdapterType = f.adapterType;
  info->ZpiPortNumber = f.portNumber;
  info->PciDeviceId = f.deviceId;
  info->PciDeviceHwRev = f.revision;
  info->PciSSDeviceId = f.subsystemId;
  info->PciSSVendorId = f.subsystemVendorId;
  info->NumDevicesAttached = f.numDevices;
  // Discovery passes TRUE. RefreshFromDriver passes FALSE, which leaves the ZpiVersion taken at
  // discovery in place.
  if (withZpiVersion) info->ZpiVersion = f.zpiVersion;
  memcpy(info->DriverVersion, f.driverVersion, sizeof(info->DriverVersion));
  info->HostScsiId = f.hostScsiId;
  // Stored as the raw 32-bit word; the union gives access to its parts without decoding here.
  info->PciAddress.u.AsDWORD = f.pciLocation;
}

// Needs the entry's header to be set already, because the handle is copied from it into the public
// adapter information.
static VOID FillEntry(LIBRARY_EXTENSION* state, ADAPTER_LIST_ENTRY* entry,
                      const DRIVER_IOC_INFO_FIELDS& f, U32 adapterNumber, const CHAR* path) {
  KIVLIB2_ADAPTER_INFO* info = &entry->AdapterInfo;
  snprintf(info->SystemAdapterInfo.DeviceDescription,
           sizeof(info->SystemAdapterInfo.DeviceDescription), "SAS Host %d",
           static_cast<int>(adapterNumber));
  snprintf(info->SystemAdapterInfo.FriendlyName, sizeof(info->SystemAdapterInfo.FriendlyName), "%s",
           KivLib2FriendlyName(f.deviceId));
  CopyDriverFields(&info->DriverAdapterInfo, f, TRUE);
  info->Handle = entry->Handle;
  entry->DeviceId = static_cast<U16>(f.deviceId);
  entry->SubsystemVendorId = static_cast<U16>(f.subsystemVendorId);
  entry->SubsystemId = static_cast<U16>(f.subsystemId);
  entry->PciLocation = f.pciLocation;
  // Taken from the discovery flags, not from the adapter: with the OEM RAID-mode flag set, all
  // entries of that discovery get the OEM vendor ID, whatever their device ID.
  entry->VendorId = (state->DiscoveryFlags & KIVLIB2_DISC_FLAG_FAMILY_OEM_RAIDMODE)
                        ? KIVLIB2_VENDOR_ID_OEM
                        : KIVLIB2_VENDOR_ID;
  // The table's paths are at most 15 characters; the entry's field has room for 19.
  size_t pathLength = strnlen(path, KIVLIB2_DEVICE_PATH_LENGTH - 1);
  memcpy(entry->ControlDevicePath, path, pathLength);
  entry->ControlDevicePath[pathLength] = '\0';
  entry->IsSkyvault = (f.deviceId == SKYVAULT_DEVICE_ID) ? 1 : 0;
}

// Steps 7..10 of one adapter: IOC facts, integrated-RAID check, request form.
static VANTIX_STATUS CompleteEntry(LIBRARY_EXTENSION* state, ADAPTER_LIST_ENTRY* entry,
                                   U32 deviceId) {
  U8 facts[sizeof(ZPI2_IOC_FACTS_REPLY)] = {};
  U32 factsLength = sizeof(facts);
  // The callees take the handle by pointer, so they get a local copy and the entry's own handle
  // stays out of their reach.
  KIVLIB2_HANDLE handle = entry->Handle;
  // On failure the entry stays in the list with InfoValid at 0, which is what later sends
  // GetAdapterInfo down the refresh path.
  VANTIX_STATUS status = GetIocFacts(state, &handle, facts, &factsLength, nullptr);
  if (status != VANTIX_STATUS_SUCCESS) return status;
  // Must come before IsRaidFirmware, which finds the entry by its handle and reads the version and
  // capabilities from these facts.
  memcpy(&entry->IocFacts, facts, sizeof(facts));
  entry->InfoValid = 1;
  entry->DeviceList = nullptr;
  U32 raid = 0;
  // The status is dropped on purpose of the flow here: raid is 0 unless the check positively finds
  // RAID, so a failed check leaves the adapter usable and marked as not RAID.
  IsRaidFirmware(state, &handle, &raid);
  entry->RaidFirmware = raid;
  entry->AdapterInfo.DriverAdapterInfo.IsIRFirmware = static_cast<U8>(raid);
  entry->IsZpi25 = (deviceId >= ZPI25_DEVICE_ID_FIRST && deviceId <= ZPI25_DEVICE_ID_LAST) ? 1 : 0;
  return VANTIX_STATUS_SUCCESS;
}

// One adapter number on an open control device; *result takes the statuses discovery keeps.
static VOID DiscoverOneAdapter(LIBRARY_EXTENSION* state, int fd, U32 pathIndex, U32 adapterNumber,
                               VANTIX_STATUS* result) {
  U8 record[DRIVER_IOC_INFO_SIZE];
  // The record is input and output: it carries the adapter number to the driver, so it must be
  // prepared anew for each number.
  KivLib2PrepareIocInfo(record, adapterNumber);
  // A number the driver does not answer for is skipped without touching *result, so gaps in the
  // numbering do not end the walk or count as errors.
  if (::ioctl(fd, static_cast<unsigned long>(IOCTL_IOC_INFO), record) != 0) return;
  DRIVER_IOC_INFO_FIELDS fields = ReadIocInfo(record);
  // Tested before an entry is created, so a refused adapter uses up no handle number and needs no
  // removal.
  if (!KivLib2FamilyAdmitsDevice(state->DiscoveryFlags, fields.deviceId)) return;
  ADAPTER_LIST_ENTRY* entry = nullptr;
  VANTIX_STATUS status = KivLib2DeviceListAddAdapterEntry(state, &entry);
  if (status != VANTIX_STATUS_SUCCESS) {
    *result = status;
    return;
  }
  // The order is fixed: the header assigns the handle, FillEntry copies it, and CompleteEntry uses
  // it to reach the adapter through the list and the control path stored in the entry.
  KivLib2CreateEntryHeaderWithLun1(state, entry, KIVLIB2_ENTRY_FLAGS_ADAPTER, adapterNumber, 0, 0,
                                   0);
  FillEntry(state, entry, fields, adapterNumber, gDevicePath[pathIndex]);
  *result = CompleteEntry(state, entry, fields.deviceId);
}

// Builds the list once: it walks the admitted control devices, applies the accelerator filter and
// then visits the remaining entries.
VANTIX_STATUS DiscoverAdapters(LIBRARY_EXTENSION* state) {
  // An existing list is reused even if the flags have changed since. A new walk needs an empty
  // list, for instance after KivLib2Init has replaced the state.
  if (state->AdapterCount != 0) return VANTIX_STATUS_SUCCESS;
  // Stands when no adapter is found and the accelerator filter does not run, so an empty system
  // reports a failure.
  VANTIX_STATUS result = VANTIX_STATUS_FAILED;
  state->AdapterCount = 0;
  state->AdapterList = nullptr;
  state->NextHandleNumber = 1;
  for (U32 p = 0; p < KIVLIB2_DEVICE_PATH_COUNT; p++) {
    if (!KivLib2FlagsAdmitPath(state->DiscoveryFlags, p)) continue;
    int fd = ::open(gDevicePath[p], O_RDWR);
    // A control device that cannot be opened is passed over, as its driver may simply not be
    // present.
    if (fd < 0) continue;
    // The limit itself is tried too, so KIVLIB2_MAX_ADAPTER_NUMBER + 1 numbers are asked for on
    // each device.
    for (U32 number = 0; number <= KIVLIB2_MAX_ADAPTER_NUMBER; number++) {
      DiscoverOneAdapter(state, fd, p, number, &result);
    }
    ::close(fd);
  }
  // Runs after the walk because it reads a page from every listed adapter. Its result replaces the
  // walk's.
  if ((state->DiscoveryFlags & KIVLIB2_DISC_FLAG_PCIESSD) != 0)
    result = SkyvaultFilterAdapter(state);
  // With at least one entry the final result is that of the last lookup here, so an adapter whose
  // IOC facts failed stays listed without failing the discovery.
  for (ADAPTER_LIST_ENTRY* entry = state->AdapterList; entry != nullptr; entry = entry->Next) {
    KIVLIB2_HANDLE handle = entry->Handle;
    result = DiscoverDevices(state, &handle);
  }
  return result;
}

// In effect a check that the handle still leads to an entry.
VANTIX_STATUS DiscoverDevices(LIBRARY_EXTENSION* state, KIVLIB2_HANDLE* handle) {
  ADAPTER_LIST_ENTRY* entry = nullptr;
  VANTIX_STATUS status = GetAdapterEntry(state, handle, &entry);
  if (status != VANTIX_STATUS_SUCCESS) return status;
  // The attached-device and RAID maps belong to the storage-management families, which this
  // library does not carry; with the exclusion flags clear there is still no map to build, and
  // removing RAID members from a list without entries changes nothing.
  return VANTIX_STATUS_SUCCESS;
}

// *result is cleared before anything can fail, so callers that ignore the status read 0. A null
// result is accepted and gives the status alone.
VANTIX_STATUS IsRaidFirmware(LIBRARY_EXTENSION* state, KIVLIB2_HANDLE* handle, U32* result) {
  if (result != nullptr) *result = 0;
  ADAPTER_LIST_ENTRY* entry = nullptr;
  VANTIX_STATUS status = GetAdapterEntry(state, handle, &entry);
  if (status != VANTIX_STATUS_SUCCESS) return status;
  // Relies on the facts stored in the entry; while they are still zero the version is below 2.0
  // and the check stops here.
  if (entry->IocFacts.MsgVersion < ZPI2_VERSION_02_00) return VANTIX_STATUS_ZPI_VERSION_TOO_OLD;
  // Without the capability the answer is a plain no, given as success with *result at 0 and
  // without reading a page.
  if ((entry->IocFacts.IOCCapabilities & ZPI2_IOCFACTS_CAPABILITY_INTEGRATED_RAID) == 0)
    return VANTIX_STATUS_SUCCESS;
  U8 page[sizeof(ZPI2_CONFIG_PAGE_IO_UNIT_1)] = {};
  U32 length = sizeof(page);
  status = ReadConfigPage(state, handle, 0, ZPI2_CONFIG_PAGETYPE_IO_UNIT, 1, 0,
                          KivLib2ConfigActionCurrent, page, &length);
  U32 flags = 0;
  // The flags are the little-endian word at offset 4, right behind the page header. The capability
  // alone is not enough: firmware that can do RAID reports 1 only while the disable bit is clear.
  if (status == VANTIX_STATUS_SUCCESS && LeRead32(page, sizeof(page), 4, &flags) &&
      (flags & ZPI2_IOUNITPAGE1_DISABLE_IR) == 0 && result != nullptr) {
    *result = 1;
  }
  return status;
}

// Drops adapters with device ID 0x72 whose chip name does not start with "6202". An entry whose
// page cannot be read is kept. The status returned is that of the last entry handled, and an empty
// list gives success.
VANTIX_STATUS SkyvaultFilterAdapter(LIBRARY_EXTENSION* state) {
  VANTIX_STATUS result = VANTIX_STATUS_SUCCESS;
  ADAPTER_LIST_ENTRY* entry = state->AdapterList;
  while (entry != nullptr) {
    ADAPTER_LIST_ENTRY* next = entry->Next;  // the entry may be removed below
    KIVLIB2_HANDLE handle = entry->Handle;
    U8 page[sizeof(ZPI2_CONFIG_PAGE_MAN_0)] = {};
    U32 length = sizeof(page);
    // Read from NVRAM, not from the current values, and done for every entry, although only ID
    // 0x72 can be removed.
    result = ReadConfigPage(state, &handle, 0, ZPI2_CONFIG_PAGETYPE_MANUFACTURING, 0, 0,
                            KivLib2ConfigActionNVRAM, page, &length);
    // An ID 0x72 named "6202" or "6202X" stays, one named "6108" goes, and an ID 0x64 stays under
    // any name.
    if (result == VANTIX_STATUS_SUCCESS && entry->DeviceId == SKYVAULT_FILTERED_DEVICE_ID &&
        memcmp(page + offsetof(ZPI2_CONFIG_PAGE_MAN_0, ChipName), SKYVAULT_CHIP_NAME_PREFIX, 4) !=
            0) {
      // This frees the entry, so nothing below may use it; handle is a copy made before.
      result = KivLib2RemoveAdapterEntry(state, handle);
    }
    entry = next;
  }
  return result;
}

// ---- Public entry points ----
VANTIX_STATUS KivLib2GetAdapterCount(U32* count, U32 discoveryFlags) {
  LIBRARY_EXTENSION* state = gPtrLibraryExtension;
  if (state == nullptr) return VANTIX_STATUS_FAILED;
  state->DiscoveryFlags = discoveryFlags;
  VANTIX_STATUS status = DiscoverAdapters(state);
  // Written whatever the status is, so the count can be 0 together with a failure.
  if (count != nullptr) *count = state->AdapterCount;
  return status;
}

// The refresh path of an adapter whose IOC facts failed at discovery: the driver record again.
static VANTIX_STATUS RefreshFromDriver(LIBRARY_EXTENSION* state, ADAPTER_LIST_ENTRY* entry) {
  // Set before the driver is asked, so the public information carries the handle even if the
  // request fails.
  entry->AdapterInfo.Handle = entry->Handle;
  U8 record[DRIVER_IOC_INFO_SIZE];
  KivLib2PrepareIocInfo(record, entry->AdapterNumber);
  KIVLIB2_HANDLE handle = entry->Handle;
  // Goes through the handle, as there is no open control device at hand outside the discovery
  // walk.
  VANTIX_STATUS status = DoIoctlToAdapter(state, &handle, record, sizeof(record), IOCTL_IOC_INFO);
  if (status != VANTIX_STATUS_SUCCESS) return status;
  CopyDriverFields(&entry->AdapterInfo.DriverAdapterInfo, ReadIocInfo(record), FALSE);
  U32 raid = 0;
  IsRaidFirmware(state, &handle, &raid);
  entry->RaidFirmware = raid;
  entry->AdapterInfo.DriverAdapterInfo.IsIRFirmware = static_cast<U8>(raid);
  // Set last, after the driver's record has been taken over; a failed request leaves it at 0, and
  // the next GetAdapterInfo tries again.
  entry->InfoValid = 1;
  return VANTIX_STATUS_SUCCESS;
}

// Gives no status: if the page cannot be read, the link, temperature and speed fields keep their
// previous values.
static VOID ReadIoUnitPage7(LIBRARY_EXTENSION* state, ADAPTER_LIST_ENTRY* entry) {
  KIVLIB2_HANDLE handle = entry->Handle;
  U8 page[sizeof(ZPI2_CONFIG_PAGE_IO_UNIT_7)] = {};
  U32 length = sizeof(page);
  if (ReadConfigPage(state, &handle, 0, ZPI2_CONFIG_PAGETYPE_IO_UNIT, 7, 0,
                     KivLib2ConfigActionCurrent, page, &length) != VANTIX_STATUS_SUCCESS) {
    return;
  }
  ZPI2_CONFIG_PAGE_IO_UNIT_7 p7;
  // Copied instead of cast, because the byte array need not be aligned for the structure.
  memcpy(&p7, page, sizeof(p7));
  KIVLIB2_DRIVER_ADAPTER_INFO* info = &entry->AdapterInfo.DriverAdapterInfo;
  info->PCIeWidth = p7.PCIeWidth;
  info->PCIeSpeed = p7.PCIeSpeed;
  info->ProcessorState = p7.ProcessorState;
  info->IOCTemperature = p7.IOCTemperature;
  info->IOCTemperatureUnits = p7.IOCTemperatureUnits;
  info->IOCSpeed = p7.IOCSpeed;
}

// A handle takes precedence and index is then ignored; with a null handle, index is the position
// in the list, counted from 0.
VANTIX_STATUS GetAdapterInfo(LIBRARY_EXTENSION* state, U32 index, KIVLIB2_HANDLE* handle,
                             KIVLIB2_ADAPTER_INFO* info) {
  if (state == nullptr) return VANTIX_STATUS_FAILED;
  ADAPTER_LIST_ENTRY* entry = nullptr;
  if (handle == nullptr) {
    // With two adapters, indexes 0 and 1 pass and 2 is out of range. Removing an entry shifts the
    // positions behind it, while handles stay the same.
    if (index >= state->AdapterCount) return VANTIX_STATUS_ADAPTER_OUT_OF_RANGE;
    entry = state->AdapterList;
    for (U32 i = 0; i < index && entry != nullptr; i++) entry = entry->Next;
    if (entry == nullptr) return VANTIX_STATUS_FAILED;
  } else {
    VANTIX_STATUS status = GetAdapterEntry(state, handle, &entry);
    if (status != VANTIX_STATUS_SUCCESS) return status;
  }
  // Skipped for an adapter completed at discovery, whose stored information is used as it is.
  if (entry->InfoValid == 0) {
    VANTIX_STATUS status = RefreshFromDriver(state, entry);
    // Read before the refresh status is tested, so page 7 is stored even when the driver's record
    // could not be had.
    ReadIoUnitPage7(state, entry);
    if (status != VANTIX_STATUS_SUCCESS) return status;
  }
  KIVLIB2_HANDLE own = entry->Handle;
  U32 version = 0;
  // Asked again on each call, with requests to the controller. A failure is not passed on; the
  // version stored earlier stays.
  if (GetFlashBiosVersion(state, &own, &version) == VANTIX_STATUS_SUCCESS) {
    entry->AdapterInfo.DriverAdapterInfo.BiosVersion = version;
  }
  // A copy, so later refreshes do not change what the caller holds. With a null info the entry is
  // still brought up to date.
  if (info != nullptr) *info = entry->AdapterInfo;
  return VANTIX_STATUS_SUCCESS;
}

VANTIX_STATUS KivLib2GetAdapterInfo(U32 index, KIVLIB2_HANDLE* handle, KIVLIB2_ADAPTER_INFO* info,
                                    U32* size) {
  (void)size;  // the whole record is always written
  return GetAdapterInfo(gPtrLibraryExtension, index, handle, info);
}
