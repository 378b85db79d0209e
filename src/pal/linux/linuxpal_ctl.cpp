// Linux controller functions: library start-up, adapter enumeration, the simulated IOC state
// table and the fixed answers of this platform. Until the controller library is in the tree,
// start-up succeeds without it and enumeration finds no adapter.
#include <cstring>

#include "palzpi.h"

// Numbers the 64 file slots and turns logging off (platform services).
VOID PalInitFiles(VOID);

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
