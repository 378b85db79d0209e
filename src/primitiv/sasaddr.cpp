// SPDX-License-Identifier: Apache-2.0
// SAS address and board identity programming: the SAS address of every phy in manufacturing page
// 5 ("-sasadd", "-sasaddhi" with the switches "-method", "-devicename", "-scanchar"), the board
// assembly and tracer numbers in manufacturing page 0, and manufacturing page 2 from its default.
#include "sasaddr.h"

#include <cstring>

#include "cmdparams.h"
#include "lebytes.h"
#include "operations.h"
#include "pagebytes.h"
#include "palcfg.h"
#include "palmemio.h"
#include "palprint.h"
#include "palzpi.h"
#include "primitiv.h"
#include "primtype.h"
#include "primitiv_testing.h"
#include "strops.h"
#include "zpi2_cnfg.h"

int gSAS_ADDRESS_PROGRAM_METHOD = SAS_ADDRESS_PROGRAM_METHOD_DEFAULT;
BOOLEAN gDevicename = FALSE;
CHAR* GlobalSasAddrFilterChar = nullptr;

namespace {

const CHAR kProgramFailed[] = "\tERROR:  Programming SAS Address Failed!\n\n";
const CHAR kPortValueFailed[] = "\tError in getting port value from SAS IO Unit page!\n\n";

// Manufacturing page 5: NumPhys, then one 16-byte entry per phy (WWID, DeviceName; low word first).
const U32 kMan5NumPhys = offsetof(ZPI2_CONFIG_PAGE_MAN_5, NumPhys);
const U32 kMan5FirstPhy = offsetof(ZPI2_CONFIG_PAGE_MAN_5, Phy);
const U32 kMan5PhySize = sizeof(ZPI2_MANUFACTURING5_ENTRY);
const U32 kMan5DeviceName = offsetof(ZPI2_MANUFACTURING5_ENTRY, DeviceName);
// SAS IO unit page 1: NumPhys, then one 12-byte entry per phy starting with its port.
const U32 kSasIoUnit1NumPhys = offsetof(ZPI2_CONFIG_PAGE_SASIOUNIT_1, NumPhys);
const U32 kSasIoUnit1FirstPhy = offsetof(ZPI2_CONFIG_PAGE_SASIOUNIT_1, PhyData);
const U32 kSasIoUnit1PhySize = sizeof(ZPI2_SAS_IO_UNIT1_PHY_DATA);

U32 Length(const CHAR* text) {
  return stringLength(text) - 1;
}

BOOLEAN ScanCharSet() {
  return GlobalSasAddrFilterChar != nullptr && GlobalSasAddrFilterChar[0] != '\0' ? TRUE : FALSE;
}

// The current command's string, copied: a check of the controller that queues a firmware flash
// of the operator's makes that flash the current command, whose string is not this one.
BOOLEAN TakeStringParam(CHAR (&copy)[MAX_STR_SIZE]) {
  copy[0] = '\0';
  CHAR* value = nullptr;
  if (!GetString(&value) || value == nullptr) return FALSE;
  std::strncpy(copy, value, MAX_STR_SIZE - 1);
  copy[MAX_STR_SIZE - 1] = '\0';
  return TRUE;
}

// SAS IO unit page 1 with the number of phy entries it holds: the ports of the port method.
struct PORT_TABLE {
  U8* page;
  U32 size;
  U32 phys;
};

BOOLEAN ReadPorts(U32 pciHandle, PORT_TABLE* ports, U16* status, U32* logInfo) {
  ZPI2_CONFIG_PAGE_SASIOUNIT_1* page = nullptr;
  if (!readSasIoUnit1(pciHandle, &page, &ports->size, status, logInfo)) return FALSE;
  ports->page = reinterpret_cast<U8*>(page);
  U8 count = 0;
  if (!LeRead8(ports->page, ports->size, kSasIoUnit1NumPhys, &count) ||
      !PageHoldsEntries(ports->page, ports->size, kSasIoUnit1FirstPhy, kSasIoUnit1PhySize, count)) {
    return FALSE;
  }
  ports->phys = count;
  return TRUE;
}

// What phy i adds to the address's low word: i, or its port under the port method. A phy that
// SAS IO unit page 1 does not describe has no port to add.
BOOLEAN PhyOffset(const PORT_TABLE* ports, U32 phy, U32* offset) {
  if (ports == nullptr) {
    *offset = phy;
    return TRUE;
  }
  U8 port = 0;
  if (phy >= ports->phys ||
      !LeRead8(ports->page, ports->size, kSasIoUnit1FirstPhy + phy * kSasIoUnit1PhySize, &port))
    return FALSE;
  *offset = port;
  return TRUE;
}

// Fills every phy entry of manufacturing page 5 in place. The low word takes the phy's offset
// modulo 2^32, with no carry into the high word.
BOOLEAN FillPhys(U8* page, U32 size, U32 numPhys, const U64& address, const PORT_TABLE* ports) {
  for (U32 phy = 0; phy < numPhys; ++phy) {
    U32 offset = 0;
    if (!PhyOffset(ports, phy, &offset)) {
      ShowText(OUTPUT_SILENT, "%s", kPortValueFailed);
      return FALSE;
    }
    const U32 entry = kMan5FirstPhy + phy * kMan5PhySize;
    if (gDevicename && (!LeWrite32(page, size, entry + kMan5DeviceName, address.Low) ||
                        !LeWrite32(page, size, entry + kMan5DeviceName + 4, address.High))) {
      return FALSE;
    }
    if (!LeWrite32(page, size, entry, address.Low + offset) ||
        !LeWrite32(page, size, entry + 4, address.High))
      return FALSE;
  }
  return TRUE;
}

// Reads manufacturing page 5, sets every phy and writes the page back to NVRAM. A page that does
// not hold the phys it lists, or that claims more bytes than were read, is not written.
BOOLEAN WriteAddress(U32 pciHandle, const U64& address, const PORT_TABLE* ports, U16* status,
                     U32* logInfo) {
  ZPI2_CONFIG_PAGE_MAN_5* man5 = nullptr;
  U32 size = 0;
  BOOLEAN ok = readManPage5(pciHandle, &man5, &size, status, logInfo);
  U8* page = reinterpret_cast<U8*>(man5);
  U8 numPhys = 0;
  ok = ok && PageFitsBuffer(page, size) && LeRead8(page, size, kMan5NumPhys, &numPhys) &&
       PageHoldsEntries(page, size, kMan5FirstPhy, kMan5PhySize, numPhys);
  ok = ok && FillPhys(page, size, numPhys, address, ports);
  ok = ok && writeManPage5(pciHandle, page, status, logInfo);
  MemFree(man5);
  return ok;
}

// "-sasadd" after the address was programmed: the reset that makes it take effect.
BOOLEAN ResetAfterProgramming(U32 pciHandle) {
  if (gNoResetMode) {
    ShowText(OUTPUT_SILENT, "%s", ADAPTER_NO_RESET_MESSAGE);
    return TRUE;
  }
  ShowText(OUTPUT_SILENT, "\tResetting Adapter...\n");
  if (!SendDiagReset(pciHandle, TRUE)) {
    ShowText(OUTPUT_SILENT, "\tAdapter Reset Failed!\n\n");
    return FALSE;
  }
  ShowText(OUTPUT_SILENT, "\tAdapter Successfully Reset\n\n");
  return TRUE;
}

// The two board fields of manufacturing page 0 and the texts of their programming.
struct BOARD_FIELD {
  const CHAR* title;
  U32 offset;  // of the 16-byte field in the page
  const CHAR* truncated;
  const CHAR* success;
  const CHAR* failure;
};

const U32 kBoardFieldSize = ASSEM_STR_LEN_WITH_ESC_CHAR - 1;
static_assert(ASSEM_STR_LEN_WITH_ESC_CHAR == TRACER_STR_LEN_WTIH_ESC_CHAR);
static_assert(sizeof(ZPI2_CONFIG_PAGE_MAN_0::BoardAssembly) == kBoardFieldSize);
static_assert(sizeof(ZPI2_CONFIG_PAGE_MAN_0::BoardTracerNumber) == kBoardFieldSize);

const BOARD_FIELD kAssembly = {
    "\tExecuting Operation: Program Assembly Number\n\n",
    offsetof(ZPI2_CONFIG_PAGE_MAN_0, BoardAssembly),
    "\tInput String is longer than 16 characters and will be truncated.\n",
    "\tAssembly Successfully Programmed!\n\n", "\tERROR: Programming Assembly Failed!\n\n"};
const BOARD_FIELD kTracer = {
    "\tExecuting Operation: Program Tracer Number\n\n",
    offsetof(ZPI2_CONFIG_PAGE_MAN_0, BoardTracerNumber),
    "\t\tInput String is longer than 16 characters and will be truncated.\n",
    "\tTracer Successfully Programmed!\n\n", "\tERROR: Programming Tracer Failed!\n\n"};

// Manufacturing page 0 read, one field replaced, written back to NVRAM. The page is held in its
// 76 bytes, so one whose own length says otherwise is not written back: a longer one would send
// bytes from beyond them, a shorter one does not hold the field.
BOOLEAN WriteBoardField(U32 pciHandle, const BOARD_FIELD& field, const U8 (&value)[kBoardFieldSize],
                        U16* status, U32* logInfo) {
  U8 page[sizeof(ZPI2_CONFIG_PAGE_MAN_0)] = {};
  if (!readManPage0(pciHandle, page, status, logInfo) ||
      PageOwnLength(page, sizeof(page)) != sizeof(page))
    return FALSE;
  std::memcpy(page + field.offset, value, kBoardFieldSize);
  return writeManPage0(pciHandle, page, status, logInfo);
}

BOOLEAN ProgramBoardField(U32 pciHandle, const BOARD_FIELD& field, U16* status, U32* logInfo) {
  CHAR param[MAX_STR_SIZE];
  const BOOLEAN haveParam = TakeStringParam(param);
  ShowText(OUTPUT_SILENT, "%s", field.title);
  (void)EnsureIOCOperational(TRUE);
  // A value of 16 characters fills the field without a terminating zero; a shorter one is
  // followed by zero bytes.
  U8 value[kBoardFieldSize] = {};
  U32 length = Length(param);
  if (length > kBoardFieldSize) {
    ShowText(OUTPUT_ERROR, "%s", field.truncated);
    length = kBoardFieldSize;
  }
  std::memcpy(value, param, length);
  if (!haveParam || !WriteBoardField(pciHandle, field, value, status, logInfo)) {
    ShowText(OUTPUT_ERROR, "%s", field.failure);
    return FALSE;
  }
  ShowText(OUTPUT_SILENT, "%s", field.success);
  return TRUE;
}

// Manufacturing page 2 in two buffers of its length: the current values and the NVDATA defaults.
struct PAGE2_COPIES {
  U16 length;
  U8* current;
  U8* defaults;
};

VOID ReleasePage2(PAGE2_COPIES* copies) {
  MemFree(copies->current);
  MemFree(copies->defaults);
}

BOOLEAN ReadPage2Copy(U32 pciHandle, U16 length, U8 action, U8* buffer, U16* status, U32* logInfo) {
  return ConfigReadPage(pciHandle, ZPI2_CONFIG_PAGETYPE_MANUFACTURING, 2, 0, 0, length, action,
                        buffer, 0, status, logInfo);
}

// The default copy goes back to NVRAM as a whole page, so its own header must give the length
// read; otherwise the write would send bytes beyond the buffer.
BOOLEAN ReadPage2Copies(U32 pciHandle, PAGE2_COPIES* copies, U16* status, U32* logInfo) {
  return ReadPage2Copy(pciHandle, copies->length, ZPI2_CONFIG_ACTION_PAGE_READ_CURRENT,
                       copies->current, status, logInfo) &&
                 ReadPage2Copy(pciHandle, copies->length, ZPI2_CONFIG_ACTION_PAGE_READ_DEFAULT,
                               copies->defaults, status, logInfo) &&
                 PageOwnLength(copies->defaults, copies->length) == copies->length
             ? TRUE
             : FALSE;
}

BOOLEAN StageSbrUpdate(U32 pciHandle, PAGE2_COPIES* copies, U16* status, U32* logInfo) {
  ShowText(OUTPUT_SILENT, "\t\tMismatch detected between Current and NVDATA MFG Page 2.\n");
  ShowText(OUTPUT_SILENT,
           "\t\tInitiating the SBR update by writing Default Mfg Page2 data to NVRAM.\n");
  if (!ConfigWritePage(pciHandle, ZPI2_CONFIG_ACTION_PAGE_WRITE_NVRAM, 0, copies->defaults, status,
                       logInfo)) {
    ShowText(OUTPUT_SILENT, "\t\tFailed to update the SBR. Status = %#x, IOCLogInfo = %#x \n",
             static_cast<unsigned>(*status), static_cast<unsigned>(*logInfo));
    return FALSE;
  }
  ShowText(OUTPUT_SILENT,
           "\t\tSBR update has been staged successfully. Please reset the adapter to allow the "
           "changes to take "
           "effect.\n");
  return TRUE;
}

}  // namespace

