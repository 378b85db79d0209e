// SPDX-License-Identifier: Apache-2.0
// Inside of the controller access library: the library-wide state, the adapter list, the request
// descriptor, the driver records and their request numbers, and the internal functions shared by
// the core, the transport, the configuration and the firmware/tool sources. Tests include it too.
#pragma once

#include <cstddef>
#include <cstring>

#include "KivLib2.h"
#include "lebytes.h"
#include "zpi2_cnfg.h"
#include "zpi2_ioc.h"
#include "zpi2_sas.h"

// ---- Driver records (64-bit address form) and request numbers ----
#define KIVLIB2_IOCTL_NUMBER(nr, size) \
  (0xC0000000u | (static_cast<U32>(size) << 16) | (0x4Cu << 8) | (nr))

// Three 32-bit words, at 0, 4 and 8, open the driver records. Offsets below count from the start
// of the record with this header included, so the first field after it sits at 12.
#define DRIVER_IOCTL_HEADER_SIZE (12)
#define DRIVER_HDR_OFFSET_ADAPTER_NUMBER (0)
#define DRIVER_HDR_OFFSET_PORT_NUMBER (4)
#define DRIVER_HDR_OFFSET_RECORD_SIZE (8)

#define DRIVER_IOC_INFO_SIZE (92)
#define DRIVER_IOC_INFO_OFFSET_ADAPTER_TYPE (12)
#define DRIVER_IOC_INFO_OFFSET_PORT_NUMBER (16)
#define DRIVER_IOC_INFO_OFFSET_DEVICE_ID (20)
#define DRIVER_IOC_INFO_OFFSET_REVISION (24)
#define DRIVER_IOC_INFO_OFFSET_SUBSYSTEM_ID (28)
#define DRIVER_IOC_INFO_OFFSET_SUBSYSTEM_VENDOR (32)
#define DRIVER_IOC_INFO_OFFSET_NUM_DEVICES (36)
#define DRIVER_IOC_INFO_OFFSET_ZPI_VERSION (40)
// The text fills bytes 48 to 79, while the next named field is at 81: byte 80 lies between them
// and has no name here.
#define DRIVER_IOC_INFO_OFFSET_DRIVER_VERSION (48)
#define DRIVER_IOC_INFO_DRIVER_VERSION_LENGTH (32)
#define DRIVER_IOC_INFO_OFFSET_HOST_SCSI_ID (81)
// Eight bytes remain from 84 to the record's end at 92, as many as the two 32-bit words of
// VANTIX_ZPI_PCI_INFO take.
#define DRIVER_IOC_INFO_OFFSET_PCI_LOCATION (84)

// The four addresses take eight bytes each, from 16 up to 48. The message starts at 68, inside the
// record, so one longer than four bytes runs past byte 72: a buffer for both needs 68 plus the
// message length, while the request number still carries 72.
#define DRIVER_COMMAND_RECORD_SIZE (72)
#define DRIVER_CMD_OFFSET_TIMEOUT (12)
#define DRIVER_CMD_OFFSET_REPLY_ADDRESS (16)
#define DRIVER_CMD_OFFSET_DATA_IN_ADDRESS (24)
#define DRIVER_CMD_OFFSET_DATA_OUT_ADDRESS (32)
#define DRIVER_CMD_OFFSET_SENSE_ADDRESS (40)
#define DRIVER_CMD_OFFSET_MAX_REPLY (48)
#define DRIVER_CMD_OFFSET_DATA_IN_SIZE (52)
#define DRIVER_CMD_OFFSET_DATA_OUT_SIZE (56)
#define DRIVER_CMD_OFFSET_MAX_SENSE (60)
#define DRIVER_CMD_OFFSET_REQUEST_WORDS (64)
#define DRIVER_CMD_OFFSET_MESSAGE (68)
#define DRIVER_COMMAND_DEFAULT_TIMEOUT (10)

