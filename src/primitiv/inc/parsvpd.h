// SPDX-License-Identifier: Apache-2.0
// Manufacturing data files: the tokenizer shared by the VPD file and the Ethernet settings file,
// the VPD file's parse into the binary VPD of manufacturing page 1 and its display (parsvpd.cpp),
// and the Ethernet settings file's parse into Ethernet page 1 and the page 0 display
// (programEth.cpp).
#pragma once

#include "types.h"
#include "zpi2_cnfg.h"

// Size of a token with its terminating zero (a token holds at most 49 characters).
#define MAX_VPD_STR_LEN 50
// Size of the binary VPD: the VPD field of manufacturing page 1.
#define MAX_VPD_LENGTH 256
// Size of the Ethernet parser's copy of each token.
#define MAX_ETH_STR_LEN 50

// ---- Parser state, shared by the two files (reset in part at the start of each parse) ----
extern CHAR* vpdData;                    // read position in the file's text
extern CHAR vpdString[MAX_VPD_STR_LEN];  // the token last read, zero-terminated
extern U8 rawData[MAX_VPD_LENGTH];       // the binary VPD being built
extern U32 vpdOffset;                    // bytes built in rawData
extern U32 dataFieldLen;                 // value of the last VPD_LENGTH
extern CHAR ethString[MAX_ETH_STR_LEN];  // the Ethernet parser's copy of the token last read

// Points the tokenizer at a text of size bytes (it ends there or at a zero byte), empties the
// binary VPD and clears the refusals of the previous text.
VOID StartVpdText(U8* data, U32 size);
// Next token into vpdString; FALSE when none is left. A token longer than MAX_VPD_STR_LEN - 1
// characters or a quoted section without its closing quote refuses the rest of the text: the
// refusal is printed, this and every later call answer FALSE, and VpdTextRefused turns TRUE.
BOOLEAN GetVPDString(VOID);
// TRUE once the current text was refused by the tokenizer (the parse must fail).
BOOLEAN VpdTextRefused(VOID);
// Line (from 1) on which the token last read starts; a quoted section inside it may run on.
U32 VpdTokenLine(VOID);
// A hexadecimal word of at most eight digits after an optional "0x" prefix. More digits, which
// ConvertHex would split into two words, print the line ConvertHex prints for a bad digit and give
// FALSE, as a bad digit does.
BOOLEAN ConvertHexWord(const CHAR* text, U32* value);

// Appends the characters of vpdString to rawData; FALSE (nothing appended) when they do not fit.
BOOLEAN CopyVPDString(VOID);
// Two's complement of the 8-bit sum of length bytes; 0 for length 0.
U8 calcVPDChecksum(const U8* data, U32 length);
// The VPD file text of dataSize bytes into the binary VPD. On success *outputData is a new buffer
// (MemAlloc, released by the caller with MemFree) of *outputSize bytes, at most MAX_VPD_LENGTH.
BOOLEAN parseVpd(U8* data, U32 dataSize, U8** outputData, U32* outputSize);
// Shows the VPD block of the page: TRUE when it was shown to its end tag or is not programmed.
// Reads nothing outside the page's 256-byte VPD field.
BOOLEAN PrintVpd(const ZPI2_CONFIG_PAGE_MAN_1* manPage1);
// Shows the keyword entries of one resource of length bytes and, when reportList is not null,
// hands each to the "-json" report as a record of that data list.
VOID VpdParseResTag(const U8* resource, U32 length, const CHAR* reportList);

// The current command's first file, copied into a new buffer (MemAlloc) that the caller releases.
BOOLEAN ReadDataFile(U8** data, U32* size);

// ---- Ethernet settings file and Ethernet pages ----
// The next token, copied into ethString as well.
BOOLEAN GetETHString(VOID);
// ethString as an address into the field: IPv4 (ipV6 0) or IPv6 (ipV6 1). FALSE when it is not
// an address of that form; the field is changed only when the whole address converted.
BOOLEAN ParseIpAddress(ZPI2_ETHERNET_IP_ADDR* address, U8 ipV6);
// ethString as a MAC address into the six bytes (stored last group first); FALSE as above.
BOOLEAN ParseMacAddress(U8* macAddress);
// Reads Ethernet page 1, puts the file's settings into it, writes it to NVRAM and resets the
// adapter (whatever "-noreset" says). TRUE only when the write and the reset succeeded.
BOOLEAN parseAndProgramEth(U32 pciHandle, U8* data, U32 dataSize, U16* status, U32* logInfo);
// The current values of Ethernet page 0 or 1 in a new buffer (*page, MemAlloc) of the size the
// page header gives; FALSE when the page cannot be read or is shorter than its layout. The caller
// releases *page in every case (it may be null).
BOOLEAN ReadEthernetPage0(U32 pciHandle, U8** page, U16* status, U32* logInfo);
BOOLEAN ReadEthernetPage1(U32 pciHandle, U8** page, U16* status, U32* logInfo);
// Writes a page read by ReadEthernetPage1 to NVRAM.
BOOLEAN WriteEthernetPage1(U32 pciHandle, U8* page, U16* status, U32* logInfo);
