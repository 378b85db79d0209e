// SPDX-License-Identifier: Apache-2.0
// Adapter registry: the list of adapters found at start-up, the selected adapter, selection by
// index ("-c") or PCI address ("-cpci"), the subsystem ID gate ("-testssid") and the chip name,
// device/revision and subsystem IDs of the selected adapter that messages and image checks use.
#include "adapter.h"

// palzpi.h first: it brings the shared controller definitions before the manager's own.
#include "operations.h"
#include "palzpi.h"

#include "CtlrDef.h"
#include "manager.h"
#include "manager_testing.h"
#include "palmemio.h"
#include "palprint.h"
#include "palreport.h"

ADAPTER_ENTRY* adapterList = nullptr;
ADAPTER_ENTRY* adapterSelected = nullptr;

namespace {

// Room for the longest fallback name: "Elmwood_1(Rev 255)".
constexpr U32 kFallbackNameSize = 32;

// A padded name must be exactly CHIP_NAME_WIDTH characters and begin with "<family>(".
constexpr bool NameFitsRow(const CHAR* name, const CHAR* family) {
  U32 i = 0;
  for (; family[i] != '\0'; i++) {
    if (name[i] != family[i]) return false;
  }
  if (name[i] != '(') return false;
  U32 len = 0;
  while (name[len] != '\0') len++;
  return len == CHIP_NAME_WIDTH;
}

constexpr bool ChipTableIsWellFormed() {
  for (const CHIP_NAME_ROW& row : chipNameTable) {
    if (row.maxRevID >= MAX_CHIP_REVISIONS) return false;
    for (U32 rev = 0; rev < MAX_CHIP_REVISIONS; rev++) {
      const bool named = rev <= row.maxRevID;
      if (named != (row.names[rev] != nullptr)) return false;
      if (named && !NameFitsRow(row.names[rev], row.family)) return false;
    }
  }
  return true;
}
static_assert(ChipTableIsWellFormed(), "chip names: padded to the width, one per named revision");

const CHIP_NAME_ROW* FindChipRow(U16 deviceID) {
  for (const CHIP_NAME_ROW& row : chipNameTable) {
    if (row.deviceID == deviceID) return &row;
  }
  return nullptr;
}

// Selection shared by "-c" and "-cpci": take the adapter from the driver, say which chip it is
// and make sure its controller runs firmware (which may queue a flash from the operator).
BOOLEAN SelectAdapter(ADAPTER_ENTRY* entry) {
  adapterSelected = entry;
  ConnectDisconnectController(entry->adapterHandle);
  ShowText(OUTPUT_SILENT, "\tAdapter Selected is a Vantix SAS: %s\n\n", GetChipName());
  ShowText(OUTPUT_DEBUG, "\tChip status %08lX:\n\n",
           static_cast<unsigned long>(GetIOCState(entry->adapterHandle)));
  return EnsureIOCOperational(TRUE);
}

// ---- PCI address of "-cpci" ----

// bus:device:function (segment not compared) or segment:bus:device:function, hexadecimal.
struct PCI_ADDRESS {
  U32 fields[4];
  U32 count;
};

constexpr U32 kMaxPciFields = 4;
constexpr U32 kFieldDigits = 2;      // every field is a byte ...
constexpr U32 kLastFieldDigits = 4;  // ... except the function of the four-field form

VOID RefusePciAddress(const CHAR* text, const CHAR* reason) {
  ShowText(OUTPUT_SILENT,
           "\tERROR: Invalid PCI address \"%s\": %s.\n"
           "\tExpected bus:device:function or segment:bus:device:function in hexadecimal.\n",
           text, reason);
}

// Splits the text at ':' into hexadecimal fields. Anything the two forms do not allow is refused
// with a message, so that a mistyped address never silently selects nothing.
BOOLEAN ParsePciAddress(const CHAR* text, PCI_ADDRESS* out) {
  U32 digits[kMaxPciFields] = {};
  out->count = 1;
  out->fields[0] = out->fields[1] = out->fields[2] = out->fields[3] = 0;
  for (const CHAR* p = text; *p != '\0'; p++) {
    if (*p == ':') {
      if (out->count == kMaxPciFields) {
        RefusePciAddress(text, "more than four fields");
        return FALSE;
      }
      out->count++;
      continue;
    }
    const U8 value = pal_axtoi(*p);
    if (value == ILLEGAL_CHAR_TO_NUM) {
      CHAR reason[40];
      PalPrintToBuffer(reason, sizeof(reason), "'%c' is not a hexadecimal digit", *p);
      RefusePciAddress(text, reason);
      return FALSE;
    }
    const U32 field = out->count - 1;
    out->fields[field] = (out->fields[field] << 4) | value;
    if (++digits[field] > kLastFieldDigits) {
      RefusePciAddress(text, "a field has too many digits");
      return FALSE;
    }
  }
  if (out->count < 3) {
    RefusePciAddress(text, "too few fields");
    return FALSE;
  }
  for (U32 i = 0; i < out->count; i++) {
    const bool isFourFieldFunction = out->count == kMaxPciFields && i == kMaxPciFields - 1;
    const U32 allowed = isFourFieldFunction ? kLastFieldDigits : kFieldDigits;
    if (digits[i] == 0) {
      RefusePciAddress(text, "a field is empty");
      return FALSE;
    }
    if (digits[i] > allowed) {
      RefusePciAddress(text, "a field has too many digits");
      return FALSE;
    }
  }
  return TRUE;
}

// ---- SSVID:SSDID of "-testssid" ----

constexpr U32 kSsidDigits = 4;

VOID RefuseSsidCharacter(CHAR c) {
  ShowText(OUTPUT_SILENT, "\tIllegal Character \"%c\" found in command line\n", c);
}

}  // namespace