// Equal to DRIVER_IOCTL_HEADER_SIZE: a reset has no fields beyond the header.
#define DRIVER_HARD_RESET_SIZE (12)

// The record size is part of the request number. Here 92 is 0x5C, shifted to 0x005C0000, and 17 is
// 0x11; with the two direction bits on top and 0x4C in the second byte this gives 0xC05C4C11.
#define IOCTL_IOC_INFO KIVLIB2_IOCTL_NUMBER(17u, DRIVER_IOC_INFO_SIZE)
#define IOCTL_COMMAND KIVLIB2_IOCTL_NUMBER(20u, DRIVER_COMMAND_RECORD_SIZE)
#define IOCTL_HARD_RESET KIVLIB2_IOCTL_NUMBER(24u, DRIVER_HARD_RESET_SIZE)
// Changing a record size changes its request number, and the driver would no longer recognise the
// call. These checks stop the build instead.
static_assert(IOCTL_IOC_INFO == 0xC05C4C11u);
static_assert(IOCTL_COMMAND == 0xC0484C14u);
static_assert(IOCTL_HARD_RESET == 0xC00C4C18u);

// ---- Request descriptor ----
#define IOCTL_REQUEST_SIZE_MARK (76)
#define IOCTL_REQUEST_SIGNATURE (0x392A8C9Fu)
// Each buffer has its length just before it. With four-byte pointers the fields add up to the size
// mark: 12 for the first three words, 16 for the IOC status, 40 for the five length and pointer
// pairs, 8 for the last two words, 76 in all. Eight-byte pointers make the structure larger, so
// sizeof must not replace the mark.
typedef struct _IOCTL_REQUEST {
  U32 Size;
  KIVLIB2_HANDLE AdapterHandle;
  U32 Signature;
  KIVLIB2_IOC_STATUS IocStatus;
  U32 RequestLength;
  VOID* RequestBuffer;
  U32 DataOutLength;
  VOID* DataOutBuffer;
  U32 ReplyLength;
  VOID* ReplyBuffer;
  U32 DataInLength;
  VOID* DataInBuffer;
  U32 SenseLength;
  VOID* SenseBuffer;
  U32 TimeoutSeconds;
  U32 LastWord;  // no reader; the configuration builder puts 28 here
} IOCTL_REQUEST;
// The Size mark stays 76 whatever the in-memory size of the descriptor.
static_assert(sizeof(IOCTL_REQUEST) >= IOCTL_REQUEST_SIZE_MARK);

// ---- Adapter list ----
#define KIVLIB2_CONTROL_PATH_LENGTH (20)
#define KIVLIB2_MAX_ADAPTER_NUMBER (254)
// The top byte equals KIVLIB2_HANDLE_TYPE_ADAPTER, so masking with KIVLIB2_HANDLE_TYPE_MASK gives
// the object type; the lowest bit is a flag beside it.
#define KIVLIB2_ENTRY_FLAGS_ADAPTER (0x01000001u)
#define KIVLIB2_VENDOR_ID (0x1000)
#define KIVLIB2_VENDOR_ID_OEM (0x1590)

// One node of the singly linked list that starts at AdapterList. Callers of the library hold only
// the 32-bit handle, and GetAdapterEntry turns it back into a node.
typedef struct _ADAPTER_LIST_ENTRY {
  KIVLIB2_HANDLE Handle;
  U32 HandleCopy;
  U32 EntryFlags;
  U32 AdapterNumber;
  U32 HeaderWord1;
  U32 HeaderWord2;
  U8 HeaderByte;
  // The PCI ids are 16 bits wide here but 32 bits in KIVLIB2_DRIVER_ADAPTER_INFO, so a value
  // stored here keeps only its lower half.
  U16 VendorId;
  U16 DeviceId;
  U16 SubsystemVendorId;
  U16 SubsystemId;
  U32 PciLocation;
  // Long enough for a gDevicePath row, which takes at most 16 bytes with its terminator.
  CHAR ControlDevicePath[KIVLIB2_CONTROL_PATH_LENGTH];
  ZPI2_IOC_FACTS_REPLY IocFacts;
  VOID* DeviceList;
  VOID* VolumeList;
  VOID* HotSpareList;
  U32 InfoValid;
  KIVLIB2_ADAPTER_INFO AdapterInfo;
  U32 RaidFirmware;
  U32 IsZpi25;
  U32 IsSkyvault;
  struct _ADAPTER_LIST_ENTRY* Next;
} ADAPTER_LIST_ENTRY;