VOID SasAddrResetState(VOID) {
  gSAS_ADDRESS_PROGRAM_METHOD = SAS_ADDRESS_PROGRAM_METHOD_DEFAULT;
  gDevicename = FALSE;
  MemFree(GlobalSasAddrFilterChar);
  GlobalSasAddrFilterChar = nullptr;
}

BOOLEAN TruncStringFromChar(CHAR* charToFind, CHAR** stringToSearch) {
  CHAR* text = stringToSearch != nullptr ? *stringToSearch : nullptr;
  const CHAR* found = nullptr;
  if (text != nullptr && charToFind != nullptr && charToFind[0] != '\0')
    found = std::strchr(text, charToFind[0]);
  if (found == nullptr) {
    ShowText(OUTPUT_SILENT,
             "\tUnable to find matching character (%s) in sas address string (%s)!\n",
             charToFind != nullptr ? charToFind : "", text != nullptr ? text : "");
    return FALSE;
  }
  const U32 rest = stringLength(found + 1);  // with its terminating zero
  MemCopy(found + 1, text, rest);
  return TRUE;
}

BOOLEAN ParseSasAddress(const CHAR* sasStr, U64* address) {
  // Exactly 16 hexadecimal digits: a "0x" in front would make the number reader take the 14
  // digits after it and program a different address than the one typed.
  const U32 length = Length(sasStr);
  const BOOLEAN prefixed =
      length >= 2 && sasStr[0] == '0' && (sasStr[1] == 'x' || sasStr[1] == 'X');
  if (length != SAS_ADDR_WITH_ESC_CHAR_LEN - 1 || prefixed) {
    ShowText(OUTPUT_SILENT,
             "\tERROR: SAS Address: %s is invalid!\n\tSAS Address must be 16 numbers (0-F)\n\n",
             sasStr != nullptr ? sasStr : "");
    return FALSE;
  }
  U32 low = 0;
  U32 high = 0;
  if (!ConvertHex(sasStr, &low, &high)) return FALSE;
  address->Low = low;
  address->High = high;
  return TRUE;
}

