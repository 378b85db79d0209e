// SPDX-License-Identifier: Apache-2.0
// Configuration page functions of the platform layer: the three wrappers around the library's
// page calls (header size, page read, page write) and the page accessors the operations use.
// Results are BOOLEAN; IOCStatus and IOCLogInfo come back through the output pointers.
#pragma once

#include "types.h"
#include "zpi2_cnfg.h"

// The page's size in bytes into *pageLength (and 0 into *pageVer) when the header read succeeds.
BOOLEAN ConfigReadHeader(U32 handle, U8 pageType, U8 pageNum, U8* pageVer, U8 extPageType,
                         U32 pageAddress, U16* pageLength, U16* iocStatus, U32* iocLogInfo);
// pageLength bytes of the page into cfgPage; action 0x01 (current), 0x05 (default) or 0x06 (NVRAM).
BOOLEAN ConfigReadPage(U32 handle, U8 pageType, U8 pageNum, U8 pageVer, U8 extPageType,
                       U16 pageLength, U8 action, VOID* cfgPage, U32 pageAddress, U16* iocStatus,
                       U32* iocLogInfo);
// The page in cfgPage, whose own header gives type, number and length; action 0x02 or 0x04.
BOOLEAN ConfigWritePage(U32 handle, U8 action, U32 pageAddress, VOID* cfgPage, U16* iocStatus,
                        U32* iocLogInfo);

// Page accessors. Fixed-size pages fill the caller's buffer (76, 260, 20 and 32 bytes); the
// others allocate the page (MemAlloc) and hand it to the caller, who releases it with MemFree.
BOOLEAN readManPage0(U32 pciHandle, VOID* manPage0, U16* status, U32* logInfo);
BOOLEAN readManPage1(U32 pciHandle, VOID* manPage1, U16* status, U32* logInfo);
BOOLEAN readManPage5(U32 pciHandle, ZPI2_CONFIG_PAGE_MAN_5** manPage5, U16* status, U32* logInfo);
BOOLEAN readIoUnitPage0(U32 pciHandle, VOID* IoUnitPage0, U16* status, U32* logInfo);
BOOLEAN readBiosPage3(U32 pciHandle, VOID* biosPage3, U16* status, U32* logInfo);
BOOLEAN readSasIoUnit0(U32 pciHandle, ZPI2_CONFIG_PAGE_SASIOUNIT_0** sasIoUnit0, U16* status,
                       U32* logInfo);
BOOLEAN readSasIoUnit1(U32 pciHandle, ZPI2_CONFIG_PAGE_SASIOUNIT_1** sasIoUnit1, U16* status,
                       U32* logInfo);
// The same three reads with the size in bytes of the buffer handed out (0 without one): the bound
// for every field read from it, whatever the page's own header and counts claim.
BOOLEAN readManPage5(U32 pciHandle, ZPI2_CONFIG_PAGE_MAN_5** manPage5, U32* pageSize, U16* status,
                     U32* logInfo);
BOOLEAN readSasIoUnit0(U32 pciHandle, ZPI2_CONFIG_PAGE_SASIOUNIT_0** sasIoUnit0, U32* pageSize,
                       U16* status, U32* logInfo);
BOOLEAN readSasIoUnit1(U32 pciHandle, ZPI2_CONFIG_PAGE_SASIOUNIT_1** sasIoUnit1, U32* pageSize,
                       U16* status, U32* logInfo);
BOOLEAN writeManPage0(U32 pciHandle, VOID* manPage0, U16* status, U32* logInfo);
BOOLEAN writeManPage1(U32 pciHandle, VOID* manPage1, U16* status, U32* logInfo);
BOOLEAN writeManPage5(U32 pciHandle, VOID* manPage5, U16* status, U32* logInfo);
BOOLEAN writeBiosPage3(U32 pciHandle, VOID* biosPage3, U16* status, U32* logInfo);
