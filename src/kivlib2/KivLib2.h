// SPDX-License-Identifier: Apache-2.0
// Public interface of the controller access library: status codes, handles, the IOC status
// record, adapter information and every entry point the platform layer calls. The library
// reaches the adapters only through the driver's control devices and prints nothing.
#pragma once

#include "types.h"
#include "zpi2.h"
#include "zpi2_tool.h"

// ---- Library results: 0 is success, everything else a failure ----
typedef U32 VANTIX_STATUS;
enum : U32 {
  VANTIX_STATUS_SUCCESS = 0,
  VANTIX_STATUS_FAILED = 1,
  VANTIX_STATUS_NO_MEMORY = 16,
  VANTIX_STATUS_INSUFFICIENT_BUFFER = 17,
  VANTIX_STATUS_ILLEGAL_REQUEST = 18,
  VANTIX_STATUS_IOCFACTS_FAILURE = 19,
  VANTIX_STATUS_BUFFER_FULL = 20,
  VANTIX_STATUS_INVALID_STRUCT_VERSION = 21,
  VANTIX_STATUS_PREVIOUSLY_ADDED = 22,
  VANTIX_STATUS_ZPI_OP_NOT_SUPPORTED = 23,
  VANTIX_STATUS_DISCOVERY_FAILURE = 32,
  VANTIX_STATUS_NO_MORE_ITEMS = 33,
  VANTIX_STATUS_UNKNOWN_DEVICE_TYPE = 34,
  VANTIX_STATUS_NON_VANTIX_DEVICE = 35,
  VANTIX_STATUS_UNSUPPORTED_VANTIX_DEVICE = 36,
  VANTIX_STATUS_FILTERED_DEVICE = 37,
  VANTIX_STATUS_INVALID_HANDLE = 48,
  VANTIX_STATUS_INVALID_ADDRESS = 49,
  VANTIX_STATUS_ADAPTER_OUT_OF_RANGE = 50,
  VANTIX_STATUS_HANDLE_VERSION_UNKNOWN = 51,
  VANTIX_STATUS_IOCTL_ERROR = 52,
  VANTIX_STATUS_ADAPTER_NOT_EXIST = 53,
  VANTIX_STATUS_ADAPTER_NOT_FOUND = 54,
  VANTIX_STATUS_ADAPTER_DISABLED = 55,
  VANTIX_STATUS_ADAPTER_INIT_FAILED = 56,
  VANTIX_STATUS_ADAPTER_INVALID_STATE = 57,
  VANTIX_STATUS_LUN64_NOT_SUPPORTED = 58,
  VANTIX_STATUS_IOCTL_TIMEOUT = 59,
  VANTIX_STATUS_CANNOT_REMOVE_DEVICE = 64,
  VANTIX_STATUS_DEVICE_HAS_PARTITIONS = 65,
  VANTIX_STATUS_UNKNOWN_RAID_ACTION = 80,
  VANTIX_STATUS_ZPI_VERSION_TOO_OLD = 96,
  VANTIX_STATUS_UNSUPPORTED_TM_TYPE = 112,
  VANTIX_STATUS_CONFIG_INVALID_ACTION = 256,
  VANTIX_STATUS_CONFIG_INVALID_TYPE = 257,
  VANTIX_STATUS_CONFIG_INVALID_PAGE = 258,
  VANTIX_STATUS_CONFIG_INVALID_ADDRESS_FORM = 259,
  VANTIX_STATUS_CSMI_INVALID_PARAMETER = 513,
  VANTIX_STATUS_RAID_CREATE_FAILED = 768,
  VANTIX_STATUS_RAID_UNKNOWN_VOL_TYPE = 769,
  VANTIX_STATUS_RAID_ACTION_FAILED = 770,
  VANTIX_STATUS_RAID_ACTIVATING_AN_ACTIVE_VOLUME = 771,
  VANTIX_STATUS_WMI_INIT_FAILED = 1024,
  VANTIX_STATUS_WMI_ALREADY_INIT = 1025,
  VANTIX_STATUS_DIAG_BUFFER_INVALID_PARAM = 1280,
  VANTIX_STATUS_DIAG_BUFFER_RELEASE_FAILED = 1281,
  VANTIX_STATUS_DIAG_BUFFER_POST_FAILED = 1282,
  VANTIX_STATUS_DIAG_BUFFER_QUERY_FAILED = 1283,
  VANTIX_STATUS_LAST_ERROR = 0x7FFFFFFF,
};

// ---- Handles: the top byte names the kind of object ----
typedef U32 KIVLIB2_HANDLE;
#define KIVLIB2_HANDLE_TYPE_MASK (0xFF000000u)
#define KIVLIB2_HANDLE_TYPE_ADAPTER (0x01000000u)
#define KIVLIB2_HANDLE_TYPE_DEVICE (0x02000000u)
#define KIVLIB2_HANDLE_TYPE_NO_CLASS_DEVICE (0x04000000u)
#define KIVLIB2_HANDLE_TYPE_RAID_PHYS_DISK (0x08000000u)
#define KIVLIB2_HANDLE_TYPE_RAID_VOLUME (0x10000000u)