BOOLEAN FinishProgSasAddr(CHAR* sasStr, U32 pciHandle, U16* status, U32* logInfo) {
  PORT_TABLE ports = {};
  const BOOLEAN portMethod =
      gSAS_ADDRESS_PROGRAM_METHOD == SAS_ADDRESS_PROGRAM_METHOD_PORT ? TRUE : FALSE;
  if (portMethod && !ReadPorts(pciHandle, &ports, status, logInfo)) {
    MemFree(ports.page);
    ShowText(OUTPUT_SILENT, "%s", kPortValueFailed);
    return FALSE;
  }
  U64 address = {};
  const BOOLEAN ok =
      ParseSasAddress(sasStr, &address) &&
      WriteAddress(pciHandle, address, portMethod ? &ports : nullptr, status, logInfo);
  MemFree(ports.page);
  if (!ok) {
    ShowText(OUTPUT_ERROR, "%s", kProgramFailed);
    return FALSE;
  }
  ShowText(OUTPUT_SILENT, "\tSAS Address Successfully Programmed!\n\n");
  return TRUE;
}

BOOLEAN ProgramSasAddr(U32 pciChip, U16* status, U32* logInfo) {
  CHAR sasStr[MAX_STR_SIZE];
  const BOOLEAN haveParam = TakeStringParam(sasStr);
  ShowText(OUTPUT_SILENT, "\tExecuting Operation: Program SAS Address\n\n");
  (void)EnsureIOCOperational(TRUE);
  if (!haveParam) return FALSE;
  CHAR* address = sasStr;
  if (ScanCharSet()) (void)TruncStringFromChar(GlobalSasAddrFilterChar, &address);
  if (!FinishProgSasAddr(address, pciChip, status, logInfo)) return FALSE;
  return ResetAfterProgramming(pciChip);
}