VOID ResetAdapterRegistry(VOID) {
  adapterList = nullptr;
  adapterSelected = nullptr;
}

BOOLEAN CreateAdapter(U32 handle, U32 index, U16 vendorID, U16 deviceID, U16 ssvID, U16 ssID,
                      U8 revID, U8 dev, U8 func, U8 bus, U16 segment) {
  ADAPTER_ENTRY* entry = static_cast<ADAPTER_ENTRY*>(TrackMem(sizeof(ADAPTER_ENTRY)));
  if (entry == nullptr) return FALSE;
  entry->adapterHandle = handle;
  entry->adapterNum = index;
  entry->deviceID = deviceID;
  entry->vendorID = vendorID;
  entry->ssvID = ssvID;
  entry->ssID = ssID;
  entry->revID = revID;
  entry->busNum = bus;
  entry->devNum = dev;
  entry->funcNum = func;
  entry->segNum = segment;
  entry->next = nullptr;

  ADAPTER_ENTRY** tail = &adapterList;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = entry;
  return TRUE;
}

BOOLEAN ChooseAdapterByNum(U32 pciChip, U16* status, U32* logInfo) {
  (void)pciChip;
  *status = 0;
  *logInfo = 0;
  U32 wanted = 0;
  GetIntOneLow(&wanted);
  for (ADAPTER_ENTRY* entry = adapterList; entry != nullptr; entry = entry->next) {
    if (entry->adapterNum == wanted) return SelectAdapter(entry);
  }
  return FALSE;
}

BOOLEAN ParsePciLocation(const CHAR* text, PCI_LOCATION* location) {
  PCI_ADDRESS address;
  if (text == nullptr || !ParsePciAddress(text, &address)) return FALSE;
  if (address.count == 3) {
    location->segment = 0;
    location->bus = address.fields[0];
    location->device = address.fields[1];
    location->function = address.fields[2] & 0x0F;  // the three-field form keeps the low four bits
  } else {
    location->segment = address.fields[0];
    location->bus = address.fields[1];
    location->device = address.fields[2];
    location->function = address.fields[3];
  }
  return TRUE;
}

BOOLEAN ChooseAdapterByPci(U32 pciChip, U16* status, U32* logInfo) {
  (void)pciChip;
  *status = 0;
  *logInfo = 0;
  CHAR* text = nullptr;
  GetString(&text);
  PCI_LOCATION where;
  if (!ParsePciLocation(text, &where)) return FALSE;

  // A segment of 0 (or none given) matches every segment.
  for (ADAPTER_ENTRY* entry = adapterList; entry != nullptr; entry = entry->next) {
    if (entry->busNum == where.bus && entry->devNum == where.device &&
        entry->funcNum == where.function &&
        (where.segment == 0 || entry->segNum == where.segment)) {
      return SelectAdapter(entry);
    }
  }
  return FALSE;
}

