// Linux controller functions: library start-up, adapter enumeration, the simulated IOC state
// table and the fixed answers of this platform. Until the controller library is in the tree,
// start-up succeeds without it and enumeration finds no adapter.
#include <cstring>

#include "linuxpal.h"
#include "palzpi.h"

FAKE_IOC_STATE gFakeIocState[MAX_FAKE_IOC_STATE];

namespace {
// Counts the calls of FindNextPciChip: the index of the next adapter to describe.
U32 adapterIndex = 0;

FAKE_IOC_STATE* FindStateSlot(U32 handle) {
  for (U32 i = 0; i < MAX_FAKE_IOC_STATE; i++) {
    if (gFakeIocState[i].handle == handle) return &gFakeIocState[i];
  }
  return nullptr;
}
}  // namespace

VOID PalResetControllerState(VOID) {
  std::memset(gFakeIocState, 0, sizeof(gFakeIocState));
  adapterIndex = 0;
}

BOOLEAN PalInit(VOID) {
  PalInitFiles();
  PalResetControllerState();
  return TRUE;
}

BOOLEAN FindNextPciChip(U32* handle, U16* vendorID, U16* deviceID, U16* ssvID, U16* ssID, U8* revID,
                        U16* segmentNum, U8* busNum, U8* deviceNum, U8* function) {
  (void)vendorID, (void)deviceID, (void)ssvID, (void)ssID, (void)revID;
  (void)segmentNum, (void)busNum, (void)deviceNum, (void)function;
  *handle = 0xFFFFFFFFu;
  return FALSE;
}

U32 GetIOCState(U32 handle) {
  // Handle 0 marks a free slot, so it never matches an adapter.
  if (handle == 0) return ZPI2_IOC_STATE_FAULT;
  const FAKE_IOC_STATE* slot = FindStateSlot(handle);
  return slot ? slot->iocState : ZPI2_IOC_STATE_FAULT;
}

BOOLEAN SendIOCInit(U32 handle, U16* iocStatus, U32* iocLogInfo) {
  (void)iocLogInfo;
  *iocStatus = 0;
  if (handle == 0) return FALSE;
  FAKE_IOC_STATE* slot = FindStateSlot(handle);
  if (!slot) return FALSE;
  slot->iocState = ZPI2_IOC_STATE_OPERATIONAL;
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

// ---- Library request wrappers (until the library is in the tree: refused, outputs zeroed) ----

namespace {
BOOLEAN NoLibrary(U16* iocStatus, U32* iocLogInfo) {
  *iocStatus = 0;
  *iocLogInfo = 0;
  return FALSE;
}
}  // namespace

BOOLEAN SendDiagReset(U32 handle, BOOLEAN waitForReady) {
  (void)waitForReady;
  FAKE_IOC_STATE* slot = handle ? FindStateSlot(handle) : nullptr;
  if (slot) slot->iocState = ZPI2_IOC_STATE_READY;
  return FALSE;
}

BOOLEAN SendToolBoxClean(U32 handle, U32 flags, U16* iocStatus, U32* iocLogInfo) {
  (void)handle, (void)flags;
  return NoLibrary(iocStatus, iocLogInfo);
}

BOOLEAN SendFirmwareDownload(U32 handle, U8 imageType, VOID* address, U32 length, U32 offset,
                             BOOLEAN lastSegment, U16* iocStatus, U32* iocLogInfo) {
  (void)handle, (void)imageType, (void)address, (void)length, (void)offset, (void)lastSegment;
  return NoLibrary(iocStatus, iocLogInfo);
}

BOOLEAN SendFirmwareUpload(U32 handle, U8 imageType, VOID* address, U32 length, U32 offset,
                           U32* replyLength, U16* iocStatus, U32* iocLogInfo) {
  (void)handle, (void)imageType, (void)address, (void)length, (void)offset;
  *replyLength = 0;
  return NoLibrary(iocStatus, iocLogInfo);
}

BOOLEAN SendIOCFacts(U32 handle, U16* msgVersion, U16* iocException, U16* iocStatus, U32* iocLogInfo,
                     U16* productID, U32* fwVersion, U8* numPorts) {
  (void)handle, (void)msgVersion, (void)iocException, (void)productID, (void)fwVersion, (void)numPorts;
  return NoLibrary(iocStatus, iocLogInfo);
}

BOOLEAN SendPortFacts(U32 handle, U8 portNum, U16* iocStatus, U32* iocLogInfo) {
  (void)handle, (void)portNum;
  return NoLibrary(iocStatus, iocLogInfo);
}

BOOLEAN ClearPersistentAll(U32 handle, U16* iocStatus, U32* iocLogInfo) {
  (void)handle;
  return NoLibrary(iocStatus, iocLogInfo);
}

// ---- Stubs: operations this platform does not offer ----

BOOLEAN SendPortEnable(U32 handle, U8 portNum, U16* iocStatus, U32* iocLogInfo) {
  (void)handle, (void)portNum, (void)iocLogInfo;
  *iocStatus = 1;
  return TRUE;
}

BOOLEAN SendFirmwareHostBoot(U32 handle, U8* ptrFwImage, U32 fwImageSize, U16* iocStatus, U32* iocLogInfo) {
  (void)handle, (void)ptrFwImage, (void)fwImageSize, (void)iocLogInfo;
  *iocStatus = 1;
  return TRUE;
}

BOOLEAN RunDiagNVRAMTest(U32 handle, U32 deviceID, U32 nvramSize, U16* iocStatus) {
  (void)handle, (void)deviceID, (void)nvramSize;
  *iocStatus = 1;
  return TRUE;
}

BOOLEAN ResetBootDevSel(U32 handle) {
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

BOOLEAN LegacyChipReset(U32 handle) { return SendDiagReset(handle, TRUE); }

BOOLEAN LegacyChipStartFirmware(U32 handle) {
  (void)handle;
  return FALSE;
}
