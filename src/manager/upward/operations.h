// SPDX-License-Identifier: Apache-2.0
// Every operation the dispatch tables can run, grouped by the file that defines it. Each has the
// one signature of a dispatched operation: the selected adapter's handle in, the controller's
// IOCStatus and IOCLogInfo of the reply that matters out, TRUE on success. The defining files
// include this header too, so the compiler holds each definition to the table's view of it.
#pragma once

#include "types.h"

// manager/adapter.cpp: adapter choice and the subsystem ID gate.
BOOLEAN ChooseAdapterByNum(U32 pciChip, U16* status, U32* logInfo);
BOOLEAN ChooseAdapterByPci(U32 pciChip, U16* status, U32* logInfo);
BOOLEAN CheckAdapterBySsid(U32 pciChip, U16* status, U32* logInfo);

// manager/manager.cpp: "-o".
BOOLEAN SetAdvancedMode(U32 pciChip, U16* status, U32* logInfo);

// manager/outmodes.cpp: "-s", "-debug", "-l", "-json", "-dryrun" and "-ver".
BOOLEAN SetSilentOutput(U32 pciChip, U16* status, U32* logInfo);
BOOLEAN SetDebugOutput(U32 pciChip, U16* status, U32* logInfo);
BOOLEAN SetLogging(U32 pciChip, U16* status, U32* logInfo);
BOOLEAN SetJsonReport(U32 pciChip, U16* status, U32* logInfo);
BOOLEAN SetDryRun(U32 pciChip, U16* status, U32* logInfo);
BOOLEAN ListFerroxVer(U32 pciChip, U16* status, U32* logInfo);

// manager/help.cpp: "-h".
BOOLEAN DisplayHelp(U32 pciChip, U16* status, U32* logInfo);

// manager/listing.cpp: "-listall", "-listfull", "-list", "-listsasadd".
BOOLEAN ListAllAdapters(U32 pciChip, U16* status, U32* logInfo);
// "-listfull": the table of "-listall", and every adapter's record filled as "-list" fills it.
BOOLEAN ListFullAdapters(U32 pciChip, U16* status, U32* logInfo);
BOOLEAN ListAdapter(U32 pciChip, U16* status, U32* logInfo);
BOOLEAN ListSasAddress(U32 pciChip, U16* status, U32* logInfo);

// manager/flashall.cpp: "-fwall", the firmware flash on every adapter in list order.
BOOLEAN FlashFwAllAdapters(U32 pciChip, U16* status, U32* logInfo);

// manager/biosall.cpp: "-biosall", the boot-services flash on every adapter in list order.
BOOLEAN FlashBiosAllAdapters(U32 pciChip, U16* status, U32* logInfo);

// primitiv/primitiv.cpp: "-f", "-force", "-noreset", the firmware downgrade and "-dflash".
BOOLEAN FlashOpEnter(U32 pciChip, U16* status, U32* logInfo);
BOOLEAN SetForceMode(U32 pciChip, U16* status, U32* logInfo);
BOOLEAN NoResetMethod(U32 pciChip, U16* status, U32* logInfo);
BOOLEAN FlashFirmwareDown(U32 pciChip, U16* status, U32* logInfo);
BOOLEAN FlashOpDownloadComplete(U32 pciChip, U16* status, U32* logInfo);

// primitiv/erase.cpp: "-e".
BOOLEAN EraseFlash(U32 pciChip, U16* status, U32* logInfo);

// primitiv/upload.cpp: "-ufirmware", "-ubios", "-ufwbackup", "-umpb", "-uflash", "-unvdata".
BOOLEAN UploadFWToFile(U32 pciChip, U16* status, U32* logInfo);
BOOLEAN UploadBIOSToFile(U32 pciChip, U16* status, U32* logInfo);
BOOLEAN UploadFWBackupToFile(U32 pciChip, U16* status, U32* logInfo);
BOOLEAN UploadMPBToFile(U32 pciChip, U16* status, U32* logInfo);
BOOLEAN UploadFlashToFile(U32 pciChip, U16* status, U32* logInfo);
BOOLEAN UploadNvdataToFile(U32 pciChip, U16* status, U32* logInfo);

// primitiv/flashbios.cpp: "-b".
BOOLEAN FlashNormalBios(U32 pciChip, U16* status, U32* logInfo);

// primitiv/sasaddr.cpp: SAS address and board identity programming and the switches it reads.
BOOLEAN ProgramSasAddr(U32 pciChip, U16* status, U32* logInfo);
BOOLEAN ProgramSasAddrHi(U32 pciChip, U16* status, U32* logInfo);
BOOLEAN ScanForSasAddrChar(U32 pciChip, U16* status, U32* logInfo);
BOOLEAN SasAddressProgramMethod(U32 pciChip, U16* status, U32* logInfo);
BOOLEAN SetDeviceName(U32 pciChip, U16* status, U32* logInfo);
BOOLEAN ProgramAssembly(U32 pciChip, U16* status, U32* logInfo);
BOOLEAN ProgramTracer(U32 pciChip, U16* status, U32* logInfo);
BOOLEAN SetSbr(U32 pciChip, U16* status, U32* logInfo);

// primitiv/ctltests.cpp: the pass/fail tests and "-reset".
BOOLEAN TestFirmware(U32 pciChip, U16* status, U32* logInfo);
BOOLEAN TestBios(U32 pciChip, U16* status, U32* logInfo);
BOOLEAN TestProductId(U32 pciChip, U16* status, U32* logInfo);
BOOLEAN TestLinkState(U32 pciChip, U16* status, U32* logInfo);
BOOLEAN TestLinkStateAll(U32 pciChip, U16* status, U32* logInfo);
BOOLEAN TestNVRAM(U32 pciChip, U16* status, U32* logInfo);
BOOLEAN ResetAdapter(U32 pciChip, U16* status, U32* logInfo);

// manager/resetall.cpp: "-resetall", the reset of every adapter in list order.
BOOLEAN ResetAllAdapters(U32 pciChip, U16* status, U32* logInfo);

// primitiv/parsvpd.cpp: "-vpd", "-showvpd".
BOOLEAN ProgramVpd(U32 pciChip, U16* status, U32* logInfo);
BOOLEAN ShowVpd(U32 pciChip, U16* status, U32* logInfo);

// primitiv/programEth.cpp: "-eth", "-showeth".
BOOLEAN ProgramETHPage(U32 pciChip, U16* status, U32* logInfo);
BOOLEAN ShowEth(U32 pciChip, U16* status, U32* logInfo);