// ---- IOC status of a controller request (16 bytes) ----
#define KIVLIB2_IS_FLAGS_VI_IOC_STATUS_VALID (0x00000001u)
#define KIVLIB2_IS_FLAGS_VI_IOC_LOG_INFO_VALID (0x00000002u)
#define KIVLIB2_IS_FLAGS_VALID_ITEMS_MASK (0x0000FFFFu)
typedef struct _KIVLIB2_IOC_STATUS {
  U32 Size;
  U32 Flags;
  U16 IocStatus;
  U32 IocLogInfo;
} KIVLIB2_IOC_STATUS;
static_assert(sizeof(KIVLIB2_IOC_STATUS) == 16);

// ---- Library version ----
#define KIVLIB2_LIBRARY_VERSION_MAJOR (17)
#define KIVLIB2_LIBRARY_VERSION_MINOR (4)
#define KIVLIB2_LIBRARY_VERSION_BUILD (0)
typedef struct _KIVLIB2_LIBFACTS_REPLY {
  U32 Size;
  U8 LibraryVersionMajor;
  U8 LibraryVersionMinor;
  U8 LibraryVersionBuild;
  U8 Reserved;
} KIVLIB2_LIBFACTS_REPLY;
static_assert(sizeof(KIVLIB2_LIBFACTS_REPLY) == 8);

// ---- Discovery flags ----
#define KIVLIB2_DISC_FLAG_EXCLUDE_DEVICES (0x00000001u)
#define KIVLIB2_DISC_FLAG_EXCLUDE_NO_CLASS_DEVS (0x00000002u)
#define KIVLIB2_DISC_FLAG_EXCLUDE_INT_RAID (0x00000004u)
#define KIVLIB2_DISC_FLAG_EXCLUDE_VOLUME_MAP (0x00000008u)
#define KIVLIB2_DISC_FLAG_SUPPRESS_DEV_RESCAN (0x00000100u)
#define KIVLIB2_DISC_FLAG_WINPE_SCAN (0x00000200u)
#define KIVLIB2_DISC_FLAG_FAMILY_U320 (0x00001000u)
#define KIVLIB2_DISC_FLAG_FAMILY_1G_FC (0x00002000u)
#define KIVLIB2_DISC_FLAG_FAMILY_2G_FC (0x00004000u)
#define KIVLIB2_DISC_FLAG_FAMILY_4G_FC (0x00008000u)
#define KIVLIB2_DISC_FLAG_FAMILY_SAS1 (0x01000000u)
#define KIVLIB2_DISC_FLAG_FAMILY_SAS2 (0x02000000u)
#define KIVLIB2_DISC_FLAG_FAMILY_SAS3 (0x04000000u)
#define KIVLIB2_DISC_FLAG_FAMILY_OEM_RAIDMODE (0x10000000u)
#define KIVLIB2_DISC_FLAG_PCIESSD (0x20000000u)
#define KIVLIB2_DISC_FLAG_FAMILY_EXCLUDE (0x40000000u)
#define KIVLIB2_DISC_FLAG_USE_FAMILY_FILTER (0x80000000u)

// ---- Adapter information ----
#define KIVLIB2_MAX_VERSION_STRING (32)
#define KIVLIB2_MAX_STRING (256)

typedef struct _VANTIX_ZPI_PCI_INFO {
  union {
    struct {
      U32 DeviceNumber : 5;
      U32 FunctionNumber : 3;
      U32 BusNumber : 24;
    } Bits;
    U32 AsDWORD;
  } u;
  U32 SegmentNumber;
} VANTIX_ZPI_PCI_INFO;

typedef struct _KIVLIB2_DRIVER_ADAPTER_INFO {
  U32 Size;
  U32 AdapterType;
  U32 ZpiPortNumber;
  U32 PciDeviceId;
  U32 PciDeviceHwRev;
  U32 PciSSDeviceId;
  U32 PciSSVendorId;
  U32 NumDevicesAttached;
  U32 ZpiVersion;
  U32 BiosVersion;
  CHAR DriverVersion[KIVLIB2_MAX_VERSION_STRING];
  U8 HostScsiId;
  VANTIX_ZPI_PCI_INFO PciAddress;
  U8 PCIeWidth;
  U8 PCIeSpeed;
  U32 ProcessorState;
  U16 IOCTemperature;
  U8 IOCTemperatureUnits;
  U8 IOCSpeed;
  U8 IsIRFirmware;
} KIVLIB2_DRIVER_ADAPTER_INFO;

typedef struct _KIVLIB2_SYSTEM_ADAPTER_INFO {
  U32 Size;
  CHAR FriendlyName[KIVLIB2_MAX_STRING];
  U8 ReturnsAdapterNotExist;
  CHAR DeviceDescription[KIVLIB2_MAX_STRING];
} KIVLIB2_SYSTEM_ADAPTER_INFO;

