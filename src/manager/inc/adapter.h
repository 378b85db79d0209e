// SPDX-License-Identifier: Apache-2.0
// Adapter registry: the list of adapters found at start-up, the selected adapter, the selection
// operations ("-c", "-cpci"), the subsystem ID gate ("-testssid") and the questions other modules
// ask about the selected adapter (chip name, device and revision ID, subsystem IDs).
#pragma once

#include "selected.h"
#include "types.h"

typedef struct ADAPTER_ENTRY {
  U32 adapterHandle;  // the library's handle; what operations receive as pciChip
  U32 adapterNum;     // index in discovery order, from 0; chosen by "-c"
  U16 deviceID;
  U16 vendorID;
  U16 ssvID;
  U16 ssID;
  U8 revID;
  U8 busNum;
  U8 devNum;
  U8 funcNum;
  U16 segNum;
  struct ADAPTER_ENTRY* next;
} ADAPTER_ENTRY;

// Head of the list in discovery order, and the selected entry (none until a selection runs).
extern ADAPTER_ENTRY* adapterList;
extern ADAPTER_ENTRY* adapterSelected;

BOOLEAN CreateAdapter(U32 handle, U32 index, U16 vendorID, U16 deviceID, U16 ssvID, U16 ssID,
                      U8 revID, U8 dev, U8 func, U8 bus, U16 segment);

// The parsers of the selection strings, shared by the operations above and their fuzz target.
// Each prints the operation's own refusal messages and answers FALSE on a malformed string.

// Where "-cpci" looks for an adapter. The three-field form has segment 0 and keeps the low four
// bits of its function; a segment of 0 matches every segment.
typedef struct {
  U32 segment;
  U32 bus;
  U32 device;
  U32 function;
} PCI_LOCATION;

BOOLEAN ParsePciLocation(const CHAR* text, PCI_LOCATION* location);
// "SSVID:SSDID", four hexadecimal digits each; without ':' the SSVID is 0xFFFF.
BOOLEAN ParseSsidPair(const CHAR* text, U16* ssvid, U16* ssdid);
