// SPDX-License-Identifier: Apache-2.0
// Controller functions of the platform layer: library start-up, the simulated IOC state of each
// adapter, the wrappers around the library's firmware, toolbox and facts requests, and the stubs
// of what this platform does not offer. Operations reach the controller only through these.
#pragma once

#include "palpci.h"
#include "types.h"

// IOC states (ZPI2_IOC_STATE_*) come with the controller message conventions.
#include "zpi2.h"

// Answers of IsSBRSetHostBoot.
#define HOST_BOOT_NOT_SET 0
#define HOST_BOOT_SET 1
#define HOST_BOOT_NOT_SUPPPORTED 2
#define HOST_BOOT_ERROR_SEEPROM 3

// Simulated IOC state: one slot per enumerated adapter; a free slot holds handle 0, state 0.
#define MAX_FAKE_IOC_STATE 128

typedef struct {
  U32 handle;
  U32 iocState;
} FAKE_IOC_STATE;

extern FAKE_IOC_STATE gFakeIocState[MAX_FAKE_IOC_STATE];

// Start-up: file table, IOC state table, library. FALSE when the library failed to start.
BOOLEAN PalInit(VOID);
// End of the run: the library's memory-leak hook (it reports nothing in this build), then
// standard output is flushed and the host's adapters are given back to other processes.
VOID PalExit(VOID);
// Takes the host's adapters for this process: while another process of the tool has them, shows
// "\tWaiting for another Ferrox process to finish...\n" once and waits, for at most
// PAL_LOCK_WAIT_SECONDS. FALSE, with a line saying why, when they could not be had; nothing has
// been sent to an adapter then.
#define PAL_LOCK_WAIT_SECONDS 600
BOOLEAN PalLockAdapters(VOID);

U32 GetIOCState(U32 handle);
BOOLEAN SendIOCInit(U32 handle, U16* iocStatus, U32* iocLogInfo);
BOOLEAN SendDiagReset(U32 handle, BOOLEAN waitForReady);

BOOLEAN SendToolBoxClean(U32 handle, U32 flags, U16* iocStatus, U32* iocLogInfo);
BOOLEAN SendFirmwareDownload(U32 handle, U8 imageType, VOID* address, U32 length, U32 offset,
                             BOOLEAN lastSegment, U16* iocStatus, U32* iocLogInfo);
BOOLEAN SendFirmwareUpload(U32 handle, U8 imageType, VOID* address, U32 length, U32 offset,
                           U32* replyLength, U16* iocStatus, U32* iocLogInfo);
BOOLEAN SendIOCFacts(U32 handle, U16* msgVersion, U16* iocException, U16* iocStatus,
                     U32* iocLogInfo, U16* productID, U32* fwVersion, U8* numPorts);
BOOLEAN SendPortFacts(U32 handle, U8 portNum, U16* iocStatus, U32* iocLogInfo);
BOOLEAN ClearPersistentAll(U32 handle, U16* iocStatus, U32* iocLogInfo);

// Stubs: fixed answers on this platform. TRUE with *iocStatus 1 means "not supported here".
BOOLEAN SendPortEnable(U32 handle, U8 portNum, U16* iocStatus, U32* iocLogInfo);
BOOLEAN SendFirmwareHostBoot(U32 handle, U8* ptrFwImage, U32 fwImageSize, U16* iocStatus,
                             U32* iocLogInfo);
BOOLEAN RunDiagNVRAMTest(U32 handle, U32 deviceID, U32 nvramSize, U16* iocStatus);
BOOLEAN ResetBootDevSel(U32 handle);
BOOLEAN ReconnectController(U32 handle);
BOOLEAN DisconnectController(U32 handle);
BOOLEAN CheckForNvsram(U32 handle);
U8 IsSBRSetHostBoot(U32 handle);
BOOLEAN SetSBRHostBoot(U32 handle);
BOOLEAN SetSBRRegularBoot(U32 handle);
BOOLEAN IsAdapterSWRaid(U16 deviceId);

// The older chip family: device test and firmware start answer FALSE; the reset is SendDiagReset.
BOOLEAN IsLegacyChip(U16 deviceId);
BOOLEAN LegacyChipReset(U32 handle);
BOOLEAN LegacyChipStartFirmware(U32 handle);