typedef struct _KIVLIB2_ADAPTER_INFO {
  KIVLIB2_HANDLE Handle;
  KIVLIB2_DRIVER_ADAPTER_INFO DriverAdapterInfo;
  KIVLIB2_SYSTEM_ADAPTER_INFO SystemAdapterInfo;
} KIVLIB2_ADAPTER_INFO;

// ---- Configuration actions as the library's callers give them ----
typedef enum _KIVLIB2_CONFIG_ACTION : U32 {
  KivLib2ConfigActionHeader = 0,
  KivLib2ConfigActionCurrent = 1,
  KivLib2ConfigActionDefault = 2,
  KivLib2ConfigActionNVRAM = 3,
} KIVLIB2_CONFIG_ACTION;

// ---- Library core and discovery ----
VANTIX_STATUS KivLib2Init(VOID);
VANTIX_STATUS KivLib2Facts(KIVLIB2_LIBFACTS_REPLY* facts);
VANTIX_STATUS KivLib2GetAdapterCount(U32* count, U32 discoveryFlags);
VANTIX_STATUS KivLib2GetAdapterInfo(U32 index, KIVLIB2_HANDLE* handle, KIVLIB2_ADAPTER_INFO* info,
                                    U32* size);
VANTIX_STATUS KivLib2Exit(VOID);
VANTIX_STATUS KivLib2Debug_CheckMemoryLeaks(VOID);

// ---- Host lock ----
// One process of the tool at a time talks to a host's adapters: an exclusive lock on the first
// control device the discovery flags admit (that device stays open until the unlock). Never waits:
// VANTIX_STATUS_SUCCESS when held (or when no control device opens: no adapter to guard),
// VANTIX_STATUS_ADAPTER_INVALID_STATE while another process holds it (call again to retry),
// VANTIX_STATUS_FAILED when the lock cannot be had at all. The kernel drops the lock when the
// process ends, however it ends.
VANTIX_STATUS KivLib2LockHost(U32 discoveryFlags);
VOID KivLib2UnlockHost(VOID);

// ---- Transport ----
VANTIX_STATUS KivLib2GetLastError(KIVLIB2_IOC_STATUS* status);
// Returns the driver's raw hard-reset result: 0 on success, a negative value (as a U32) when
// the driver refused, or a library status when the adapter could not be addressed.
VANTIX_STATUS KivLib2SendAndReceiveDiagResetIoctl(KIVLIB2_HANDLE* handle);

// ---- Configuration pages ----
VANTIX_STATUS KivLib2ConfigGetPage(KIVLIB2_HANDLE* handle, U32 pageAddress, U8 pageType,
                                   U8 pageNumber, U8 extPageType, KIVLIB2_CONFIG_ACTION action,
                                   VOID* buffer, U32* length);
VANTIX_STATUS KivLib2ConfigSetPage(KIVLIB2_HANDLE* handle, U32 pageAddress, U8 pageType,
                                   U8 pageNumber, U8 extPageType, KIVLIB2_CONFIG_ACTION action,
                                   VOID* buffer, U32* length);

// ---- Firmware transfer, facts and tool requests ----
VANTIX_STATUS KivLib2FirmwareDownload(KIVLIB2_HANDLE* handle, VOID* buffer, U32 length, U32 offset,
                                      U8 imageType, U32 lastSegment, VOID* reply, U32* replyLength,
                                      KIVLIB2_IOC_STATUS* status);
VANTIX_STATUS KivLib2FirmwareUpload(KIVLIB2_HANDLE* handle, VOID* buffer, U32 length, U32 offset,
                                    U8 imageType, VOID* reply, U32* replyLength,
                                    KIVLIB2_IOC_STATUS* status);
VANTIX_STATUS KivLib2GetIocFacts(KIVLIB2_HANDLE* handle, VOID* reply, U32* replyLength,
                                 KIVLIB2_IOC_STATUS* status);
VANTIX_STATUS KivLib2GetPortFacts(KIVLIB2_HANDLE* handle, U8 port, VOID* reply, U32* replyLength,
                                  KIVLIB2_IOC_STATUS* status);
VANTIX_STATUS KivLib2ToolBoxClean(KIVLIB2_HANDLE* handle, U32 flags, ZPI2_TOOLBOX_REPLY* reply,
                                  KIVLIB2_IOC_STATUS* status);
VANTIX_STATUS KivLib2SendSasIoUnitControl(KIVLIB2_HANDLE* handle, KIVLIB2_HANDLE* device,
                                          U8 operation, U8 phy, KIVLIB2_IOC_STATUS* status);
// Boot-time download is not offered by this library: always VANTIX_STATUS_FAILED.
VANTIX_STATUS KivLib2FirmwareDownloadBoot(KIVLIB2_HANDLE* handle, VOID* buffer, U32 length,
                                          U8 imageType, VOID* reply, U32* replyLength,
                                          KIVLIB2_IOC_STATUS* status);