BOOLEAN ProgramSasAddrHi(U32 pciChip, U16* status, U32* logInfo) {
  CHAR part[MAX_STR_SIZE];
  const BOOLEAN haveParam = TakeStringParam(part);
  (void)EnsureIOCOperational(TRUE);
  // The operator's line is read the way every prompt reads one: cut at the buffer, and the end
  // of input taken as an empty line.
  CHAR* line = static_cast<CHAR*>(MemAlloc(MAX_INPUT_STRING));
  if (line == nullptr) {
    ShowText(OUTPUT_SILENT, "\tFailed to get memory for programming SAS address!\n\n");
    return FALSE;
  }
  BOOLEAN ok = haveParam;
  const U32 partLength = Length(part);
  if (ok && partLength != PART_SAS_ADDR_W_ESC_CHAR_LEN - 1) {
    ShowText(OUTPUT_SILENT, "Partial SAS Address should be 7 hex digits only (found: %d)\n\n",
             static_cast<int>(partLength));
    ok = FALSE;
  }
  if (ok) {
    ShowText(OUTPUT_SILENT, "\tEnter the remaining 9 digits for the SAS address: ");
    GetInputString(line);
    CHAR* rest = line;
    if (ScanCharSet()) (void)TruncStringFromChar(GlobalSasAddrFilterChar, &rest);
    const U32 restLength = Length(rest);
    const U32 wanted = SAS_ADDR_WITH_ESC_CHAR_LEN - PART_SAS_ADDR_W_ESC_CHAR_LEN;
    if (restLength != wanted) {
      ShowText(OUTPUT_SILENT, "Remaining SAS Address should be 9 hex digits only (found: %d)\n\n",
               static_cast<int>(restLength));
      ok = FALSE;
    } else {
      CHAR full[SAS_ADDR_WITH_ESC_CHAR_LEN];
      std::memcpy(full, part, partLength);
      std::memcpy(full + partLength, rest, restLength + 1);
      ok = FinishProgSasAddr(full, pciChip, status, logInfo);
    }
  }
  MemFree(line);
  return ok;
}