typedef struct _LIBRARY_EXTENSION {
  U32 AdapterCount;
  ADAPTER_LIST_ENTRY* AdapterList;
  U32 DiscoveryFlags;
  // The object type takes the top byte of a handle, which leaves 24 bits for a number: anything
  // above 0x00FFFFFF would run into the type.
  U32 NextHandleNumber;
  // One record for the whole library, not one per adapter. KivLib2GetLastError takes no handle, so
  // its caller cannot ask for a particular adapter's status.
  KIVLIB2_IOC_STATUS LastIocStatus;
  U32 LastWord;
} LIBRARY_EXTENSION;

extern LIBRARY_EXTENSION* gPtrLibraryExtension;

// Control devices, scanned in this order.
#define KIVLIB2_DEVICE_PATH_COUNT (4)
// Counts the terminator, so a path has at most 15 characters.
#define KIVLIB2_DEVICE_PATH_LENGTH (16)
extern const CHAR gDevicePath[KIVLIB2_DEVICE_PATH_COUNT][KIVLIB2_DEVICE_PATH_LENGTH];

// ---- Core (kivlib2core.cpp, kivlib2disc.cpp) ----
VANTIX_STATUS InitializeLibrary(LIBRARY_EXTENSION** state);
// Takes no flags of its own: the filter has to be in the state's DiscoveryFlags before the call.
VANTIX_STATUS DiscoverAdapters(LIBRARY_EXTENSION* state);
VANTIX_STATUS KivLib2DeviceListAddAdapterEntry(LIBRARY_EXTENSION* state,
                                               ADAPTER_LIST_ENTRY** entry);
// typeAndFlags carries both parts in one word, as KIVLIB2_ENTRY_FLAGS_ADAPTER does. The numeric
// arguments convert into one another silently, so the compiler does not catch a wrong order.
VANTIX_STATUS KivLib2CreateEntryHeaderWithLun1(LIBRARY_EXTENSION* state, ADAPTER_LIST_ENTRY* entry,
                                               U32 typeAndFlags, U32 adapterNumber, U32 word1,
                                               U32 word2, U8 byte1);
// Takes the handle by value, unlike most functions here. Don't use a pointer to the entry after
// its removal.
VANTIX_STATUS KivLib2RemoveAdapterEntry(LIBRARY_EXTENSION* state, KIVLIB2_HANDLE handle);
// The index is an input and the handle an output; later calls address the adapter by that handle.
VANTIX_STATUS GetAdapterInfo(LIBRARY_EXTENSION* state, U32 index, KIVLIB2_HANDLE* handle,
                             KIVLIB2_ADAPTER_INFO* info);
