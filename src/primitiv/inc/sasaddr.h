// SPDX-License-Identifier: Apache-2.0
// SAS address and board identity programming: the switches "-method", "-devicename" and
// "-scanchar" set for the SAS address programming, and its steps that check and cut the address
// strings. The dispatched operations ("-sasadd", "-sasaddhi", "-assem", "-tracer", "-sbr", ...)
// are declared in operations.h.
#pragma once

#include "types.h"

// Programming methods: phy i gets the address + i, or the address + the port number of phy i.
#define SAS_ADDRESS_PROGRAM_METHOD_DEFAULT 0
#define SAS_ADDRESS_PROGRAM_METHOD_PORT 1

// Sizes with the terminating zero: a full address has 16 characters, the part given to
// "-sasaddhi" 7, the assembly and tracer values at most 16.
#define SAS_ADDR_WITH_ESC_CHAR_LEN 17
#define PART_SAS_ADDR_W_ESC_CHAR_LEN 8
#define ASSEM_STR_LEN_WITH_ESC_CHAR 17
#define TRACER_STR_LEN_WTIH_ESC_CHAR 17

// Process-wide switches, all clear at start.
extern int gSAS_ADDRESS_PROGRAM_METHOD;
extern BOOLEAN gDevicename;            // also write the address into every phy's DeviceName
extern CHAR* GlobalSasAddrFilterChar;  // the scan character and a zero; null until "-scanchar" ran

// The address string's checks: exactly 16 hexadecimal digits, the first eight the high word and
// the last eight the low word. Prints why it refuses a string (the failure line is the caller's).
BOOLEAN ParseSasAddress(const CHAR* sasStr, U64* address);
// Checks the 16-character address, then writes it to every phy of manufacturing page 5 (NVRAM).
BOOLEAN FinishProgSasAddr(CHAR* sasStr, U32 pciHandle, U16* status, U32* logInfo);
// Cuts *stringToSearch, in place, to what follows the first charToFind in it (TRUE); when the
// character is not in it, prints so and leaves the string as it was (FALSE).
BOOLEAN TruncStringFromChar(CHAR* charToFind, CHAR** stringToSearch);
