// SPDX-License-Identifier: Apache-2.0
// Linux controller functions: library start-up and the host lock, adapter enumeration, the
// simulated IOC state of each adapter, the wrappers around the library's firmware, toolbox and
// facts requests (each request that changes an adapter opens a protected-write section), and the
// fixed answers of what this platform does not offer. Operations reach the library only here.
#include <time.h>

#include <cstdio>
#include <cstring>

#include "KivLib2.h"
#include "linuxpal.h"
#include "linuxpal_testing.h"
#include "palguard.h"
#include "palprint.h"
#include "pal_testing.h"
#include "palstatus.h"
#include "palzpi.h"
#include "zpi2_ioc.h"
#include "zpi2_sas.h"
#include "zpi2_tool.h"

// Discovery: second-generation SAS adapters (and unknown IDs) through the family filter, without
// maps of attached devices or RAID volumes.
constexpr U32 kDiscoveryFlags =
    KIVLIB2_DISC_FLAG_USE_FAMILY_FILTER | KIVLIB2_DISC_FLAG_FAMILY_SAS2 |
    KIVLIB2_DISC_FLAG_EXCLUDE_DEVICES | KIVLIB2_DISC_FLAG_EXCLUDE_NO_CLASS_DEVS |
    KIVLIB2_DISC_FLAG_EXCLUDE_INT_RAID | KIVLIB2_DISC_FLAG_EXCLUDE_VOLUME_MAP;
static_assert(kDiscoveryFlags == 0x8200000Fu);

// The value a stub puts into *iocStatus: "not supported on this platform".
#define PAL_NOT_SUPPORTED ZPI2_IOCSTATUS_INVALID_FUNCTION

FAKE_IOC_STATE gFakeIocState[MAX_FAKE_IOC_STATE];

namespace {

// Counts the calls of FindNextPciChip: the list index of the next adapter to describe.
U32 adapterIndex = 0;

// This platform has no host boot: every request is answered "not supported". Tests may change
// the answer (pal_testing.h).
struct HOST_BOOT_ANSWER {
  BOOLEAN accepted;
  U16 iocStatus;
};
constexpr HOST_BOOT_ANSWER kPlatformHostBoot = {TRUE, PAL_NOT_SUPPORTED};
HOST_BOOT_ANSWER hostBootAnswer = kPlatformHostBoot;
HOST_BOOT_ANSWER nextHostBootAnswer = kPlatformHostBoot;
BOOLEAN nextHostBootAnswerSet = FALSE;

// waitForReady of the last reset asked for (-1: none yet), kept only for the tests to read.
int lastResetWaitForReady = -1;

// The wait for the host's adapters: its bound and how often the lock is tried again.
U32 lockWaitMs = PAL_LOCK_WAIT_SECONDS * 1000u;
constexpr long kLockPollMs = 50;
constexpr VANTIX_STATUS kLockBusy = VANTIX_STATUS_ADAPTER_INVALID_STATE;

using U64Ms = unsigned long long;
U64Ms NowMs() {
  struct timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<U64Ms>(now.tv_sec) * 1000u + static_cast<U64Ms>(now.tv_nsec) / 1000000u;
}

FAKE_IOC_STATE* FindStateSlot(U32 handle) {
  // Handle 0 marks a free slot; it is never an adapter's.
  if (handle == 0) return nullptr;
  for (FAKE_IOC_STATE& slot : gFakeIocState) {
    if (slot.handle == handle) return &slot;
  }
  return nullptr;
}

// The driver's PCI location word: device in bits 0..4, function in bits 5..7, bus from bit 8 (the
// registry keeps the low eight bits of the bus).
VOID DecodePciLocation(U32 location, U8* busNum, U8* deviceNum, U8* function) {
  *busNum = static_cast<U8>((location >> 8) & 0xFF);
  *deviceNum = static_cast<U8>(location & 0x1F);
  *function = static_cast<U8>((location >> 5) & 0x07);
}

}  // namespace

VOID PalResetControllerState(VOID) {
  std::memset(gFakeIocState, 0, sizeof(gFakeIocState));
  adapterIndex = 0;
  hostBootAnswer = kPlatformHostBoot;
  nextHostBootAnswerSet = FALSE;
  lastResetWaitForReady = -1;
}

VOID PalSetHostBootAnswer(BOOLEAN accepted, U16 iocStatus) {
  hostBootAnswer = {accepted, iocStatus};
}