// The answer comes back through result because the return value is a status: a failed query is not
// the same as a "no".
VANTIX_STATUS IsRaidFirmware(LIBRARY_EXTENSION* state, KIVLIB2_HANDLE* handle, U32* result);
VANTIX_STATUS GetFlashBiosVersion(LIBRARY_EXTENSION* state, KIVLIB2_HANDLE* handle, U32* version);
// The image length bounds every read: a structure that does not fit gives version 0.
U32 ExtractBiosVersion(const U8* image, U32 imageLength);
VANTIX_STATUS SkyvaultFilterAdapter(LIBRARY_EXTENSION* state);
VANTIX_STATUS DiscoverDevices(LIBRARY_EXTENSION* state, KIVLIB2_HANDLE* handle);
// Discovery flags are judged at two levels: by PCI device id here, and by position in gDevicePath
// in KivLib2FlagsAdmitPath. Neither needs the library state, so both can be tried with plain
// numbers.
BOOLEAN KivLib2FamilyAdmitsDevice(U32 discoveryFlags, U32 deviceId);
BOOLEAN KivLib2FlagsAdmitPath(U32 discoveryFlags, U32 pathIndex);
const CHAR* KivLib2FriendlyName(U32 deviceId);
// zeroFill comes before size and both are U32, so swapped arguments compile without complaint.
// Give the block back through Portable_KivLib2Free, not another allocator.
VOID* Portable_KivLib2Alloc(LIBRARY_EXTENSION* state, U32 zeroFill, U32 size);
VOID Portable_KivLib2Free(LIBRARY_EXTENSION* state, VOID* block);

// ---- Transport (kivlib2ioctl.cpp) ----
VANTIX_STATUS GetAdapterEntry(LIBRARY_EXTENSION* state, const KIVLIB2_HANDLE* handle,
                              ADAPTER_LIST_ENTRY** entry);
VANTIX_STATUS OpenAdapterHandle(LIBRARY_EXTENSION* state, const KIVLIB2_HANDLE* handle,
                                int* descriptor);
// The size encoded in requestNumber is fixed, while size is passed separately; a command record
// with a long message is larger than the 72 bytes its number names.
VANTIX_STATUS DoIoctlToAdapter(LIBRARY_EXTENSION* state, const KIVLIB2_HANDLE* handle, VOID* record,
                               U32 size, U32 requestNumber);
VANTIX_STATUS SendAndReceiveDriverIoctl(LIBRARY_EXTENSION* state, const KIVLIB2_HANDLE* handle,
                                        U32 spare, VOID* record, U32 size, U32 requestNumber);
VANTIX_STATUS LinuxDoIoctlRequest(LIBRARY_EXTENSION* state, IOCTL_REQUEST* request);
VANTIX_STATUS StartIoctlRequest(LIBRARY_EXTENSION* state, IOCTL_REQUEST* request);
// One request descriptor: zeroed, signed so that the IOC status is extracted, with its message,
// its reply buffer and its timeout in seconds (0: the transport's default).
IOCTL_REQUEST MakeIoctlRequest(KIVLIB2_HANDLE handle, VOID* message, U32 messageLength, VOID* reply,
                               U32 replyLength, U32 timeout);
// The data a request moves: to the controller (toController) or from it.
VOID SetIoctlRequestData(IOCTL_REQUEST* request, BOOLEAN toController, VOID* buffer, U32 length);
VANTIX_STATUS LinuxResetAdapter(LIBRARY_EXTENSION* state, const KIVLIB2_HANDLE* handle);
// Fills a zeroed DRIVER_IOC_INFO header for an adapter number (discovery and the refresh path).
VOID KivLib2PrepareIocInfo(U8 (&record)[DRIVER_IOC_INFO_SIZE], U32 adapterNumber);

// ---- Configuration pages (kivlib2cfg.cpp) ----
VANTIX_STATUS PerformConfigAction(LIBRARY_EXTENSION* state, KIVLIB2_HANDLE* handle, U8 action,
                                  ZPI2_CONFIG_PAGE_HEADER* header, U32 pageAddress, U8 extPageType,
                                  U16* extPageLength, VOID* buffer, U32 length);
// The action is the caller's KIVLIB2_CONFIG_ACTION, whereas PerformConfigAction takes a plain U8.
// The length is passed by pointer, so a call can hand one back.
VANTIX_STATUS ReadConfigPage(LIBRARY_EXTENSION* state, KIVLIB2_HANDLE* handle, U32 pageAddress,
                             U8 pageType, U8 pageNumber, U8 extPageType,
                             KIVLIB2_CONFIG_ACTION action, VOID* buffer, U32* length);
