// SPDX-License-Identifier: Apache-2.0
// Adapter enumeration of the platform layer: the start-up code calls FindNextPciChip until it
// answers FALSE; each TRUE describes one more adapter found by the controller library.
#pragma once

#include "types.h"

// Vendor ID reported for every adapter the library lists.
#define PAL_PCI_VENDOR_ID 0x1000u

// Describes the next adapter of the library's discovery list. The first call runs discovery.
BOOLEAN FindNextPciChip(U32* handle, U16* vendorID, U16* deviceID, U16* ssvID, U16* ssID, U8* revID,
                        U16* segmentNum, U8* busNum, U8* deviceNum, U8* function);