BOOLEAN ParseSsidPair(const CHAR* text, U16* ssvid, U16* ssdid) {
  if (text == nullptr) return FALSE;
  // Digits fill a 16-bit value from the high nibble down; ':' after four digits ends the SSVID.
  U16 first = 0xFFFF;
  U16 value = 0;
  U32 count = 0;
  BOOLEAN split = FALSE;
  for (const CHAR* p = text; *p != '\0'; p++) {
    if (*p == ':') {
      if (count != kSsidDigits) {
        ShowText(OUTPUT_SILENT, "\tIllegal SSVID value found (%04x)\n", value);
        return FALSE;
      }
      // Only one ':' belongs in the pair; a later one would let extra groups pass unseen.
      if (split) {
        RefuseSsidCharacter(*p);
        return FALSE;
      }
      first = value;
      value = 0;
      count = 0;
      split = TRUE;
      continue;
    }
    const U8 digit = pal_axtoi(*p);
    if (digit == ILLEGAL_CHAR_TO_NUM) {
      RefuseSsidCharacter(*p);
      return FALSE;
    }
    // A fifth digit is counted (the field is then refused) but cannot shift into the value.
    if (count < kSsidDigits)
      value = static_cast<U16>(value | (digit << (4 * (kSsidDigits - 1 - count))));
    count++;
  }
  if (count != kSsidDigits) {
    ShowText(OUTPUT_SILENT, "\tIllegal SSDID value found (%04x)\n", value);
    return FALSE;
  }
  *ssvid = first;
  *ssdid = value;
  return TRUE;
}

BOOLEAN CheckAdapterBySsid(U32 pciChip, U16* status, U32* logInfo) {
  (void)pciChip;
  CHAR* text = nullptr;
  GetString(&text);
  ReportDataText("expected", text);
  ReportDataText("found", nullptr);
  if (text == nullptr || adapterSelected == nullptr) return FALSE;
  CHAR found[16];
  PalPrintToBuffer(found, sizeof(found), "%04x:%04x", adapterSelected->ssvID,
                   adapterSelected->ssID);
  ReportDataText("found", found);
  U16 ssvid = 0, ssdid = 0;
  if (!ParseSsidPair(text, &ssvid, &ssdid)) return FALSE;

  *status = 0;
  *logInfo = 0;
  if (adapterSelected->ssID == ssdid && adapterSelected->ssvID == ssvid) {
    ShowText(OUTPUT_SILENT, "\tCurrent adapter verified for SSVID:SSDID (%04x:%04x)\n\n", ssvid,
             ssdid);
    return TRUE;
  }
  ShowText(OUTPUT_SILENT, "\tFailed SSVID:SSDID check\n");
  ShowText(OUTPUT_SILENT, "\t\tSSVID to check: %04x - SSVID found: %04x\n", ssvid,
           adapterSelected->ssvID);
  ShowText(OUTPUT_SILENT, "\t\tSSDID to check: %04x - SSDID found: %04x\n", ssdid,
           adapterSelected->ssID);
  return FALSE;
}

CHAR* GetChipName(VOID) {
  // The texts belong to the registry: callers only print them.
  static CHAR emptyName[] = "";
  if (adapterSelected == nullptr) return emptyName;
  const CHIP_NAME_ROW* row = FindChipRow(adapterSelected->deviceID);
  if (row == nullptr) return emptyName;
  const U8 rev = adapterSelected->revID;
  if (rev <= row->maxRevID) return const_cast<CHAR*>(row->names[rev]);

  // A revision the table does not name: formed once per call, kept to the end of the run.
  static CHAR lastResort[kFallbackNameSize];
  CHAR* name = static_cast<CHAR*>(TrackMem(kFallbackNameSize));
  if (name == nullptr) name = lastResort;
  PalPrintToBuffer(name, kFallbackNameSize, "%s(Rev %d)", row->family, rev);
  return name;
}

BOOLEAN GetDeviceRevID(U16* devID, U8* revID) {
  if (adapterSelected == nullptr || adapterSelected->deviceID == 0) return FALSE;
  *devID = adapterSelected->deviceID;
  *revID = adapterSelected->revID;
  return TRUE;
}

BOOLEAN GetSubSysID(U16* ssvID, U16* ssID) {
  if (adapterSelected == nullptr || adapterSelected->ssvID == 0 || adapterSelected->ssID == 0)
    return FALSE;
  *ssvID = adapterSelected->ssvID;
  *ssID = adapterSelected->ssID;
  return TRUE;
}