BOOLEAN ScanForSasAddrChar(U32 /*pciChip*/, U16* /*status*/, U32* /*logInfo*/) {
  CHAR* filter = static_cast<CHAR*>(MemAlloc(2));
  if (filter == nullptr) {
    ShowText(OUTPUT_SILENT, "Failed to get memory for SAS address filter character!\n\n");
    return FALSE;
  }
  MemFree(GlobalSasAddrFilterChar);
  GlobalSasAddrFilterChar = filter;
  CHAR* value = nullptr;
  const U32 length = GetString(&value) ? Length(value) : 0;
  if (length > 1) {
    ShowText(OUTPUT_SILENT,
             "The scan character is too long (must be one character - found: %d)\n\n",
             static_cast<int>(length));
    return FALSE;
  }
  if (length == 0) {
    ShowText(OUTPUT_SILENT, "Illegal scan character found!\n\n");
    return FALSE;
  }
  filter[0] = value[0];
  return TRUE;
}

BOOLEAN SasAddressProgramMethod(U32 /*pciChip*/, U16* status, U32* logInfo) {
  gSAS_ADDRESS_PROGRAM_METHOD = SAS_ADDRESS_PROGRAM_METHOD_DEFAULT;
  *status = 0;
  *logInfo = 0;
  CHAR* value = nullptr;
  if (!GetString(&value) || !StrCompare(value, "port")) return FALSE;
  gSAS_ADDRESS_PROGRAM_METHOD = SAS_ADDRESS_PROGRAM_METHOD_PORT;
  return TRUE;
}

BOOLEAN SetDeviceName(U32 /*pciChip*/, U16* status, U32* logInfo) {
  gDevicename = TRUE;
  *status = 0;
  *logInfo = 0;
  return TRUE;
}

BOOLEAN ProgramAssembly(U32 pciChip, U16* status, U32* logInfo) {
  return ProgramBoardField(pciChip, kAssembly, status, logInfo);
}

BOOLEAN ProgramTracer(U32 pciChip, U16* status, U32* logInfo) {
  return ProgramBoardField(pciChip, kTracer, status, logInfo);
}

BOOLEAN SetSbr(U32 pciChip, U16* status, U32* logInfo) {
  PAGE2_COPIES copies = {};
  U8 version = 0;
  if (!ConfigReadHeader(pciChip, ZPI2_CONFIG_PAGETYPE_MANUFACTURING, 2, &version, 0, 0,
                        &copies.length, status, logInfo) ||
      copies.length == 0) {
    ShowText(OUTPUT_SILENT, "\t\tFailed to Read Mfg Page2 Header!\n");
    return FALSE;
  }
  copies.current = static_cast<U8*>(MemAlloc(copies.length));
  copies.defaults = static_cast<U8*>(MemAlloc(copies.length));
  if (copies.current == nullptr || copies.defaults == nullptr) {
    ReleasePage2(&copies);
    ShowText(OUTPUT_SILENT, "\t\tFailed to allocate memory for Mfg Page2!\n");
    return FALSE;
  }
  BOOLEAN ok = ReadPage2Copies(pciChip, &copies, status, logInfo);
  if (ok && ComparePageData(copies.current, copies.defaults, copies.length)) {
    ShowText(OUTPUT_SILENT,
             "\t\tCurrent and NVDATA MFG Page 2 are matching.  Hence no SBR update required.\n");
  } else if (ok) {
    ok = StageSbrUpdate(pciChip, &copies, status, logInfo);
  }
  ReleasePage2(&copies);
  return ok;
}