VOID PalSetNextHostBootAnswer(BOOLEAN accepted, U16 iocStatus) {
  nextHostBootAnswer = {accepted, iocStatus};
  nextHostBootAnswerSet = TRUE;
}

int PalLastResetWaitForReady(VOID) {
  return lastResetWaitForReady;
}

VOID PalSetLockWait(U32 milliseconds) {
  lockWaitMs = milliseconds;
}

BOOLEAN PalLockAdapters(VOID) {
  VANTIX_STATUS status = KivLib2LockHost(kDiscoveryFlags);
  if (status == kLockBusy) {
    PrintOutput("\tWaiting for another Ferrox process to finish...\n");
    PrintBuffer(TRUE);
    fflush(nullptr);  // the operator (or a script reading a pipe) must see it while the wait lasts
    // Polled rather than blocked on, so that the wait has its bound and a signal ends it at once.
    const U64Ms start = NowMs();
    while (status == kLockBusy && NowMs() - start < lockWaitMs) {
      const struct timespec pause = {0, kLockPollMs * 1000000L};
      nanosleep(&pause, nullptr);
      status = KivLib2LockHost(kDiscoveryFlags);
    }
  }
  if (status == VANTIX_STATUS_SUCCESS) return TRUE;
  if (status == kLockBusy) {
    PrintOutput(
        "\tERROR: Another Ferrox process still uses the adapters; gave up waiting after %u s. "
        "Nothing "
        "was done.\n",
        static_cast<unsigned>((lockWaitMs + 999u) / 1000u));
  } else {
    PrintOutput(
        "\tERROR: The adapters could not be reserved against other Ferrox processes. Nothing was "
        "done.\n");
  }
  PrintBuffer(TRUE);
  return FALSE;
}

BOOLEAN PalInit(VOID) {
  // The file slots are numbered and logging is off from here on; nothing below turns it on.
  PalInitFiles();
  PalResetControllerState();
  if (KivLib2Init() != VANTIX_STATUS_SUCCESS) return FALSE;
  KIVLIB2_LIBFACTS_REPLY facts;
  std::memset(&facts, 0, sizeof(facts));
  facts.Size = sizeof(facts);
  return KivLib2Facts(&facts) == VANTIX_STATUS_SUCCESS ? TRUE : FALSE;
}

BOOLEAN FindNextPciChip(U32* handle, U16* vendorID, U16* deviceID, U16* ssvID, U16* ssID, U8* revID,
                        U16* segmentNum, U8* busNum, U8* deviceNum, U8* function) {
  *handle = 0xFFFFFFFFu;
  U32 count = 0;
  if (KivLib2GetAdapterCount(&count, kDiscoveryFlags) != VANTIX_STATUS_SUCCESS) return FALSE;
  // Every adapter the program works on needs a state slot: enumeration ends when they are all
  // taken.
  if (adapterIndex >= MAX_FAKE_IOC_STATE) return FALSE;

  KIVLIB2_ADAPTER_INFO info;
  std::memset(&info, 0, sizeof(info));
  U32 size = sizeof(info);
  const U32 index = adapterIndex++;
  if (KivLib2GetAdapterInfo(index, nullptr, &info, &size) != VANTIX_STATUS_SUCCESS) return FALSE;

  const KIVLIB2_DRIVER_ADAPTER_INFO& driver = info.DriverAdapterInfo;
  *handle = info.Handle;
  *vendorID = PAL_PCI_VENDOR_ID;
  *deviceID = static_cast<U16>(driver.PciDeviceId);
  *ssvID = static_cast<U16>(driver.PciSSVendorId);
  *ssID = static_cast<U16>(driver.PciSSDeviceId);
  *revID = static_cast<U8>(driver.PciDeviceHwRev);
  *segmentNum = 0;
  DecodePciLocation(driver.PciAddress.u.AsDWORD, busNum, deviceNum, function);

  // Every adapter starts the run as operational, whatever its real state.
  gFakeIocState[index].handle = info.Handle;
  gFakeIocState[index].iocState = ZPI2_IOC_STATE_OPERATIONAL;
  return TRUE;
}

U32 GetIOCState(U32 handle) {
  const FAKE_IOC_STATE* slot = FindStateSlot(handle);
  return slot ? slot->iocState : ZPI2_IOC_STATE_FAULT;
}