// Has the same parameter list as ReadConfigPage, so calling the wrong one compiles and reverses
// the direction of the transfer.
VANTIX_STATUS WriteConfigPage(LIBRARY_EXTENSION* state, KIVLIB2_HANDLE* handle, U32 pageAddress,
                              U8 pageType, U8 pageNumber, U8 extPageType,
                              KIVLIB2_CONFIG_ACTION action, VOID* buffer, U32* length);
// These page helpers fix the page type and number by their names and, like the public entry
// points, take no state argument.
VANTIX_STATUS KivLib2ConfigGetIoUnitPage1(KIVLIB2_HANDLE* handle, VOID* buffer, U32* length,
                                          KIVLIB2_CONFIG_ACTION action);
VANTIX_STATUS KivLib2ConfigGetIoUnitPage7(KIVLIB2_HANDLE* handle, VOID* buffer, U32* length,
                                          KIVLIB2_CONFIG_ACTION action);
VANTIX_STATUS KivLib2ConfigGetManufacturingPage0(KIVLIB2_HANDLE* handle, VOID* buffer, U32* length,
                                                 KIVLIB2_CONFIG_ACTION action);

// ---- Firmware transfer, facts and tools (kivlib2fw.cpp) ----
VANTIX_STATUS DoFirmwareDownload(LIBRARY_EXTENSION* state, KIVLIB2_HANDLE* handle, VOID* buffer,
                                 U32 length, U32 offset, U8 imageType, U32 lastSegment, VOID* reply,
                                 U32* replyLength, KIVLIB2_IOC_STATUS* status);
// The parameters match DoFirmwareDownload exactly, so a caller can pick either variant without
// rearranging anything. Keep the two lists in step.
VANTIX_STATUS DoZPI25FirmwareDownload(LIBRARY_EXTENSION* state, KIVLIB2_HANDLE* handle,
                                      VOID* buffer, U32 length, U32 offset, U8 imageType,
                                      U32 lastSegment, VOID* reply, U32* replyLength,
                                      KIVLIB2_IOC_STATUS* status);
// Two results come back: the returned library status and the controller's own in status. Test the
// valid bits in its Flags before using IocStatus or IocLogInfo.
VANTIX_STATUS DoFirmwareUpload(LIBRARY_EXTENSION* state, KIVLIB2_HANDLE* handle, VOID* buffer,
                               U32 length, U32 offset, U8 imageType, VOID* reply, U32* replyLength,
                               KIVLIB2_IOC_STATUS* status);
VANTIX_STATUS DoZPI25FirmwareUpload(LIBRARY_EXTENSION* state, KIVLIB2_HANDLE* handle, VOID* buffer,
                                    U32 length, U32 offset, U8 imageType, VOID* reply,
                                    U32* replyLength, KIVLIB2_IOC_STATUS* status);
VANTIX_STATUS GetIocFacts(LIBRARY_EXTENSION* state, KIVLIB2_HANDLE* handle, VOID* reply,
                          U32* replyLength, KIVLIB2_IOC_STATUS* status);
VANTIX_STATUS GetPortFacts(LIBRARY_EXTENSION* state, KIVLIB2_HANDLE* handle, U8 port, VOID* reply,
                           U32* replyLength, KIVLIB2_IOC_STATUS* status);
// The reply has a fixed type, so no reply length is passed, unlike the untyped replies above.
VANTIX_STATUS DoToolBoxClean(LIBRARY_EXTENSION* state, KIVLIB2_HANDLE* handle, U32 flags,
                             ZPI2_TOOLBOX_REPLY* reply, KIVLIB2_IOC_STATUS* status);
VANTIX_STATUS SendSasIoUnitControl(LIBRARY_EXTENSION* state, KIVLIB2_HANDLE* handle,
                                   KIVLIB2_HANDLE* device, U8 operation, U8 phy,
                                   KIVLIB2_IOC_STATUS* status);
