// Adapter listings: the one-row-per-adapter table ("-listall"), the detailed report of the selected
// adapter ("-list") and its SAS address ("-listsasadd"). Dispatched operations of the manager;
// scripts read their texts, so the layouts are fixed.
#pragma once

#include "types.h"

BOOLEAN ListAllAdapters(U32 pciChip, U16* status, U32* logInfo);
BOOLEAN ListAdapter(U32 pciChip, U16* status, U32* logInfo);
BOOLEAN ListSasAddress(U32 pciChip, U16* status, U32* logInfo);

// "-biosall": the boot-services flash on every adapter of the list, in list order (biosall.cpp).
BOOLEAN FlashBiosAllAdapters(U32 pciChip, U16* status, U32* logInfo);