BOOLEAN SendIOCInit(U32 handle, U16* iocStatus, U32* iocLogInfo) {
  (void)iocLogInfo;
  *iocStatus = 0;
  FAKE_IOC_STATE* slot = FindStateSlot(handle);
  if (slot == nullptr) return FALSE;
  slot->iocState = ZPI2_IOC_STATE_OPERATIONAL;
  return TRUE;
}

BOOLEAN SendDiagReset(U32 handle, BOOLEAN waitForReady) {
  // The driver answers without waiting for the adapter, so waitForReady changes nothing here.
  lastResetWaitForReady = waitForReady ? 1 : 0;
  if (!PalBeginChange()) return FALSE;
  FAKE_IOC_STATE* slot = FindStateSlot(handle);
  if (slot) slot->iocState = ZPI2_IOC_STATE_READY;
  KIVLIB2_HANDLE libHandle = handle;
  return KivLib2SendAndReceiveDiagResetIoctl(&libHandle) == 0 ? TRUE : FALSE;
}

// ---- Library request wrappers: one folding rule for the library's answer ----

namespace {
KIVLIB2_IOC_STATUS EmptyIocRecord() {
  KIVLIB2_IOC_STATUS record;
  std::memset(&record, 0, sizeof(record));
  return record;
}
}  // namespace

BOOLEAN SendFirmwareDownload(U32 handle, U8 imageType, VOID* address, U32 length, U32 offset,
                             BOOLEAN lastSegment, U16* iocStatus, U32* iocLogInfo) {
  PalClearIocOutputs(iocStatus, iocLogInfo);
  if (!PalBeginChange()) return FALSE;
  KIVLIB2_HANDLE libHandle = handle;
  KIVLIB2_IOC_STATUS record = EmptyIocRecord();
  ZPI2_FW_DOWNLOAD_REPLY reply;
  std::memset(&reply, 0, sizeof(reply));
  U32 size = sizeof(reply);
  const VANTIX_STATUS status = KivLib2FirmwareDownload(
      &libHandle, address, length, offset, imageType, lastSegment, &reply, &size, &record);
  return PalFoldStatus(status, &record, iocStatus, iocLogInfo);
}

BOOLEAN SendFirmwareUpload(U32 handle, U8 imageType, VOID* address, U32 length, U32 offset,
                           U32* replyLength, U16* iocStatus, U32* iocLogInfo) {
  PalClearIocOutputs(iocStatus, iocLogInfo);
  KIVLIB2_HANDLE libHandle = handle;
  KIVLIB2_IOC_STATUS record = EmptyIocRecord();
  ZPI2_FW_UPLOAD_REPLY reply;
  std::memset(&reply, 0, sizeof(reply));
  U32 size = sizeof(reply);
  const VANTIX_STATUS status =
      KivLib2FirmwareUpload(&libHandle, address, length, offset, imageType, &reply, &size, &record);
  // The image size is known only when the reply came back whole.
  *replyLength =
      (status == VANTIX_STATUS_SUCCESS && size >= sizeof(reply)) ? reply.ActualImageSize : 0;
  return PalFoldStatus(status, &record, iocStatus, iocLogInfo);
}

BOOLEAN SendIOCFacts(U32 handle, U16* msgVersion, U16* iocException, U16* iocStatus,
                     U32* iocLogInfo, U16* productID, U32* fwVersion, U8* numPorts) {
  PalClearIocOutputs(iocStatus, iocLogInfo);
  KIVLIB2_HANDLE libHandle = handle;
  KIVLIB2_IOC_STATUS record = EmptyIocRecord();
  ZPI2_IOC_FACTS_REPLY reply;
  std::memset(&reply, 0, sizeof(reply));
  U32 size = sizeof(reply);
  const VANTIX_STATUS status = KivLib2GetIocFacts(&libHandle, &reply, &size, &record);
  const BOOLEAN result = PalFoldStatus(status, &record, iocStatus, iocLogInfo);
  // The facts are passed on only from a reply the controller reported as clean.
  if (status == VANTIX_STATUS_SUCCESS && (record.Flags & KIVLIB2_IS_FLAGS_VALID_ITEMS_MASK) == 0) {
    *msgVersion = reply.MsgVersion;
    *iocException = reply.IOCExceptions;
    *productID = reply.ProductID;
    *fwVersion = reply.FWVersion.Word;
    *numPorts = reply.NumberOfPorts;
  }
  return result;
}

BOOLEAN SendPortFacts(U32 handle, U8 portNum, U16* iocStatus, U32* iocLogInfo) {
  PalClearIocOutputs(iocStatus, iocLogInfo);
  KIVLIB2_HANDLE libHandle = handle;
  KIVLIB2_IOC_STATUS record = EmptyIocRecord();
  ZPI2_PORT_FACTS_REPLY reply;
  std::memset(&reply, 0, sizeof(reply));
  U32 size = sizeof(reply);
  const VANTIX_STATUS status = KivLib2GetPortFacts(&libHandle, portNum, &reply, &size, &record);
  return PalFoldStatus(status, &record, iocStatus, iocLogInfo);
}

BOOLEAN ClearPersistentAll(U32 handle, U16* iocStatus, U32* iocLogInfo) {
  PalClearIocOutputs(iocStatus, iocLogInfo);
  if (!PalBeginChange()) return FALSE;
  KIVLIB2_HANDLE libHandle = handle;
  KIVLIB2_IOC_STATUS record = EmptyIocRecord();
  const VANTIX_STATUS status = KivLib2SendSasIoUnitControl(
      &libHandle, nullptr, ZPI2_SAS_OP_CLEAR_ALL_PERSISTENT, 0, &record);
  return PalFoldStatus(status, &record, iocStatus, iocLogInfo);
}

BOOLEAN SendToolBoxClean(U32 handle, U32 flags, U16* iocStatus, U32* iocLogInfo) {
  // Unlike the other wrappers: the controller's verdict is passed on as it came, whatever its
  // flags say, and only the library's own status decides the answer.
  PalClearIocOutputs(iocStatus, iocLogInfo);
  if (!PalBeginChange()) return FALSE;
  KIVLIB2_HANDLE libHandle = handle;
  KIVLIB2_IOC_STATUS record = EmptyIocRecord();
  ZPI2_TOOLBOX_REPLY reply;
  std::memset(&reply, 0, sizeof(reply));
  const VANTIX_STATUS status = KivLib2ToolBoxClean(&libHandle, flags, &reply, &record);
  *iocStatus = record.IocStatus;
  *iocLogInfo = record.IocLogInfo;
  return status == VANTIX_STATUS_SUCCESS ? TRUE : FALSE;
}

// ---- Stubs: operations this platform does not offer ----

BOOLEAN SendPortEnable(U32 handle, U8 portNum, U16* iocStatus, U32* iocLogInfo) {
  (void)handle, (void)portNum, (void)iocLogInfo;
  *iocStatus = PAL_NOT_SUPPORTED;
  return TRUE;
}

BOOLEAN SendFirmwareHostBoot(U32 handle, U8* ptrFwImage, U32 fwImageSize, U16* iocStatus,
                             U32* iocLogInfo) {
  (void)handle, (void)ptrFwImage, (void)fwImageSize, (void)iocLogInfo;
  const HOST_BOOT_ANSWER answer = nextHostBootAnswerSet ? nextHostBootAnswer : hostBootAnswer;
  nextHostBootAnswerSet = FALSE;
  *iocStatus = answer.iocStatus;
  return answer.accepted;
}

BOOLEAN RunDiagNVRAMTest(U32 handle, U32 deviceID, U32 nvramSize, U16* iocStatus) {
  (void)handle, (void)deviceID, (void)nvramSize;
  *iocStatus = PAL_NOT_SUPPORTED;
  return TRUE;
}

BOOLEAN ResetBootDevSel(U32 handle) {
  (void)handle;
  return TRUE;
}

BOOLEAN ReconnectController(U32 handle) {
  (void)handle;
  return TRUE;
}

BOOLEAN DisconnectController(U32 handle) {
  (void)handle;
  return TRUE;
}

BOOLEAN CheckForNvsram(U32 handle) {
  (void)handle;
  return TRUE;
}

U8 IsSBRSetHostBoot(U32 handle) {
  (void)handle;
  return HOST_BOOT_NOT_SUPPPORTED;
}

BOOLEAN SetSBRHostBoot(U32 handle) {
  (void)handle;
  return FALSE;
}

BOOLEAN SetSBRRegularBoot(U32 handle) {
  (void)handle;
  return FALSE;
}

BOOLEAN IsAdapterSWRaid(U16 deviceId) {
  (void)deviceId;
  return FALSE;
}

BOOLEAN IsLegacyChip(U16 deviceId) {
  (void)deviceId;
  return FALSE;
}

BOOLEAN LegacyChipReset(U32 handle) {
  return SendDiagReset(handle, TRUE);
}

BOOLEAN LegacyChipStartFirmware(U32 handle) {
  (void)handle;
  return FALSE;
}
