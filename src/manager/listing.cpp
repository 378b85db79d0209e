// SPDX-License-Identifier: Apache-2.0
// Adapter listings ("-listall", "-list", "-listsasadd"): read-only views built from the adapter
// entry, manufacturing pages 0 and 5, IO unit page 0 and the firmware and boot-services regions
// uploaded from flash. Every text is OUTPUT_SILENT: scripts read them in every output mode. Each
// value read is handed to the "-json" report where it is formatted, so it is read in one place.

#include <cstring>

#include "adapter.h"
#include "biosimage.h"
#include "bytecursor.h"
#include "flashval.h"
#include "manager.h"
#include "operations.h"
#include "palcfg.h"
#include "palmemio.h"
#include "palprint.h"
#include "palreport.h"
#include "runresult.h"
#include "strops.h"
#include "zpi2_cnfg.h"
#include "zpi2_ioc.h"
#include "zpi2imag.h"

namespace {

// "-listall" cells: 13 characters padded with blanks (a longer text is cut to 13).
const U32 kCellWidth = 13;
const CHAR kNoValue[] = "-----------";
const CHAR kNoImage[] = "  No Image  ";
// The board-name column when manufacturing page 0 cannot be had: kNoValue padded to 15.
const CHAR kNoBoardName[] = "-----------    ";
const U32 kBoardFieldLength = 16;
const U32 kManPage0Size = sizeof(ZPI2_CONFIG_PAGE_MAN_0);
const U32 kManPage5NumPhysOffset = offsetof(ZPI2_CONFIG_PAGE_MAN_5, NumPhys);
const U32 kManPage5PhyOffset = offsetof(ZPI2_CONFIG_PAGE_MAN_5, Phy);
const U32 kCfgiDirHeaderOffset =
    ZPI2_EXT_IMAGE_HEADER_SIZE;  // directory header after the extended header

const CHAR kChipHeader[] =
    "Num   Ctlr            FW Ver        NVDATA        x86-BIOS         PCI Addr\n";
const CHAR kChipRule[] =
    "----------------------------------------------------------------------------\n\n";
const CHAR kBoardHeader[] = "Num   Board Name        FW Ver        NVDATA        x86-BIOS\n";
const CHAR kBoardRule[] = "-----------------------------------------------------------------\n\n";

typedef struct {
  CHAR text[kCellWidth + 1];
} LIST_CELL;

LIST_CELL MakeCell(const CHAR* text) {
  LIST_CELL cell;
  std::memset(cell.text, ' ', kCellWidth);
  const size_t n = std::strlen(text);
  std::memcpy(cell.text, text, n < kCellWidth ? n : kCellWidth);
  cell.text[kCellWidth] = '\0';
  return cell;
}

// A value as text, for a listing line and the report alike.
typedef struct {
  CHAR text[32];
} VALUE_TEXT;

// Firmware and boot-services versions in decimal, NVDATA versions in hexadecimal, Major first.
VALUE_TEXT DecimalVersion(U32 word) {
  VALUE_TEXT v;
  DecimalVersionText(word, v.text, sizeof(v.text));
  return v;
}

VALUE_TEXT HexVersion(U32 word) {
  VALUE_TEXT v;
  HexVersionText(word, v.text, sizeof(v.text));
  return v;
}

VALUE_TEXT SasAddressText(const U64& wwid) {
  VALUE_TEXT v;
  PalPrintToBuffer(v.text, sizeof(v.text), "%07x-%01x-%04x-%04x", wwid.High >> 4, wwid.High & 0xFu,
                   wwid.Low >> 16, wwid.Low & 0xFFFFu);
  return v;
}

VALUE_TEXT PciAddressText(const ADAPTER_ENTRY* a) {
  VALUE_TEXT v;
  PalPrintToBuffer(v.text, sizeof(v.text), "%02x:%02x:%02x:%02x", static_cast<unsigned>(a->segNum),
                   static_cast<unsigned>(a->busNum), static_cast<unsigned>(a->devNum),
                   static_cast<unsigned>(a->funcNum));
  return v;
}

// A board field's text bytes (a NUL byte shows nothing); FALSE when all its 16 bytes are 0.
BOOLEAN BoardFieldText(const U8* field, VALUE_TEXT* v) {
  U32 n = 0;
  for (U32 i = 0; i < kBoardFieldLength; ++i) {
    if (field[i] != 0) v->text[n++] = static_cast<CHAR>(field[i]);
  }
  v->text[n] = '\0';
  return n > 0 ? TRUE : FALSE;
}

VOID SayCell(const LIST_CELL& cell) {
  ShowText(OUTPUT_SILENT, " %s ", cell.text);
}

// The NVDATA image of an uploaded firmware that fits the selected adapter: its directory header
// and, when it lies inside the copy, its product block.
struct NVDATA_VIEW {
  BOOLEAN found;
  BOOLEAN dirRead;
  CFGI_DIR_HEADER dir;
  BOOLEAN prodRead;
  CFGI_PROD_ID prod;
};

NVDATA_VIEW ReadNvdata(BYTE_SOURCE& fw) {
  NVDATA_VIEW v;
  std::memset(&v, 0, sizeof(v));
  U32 ext = 0;
  v.found = GetValidFirmwareExtendedImage(fw, &ext, ZPI2_EXT_IMAGE_TYPE_NVDATA);
  if (!v.found) return v;
  const uint64_t dirAt = static_cast<uint64_t>(ext) + kCfgiDirHeaderOffset;
  if (dirAt > fw.Size()) return v;
  v.dirRead = ReadRecordAt(fw, static_cast<U32>(dirAt), &v.dir);
  if (v.dirRead) {
    const uint64_t prodAt = dirAt + static_cast<uint64_t>(v.dir.ProductIdOffset) * 4;
    v.prodRead = prodAt <= fw.Size() && ReadRecordAt(fw, static_cast<U32>(prodAt), &v.prod);
  }
  return v;
}

// What the listings show of the firmware region. ok is FALSE when the region could not be read or
// its copy is too short to hold the main header, so that no version is shown from bytes that are
// not there. Only the pieces holding the headers are uploaded.
struct FIRMWARE_VIEW {
  BOOLEAN ok;
  U32 version;
  U16 productId;
  NVDATA_VIEW nv;
};

FIRMWARE_VIEW ReadFirmwareView(U32 handle) {
  FIRMWARE_VIEW v;
  std::memset(&v, 0, sizeof(v));
  FLASH_REGION fw(handle, ZPI2_FW_UPLOAD_ITYPE_FW_FLASH);
  if (!fw.Opened() || !HoldsFirmwareHeader(fw.Bytes())) return v;
  v.version = GetFWVersion(fw.Bytes());
  v.productId = GetProdId(fw.Bytes());
  v.nv = ReadNvdata(fw.Bytes());
  // A piece the controller refused makes the whole copy unread, as a refused upload does.
  v.ok = fw.Failed() ? FALSE : TRUE;
  return v;
}

// The boot-services versions the listings show, x86 alone or every kind; ok as for the firmware,
// with the boot-services copy's own rule for a short copy.
struct BIOS_VIEW {
  BOOLEAN ok;
  U32 x86;
  U32 efi;
  U32 fcode;
};

BIOS_VIEW ReadBiosView(U32 handle, BOOLEAN everyKind) {
  BIOS_VIEW v = {FALSE, BIOS_VERSION_NOT_FOUND, BIOS_VERSION_NOT_FOUND, BIOS_VERSION_NOT_FOUND};
  FLASH_REGION bios(handle, ZPI2_FW_UPLOAD_ITYPE_BIOS_FLASH);
  if (!bios.Opened() || !BiosCopyReadable(bios.Bytes())) return v;
  v.x86 = GetBiosVersion(bios.Bytes(), ZPI2_PCI_STRUCT_CD_TYPE_X86);
  if (everyKind) {
    v.efi = GetBiosVersion(bios.Bytes(), ZPI2_PCI_STRUCT_CD_TYPE_EFI);
    v.fcode = GetBiosVersion(bios.Bytes(), ZPI2_PCI_STRUCT_CD_TYPE_OPEN_FW);
  }
  v.ok = bios.Failed() ? FALSE : TRUE;
  return v;
}

// SAS address of phy 0 of manufacturing page 5 (size bytes read); FALSE when the page holds no phy
// entry inside the bytes both the buffer and its own header cover.
BOOLEAN Phy0SasAddress(const ZPI2_CONFIG_PAGE_MAN_5* page, U32 size, U64* wwid) {
  if (page == nullptr || size < sizeof(ZPI2_CONFIG_PAGE_HEADER)) return FALSE;
  MEMORY_BYTES bytes(page, size);
  BYTE_CURSOR cursor(bytes, offsetof(ZPI2_CONFIG_PAGE_HEADER, PageLength));
  const U32 pageBytes = static_cast<U32>(cursor.Read8()) * 4;
  MEMORY_BYTES held(page, pageBytes < size ? pageBytes : size);
  BYTE_CURSOR phys(held, kManPage5NumPhysOffset);
  const U8 numPhys = phys.Read8();
  phys.Seek(kManPage5PhyOffset);
  const ZPI2_MANUFACTURING5_ENTRY phy = phys.Record<ZPI2_MANUFACTURING5_ENTRY>();
  if (!phys.Ok() || numPhys == 0) return FALSE;
  *wwid = phy.WWID;
  return TRUE;
}

// Reads manufacturing page 5 and its first phy's SAS address.
BOOLEAN ReadSasAddress(U32 handle, U64* wwid, U16* status, U32* logInfo) {
  ZPI2_CONFIG_PAGE_MAN_5* page = nullptr;
  U32 size = 0;
  BOOLEAN ok = readManPage5(handle, &page, &size, status, logInfo);
  ok = ok && Phy0SasAddress(page, size, wwid);
  MemFree(page);
  return ok;
}

// An NVDATA version word of IO unit page 0, hexadecimal parts, Major first.
VALUE_TEXT NvdataVersionText(const ZPI2_VERSION_UNION& v) {
  const ZPI2_VERSION_STRUCT b = Zpi2VersionBytes(v.Word);
  VALUE_TEXT t;
  PalPrintToBuffer(t.text, sizeof(t.text), "%02x.%02x.%02x.%02x", static_cast<unsigned>(b.Major),
                   static_cast<unsigned>(b.Minor), static_cast<unsigned>(b.Unit),
                   static_cast<unsigned>(b.Dev));
  return t;
}

// Manufacturing page 0 into a zero-filled buffer of the page's size; null when it cannot be had.
ZPI2_CONFIG_PAGE_MAN_0* ReadManPage0(U32 handle) {
  auto* page = static_cast<ZPI2_CONFIG_PAGE_MAN_0*>(MemAlloc(kManPage0Size));
  if (page == nullptr) return nullptr;
  U16 status = 0;
  U32 logInfo = 0;
  if (!readManPage0(handle, page, &status, &logInfo)) {
    MemFree(page);
    return nullptr;
  }
  return page;
}

// ---- Values that "-list" shows and "-listfull" reports for every adapter ----

// A run of bytes as the listings show it: a NUL byte shows nothing.
VALUE_TEXT BytesText(const U8* bytes, U32 count) {
  VALUE_TEXT v;
  U32 m = 0;
  for (U32 i = 0; i < count && m + 1 < sizeof(v.text); ++i) {
    if (bytes[i] != 0) v.text[m++] = static_cast<CHAR>(bytes[i]);
  }
  v.text[m] = '\0';
  return v;
}

// The firmware product ID as "0x" and four digits, and its family ("IT", "IR" or null).
struct PRODUCT_TEXT {
  VALUE_TEXT id;
  const CHAR* family;
};

PRODUCT_TEXT ProductText(U16 productId) {
  PRODUCT_TEXT p;
  const U16 family = productId & ZPI2_FW_HEADER_PID_PROD_MASK;
  p.family = family == ZPI2_FW_HEADER_PID_PROD_TARGET_INITIATOR_SCSI ? "IT"
             : family == ZPI2_FW_HEADER_PID_PROD_IR_SCSI             ? "IR"
                                                                     : nullptr;
  PalPrintToBuffer(p.id.text, sizeof(p.id.text), "0x%04x", static_cast<unsigned>(productId));
  return p;
}

// A boot-services version for the report; null when the region holds no such image.
VOID ReportBootVersion(const CHAR* key, U32 version) {
  if (version != BIOS_VERSION_NOT_FOUND) ReportAdapterText(key, DecimalVersion(version).text);
}

// The SAS address of manufacturing page 5; FALSE when it cannot be had.
BOOLEAN SasAddressValue(U32 handle, VALUE_TEXT* v) {
  U64 wwid = {0, 0};
  U16 status = 0;
  U32 logInfo = 0;
  if (!ReadSasAddress(handle, &wwid, &status, &logInfo)) return FALSE;
  *v = SasAddressText(wwid);
  return TRUE;
}

// The NVDATA versions of IO unit page 0 (default, persistent); FALSE when it cannot be read.
BOOLEAN NvdataVersionValues(U32 handle, VALUE_TEXT* byDefault, VALUE_TEXT* persistent) {
  ZPI2_CONFIG_PAGE_IO_UNIT_0 page;
  std::memset(&page, 0, sizeof(page));
  U16 status = 0;
  U32 logInfo = 0;
  if (!readIoUnitPage0(handle, &page, &status, &logInfo)) return FALSE;
  *byDefault = NvdataVersionText(page.NvdataVersionDefault);
  *persistent = NvdataVersionText(page.NvdataVersionPersistent);
  return TRUE;
}

// The board fields of manufacturing page 0, with their labels on "-list" and their report keys.
const struct {
  const CHAR* label;
  const CHAR* key;
  U32 offset;
} kBoardFields[] = {
    {"\tBoard Name                     : ", "board_name",
     offsetof(ZPI2_CONFIG_PAGE_MAN_0, BoardName)},
    {"\tBoard Assembly                 : ", "board_assembly",
     offsetof(ZPI2_CONFIG_PAGE_MAN_0, BoardAssembly)},
    {"\tBoard Tracer Number            : ", "board_tracer",
     offsetof(ZPI2_CONFIG_PAGE_MAN_0, BoardTracerNumber)},
};

const U8* BoardField(const ZPI2_CONFIG_PAGE_MAN_0* page, U32 offset) {
  return reinterpret_cast<const U8*>(page) + offset;
}

// ---- "-listall" and "-listfull" ----

BOOLEAN AnyHpAdapter(VOID) {
  for (const ADAPTER_ENTRY* a = adapterList; a != nullptr; a = a->next) {
    if (a->ssvID == HP_SUB_SYSTEM_VENDOR_ID) return TRUE;
  }
  return FALSE;
}

// Board-name column: always 16 columns of the page's BoardName, a NUL shown as a blank.
VOID SayBoardName(U32 handle) {
  ZPI2_CONFIG_PAGE_MAN_0* page = ReadManPage0(handle);
  if (page == nullptr) {
    ShowText(OUTPUT_SILENT, " %s ", kNoBoardName);
    return;
  }
  for (U32 i = 0; i < kBoardFieldLength; ++i) {
    const U8 c = page->BoardName[i];
    ShowText(OUTPUT_SILENT, "%c", c == 0 ? ' ' : static_cast<CHAR>(c));
  }
  VALUE_TEXT name;
  ReportAdapterText("board_name", BoardFieldText(page->BoardName, &name) ? name.text : nullptr);
  MemFree(page);
}

// What "-listfull" adds to the record from the firmware view the row read: the product ID and the
// NVDATA vendor and product.
VOID ReportFirmwareDetails(const FIRMWARE_VIEW& fw) {
  const PRODUCT_TEXT product = ProductText(fw.productId);
  ReportAdapterText("product_id", product.id.text);
  ReportAdapterText("product_family", product.family);
  if (!fw.nv.prodRead) return;
  ReportAdapterText("nvdata_vendor", BytesText(fw.nv.prod.VendorId, VENDOR_ID_STR_LENGTH).text);
  ReportAdapterText("nvdata_product", BytesText(fw.nv.prod.ProductId, PRODUCT_ID_STR_LENGTH).text);
}

VOID SayFirmwareCells(U32 handle, BOOLEAN full) {
  const FIRMWARE_VIEW fw = ReadFirmwareView(handle);
  if (!fw.ok) {
    SayCell(MakeCell(kNoValue));
    SayCell(MakeCell(kNoValue));
    ShowText(OUTPUT_SILENT, " ");
    return;
  }
  const VALUE_TEXT version = DecimalVersion(fw.version);
  SayCell(MakeCell(version.text));
  ReportAdapterText("firmware_version", version.text);
  const NVDATA_VIEW& nv = fw.nv;
  if (full) ReportFirmwareDetails(fw);
  if (!nv.found) {
    SayCell(MakeCell(kNoValue));
  } else if (nv.dirRead && nv.dir.Signature == CFGI_DIR_HEADER_SIGNATURE) {
    const VALUE_TEXT nvdata = HexVersion(nv.dir.NvdataVersion);
    SayCell(MakeCell(nvdata.text));
    ReportAdapterText("nvdata_version", nvdata.text);
  } else {
    // The listing shows zeros for an NVDATA image without a readable directory; the report says
    // the version is not known (its field stays null).
    SayCell(MakeCell(HexVersion(0).text));
  }
}

VOID SayBiosCell(U32 handle, BOOLEAN full) {
  const BIOS_VIEW bios = ReadBiosView(handle, full);
  LIST_CELL cell = MakeCell(kNoValue);
  if (bios.ok && full) {
    ReportBootVersion("uefi_version", bios.efi);
    ReportBootVersion("fcode_version", bios.fcode);
  }
  if (bios.ok) {
    const U32 version = bios.x86;
    if (version == BIOS_VERSION_NOT_FOUND) {
      cell = MakeCell(kNoImage);
    } else {
      const VALUE_TEXT text = DecimalVersion(version);
      cell = MakeCell(text.text);
      ReportAdapterText("bios_version", text.text);
    }
  }
  SayCell(cell);
  ShowText(OUTPUT_SILENT, " ");
}

// The adapter's own identity in the report: index, chip name, PCI device ID and PCI address. The
// device ID lets a reader tell adapter kinds apart (which firmware file fits which adapter) even
// when the chip name table has no name for it.
VOID ReportIdentity(const ADAPTER_ENTRY* adapter, const VALUE_TEXT& pci) {
  ReportAdapterBegin();
  ReportAdapterNumber("index", adapter->adapterNum);
  ReportAdapterNumber("device_id", adapter->deviceID);
  // The chip names are padded for the listing's column; the report gives the name alone.
  VALUE_TEXT chip;
  PalPrintToBuffer(chip.text, sizeof(chip.text), "%s", GetChipName());
  for (size_t n = std::strlen(chip.text); n > 0 && chip.text[n - 1] == ' '; --n)
    chip.text[n - 1] = '\0';
  ReportAdapterText("controller", chip.text);
  ReportAdapterText("pci_address", pci.text);
}

// What "-listfull" adds to the record from the pages the row does not read: the SAS address, the
// NVDATA versions of IO unit page 0 and the board fields. A page that cannot be read leaves its
// fields null.
VOID ReportPageDetails(U32 handle) {
  VALUE_TEXT v, persistent;
  if (SasAddressValue(handle, &v)) ReportAdapterText("sas_address", v.text);
  if (NvdataVersionValues(handle, &v, &persistent)) {
    ReportAdapterText("nvdata_version_default", v.text);
    ReportAdapterText("nvdata_version_persistent", persistent.text);
  }
  ZPI2_CONFIG_PAGE_MAN_0* page = ReadManPage0(handle);
  if (page == nullptr) return;
  for (const auto& field : kBoardFields) {
    if (BoardFieldText(BoardField(page, field.offset), &v)) ReportAdapterText(field.key, v.text);
  }
  MemFree(page);
}

VOID ListOneRow(ADAPTER_ENTRY* adapter, BOOLEAN boardForm, BOOLEAN full) {
  adapterSelected = adapter;
  ConnectDisconnectController(adapter->adapterHandle);
  const VALUE_TEXT pci = PciAddressText(adapter);
  ReportIdentity(adapter, pci);
  ShowText(OUTPUT_SILENT, "%d  ", static_cast<int>(adapter->adapterNum));
  if (boardForm) {
    SayBoardName(adapter->adapterHandle);
  } else {
    ShowText(OUTPUT_SILENT, "%s ", GetChipName());
  }
  const BOOLEAN operational = EnsureIOCOperational(FALSE);
  ReportAdapterBool("operational", operational);
  if (!operational) {
    ShowText(OUTPUT_SILENT, "\tController not Operational, Update Firmware!\n");
    return;
  }
  SayFirmwareCells(adapter->adapterHandle, full);
  SayBiosCell(adapter->adapterHandle, full);
  if (full) ReportPageDetails(adapter->adapterHandle);
  if (boardForm) {
    ShowText(OUTPUT_SILENT, "\n");
  } else {
    ShowText(OUTPUT_SILENT, " %s\n", pci.text);
  }
}

// ---- "-list" ----

// A line of text bytes after its label: a NUL byte shows nothing. Returns the bytes shown.
VALUE_TEXT SayTextBytes(const CHAR* label, const U8* bytes, U32 count) {
  const VALUE_TEXT shown = BytesText(bytes, count);
  ShowText(OUTPUT_SILENT, "%s%s\n", label, shown.text);
  return shown;
}

// A board field: "N/A" when all its 16 bytes are 0 (null in the report).
VOID SayBoardField(const CHAR* label, const CHAR* key, const U8* field) {
  VALUE_TEXT v;
  if (!BoardFieldText(field, &v)) {
    ShowText(OUTPUT_SILENT, "%sN/A\n", label);
    return;
  }
  SayTextBytes(label, field, kBoardFieldLength);
  ReportAdapterText(key, v.text);
}

VOID SayVersionLine(const CHAR* label, const CHAR* key, U32 version) {
  if (version == BIOS_VERSION_NOT_FOUND) {
    ShowText(OUTPUT_SILENT, "%sN/A\n", label);
  } else {
    const VALUE_TEXT v = DecimalVersion(version);
    ShowText(OUTPUT_SILENT, "%s%s\n", label, v.text);
    ReportAdapterText(key, v.text);
  }
}

VOID SayNvdataVersion(const CHAR* label, const CHAR* key, const VALUE_TEXT& t) {
  ShowText(OUTPUT_SILENT, "%s%s\n", label, t.text);
  ReportAdapterText(key, t.text);
}

VOID SaySasAddressLine(U32 handle) {
  VALUE_TEXT v;
  if (SasAddressValue(handle, &v)) {
    ShowText(OUTPUT_SILENT, "\tSAS Address                    : %s\n", v.text);
    ReportAdapterText("sas_address", v.text);
  } else {
    ShowText(OUTPUT_SILENT, "\tSAS Address                    : Undetermined\n");
  }
}

VOID SayNvdataVersionLines(U32 handle) {
  VALUE_TEXT byDefault, persistent;
  if (NvdataVersionValues(handle, &byDefault, &persistent)) {
    SayNvdataVersion("\tNVDATA Version (Default)       : ", "nvdata_version_default", byDefault);
    SayNvdataVersion("\tNVDATA Version (Persistent)    : ", "nvdata_version_persistent",
                     persistent);
  } else {
    ShowText(OUTPUT_SILENT, "\tNVDATA Version (Default)       : Undetermined\n");
    ShowText(OUTPUT_SILENT, "\tNVDATA Version (Persistent)    : Undetermined\n");
  }
}

// Firmware lines; TRUE when the firmware was uploaded and its NVDATA image found.
BOOLEAN SayFirmwareLines(U32 handle) {
  const FIRMWARE_VIEW fw = ReadFirmwareView(handle);
  if (!fw.ok) {
    ShowText(OUTPUT_SILENT, "\tFirmware information could not be retrieved\n");
    return FALSE;
  }
  const PRODUCT_TEXT product = ProductText(fw.productId);
  if (product.family != nullptr) {
    ShowText(OUTPUT_SILENT, "\tFirmware Product ID            : %s (%s)\n", product.id.text,
             product.family);
  } else {
    ShowText(OUTPUT_SILENT, "\tFirmware Product ID            : %s \n", product.id.text);
  }
  ReportAdapterText("product_id", product.id.text);
  ReportAdapterText("product_family", product.family);
  const VALUE_TEXT version = DecimalVersion(fw.version);
  ShowText(OUTPUT_SILENT, "\tFirmware Version               : %s\n", version.text);
  ReportAdapterText("firmware_version", version.text);
  const NVDATA_VIEW& nv = fw.nv;
  if (!nv.prodRead) {
    ShowText(OUTPUT_SILENT, "\tNVDATA Vendor                  : Undetermined\n");
    ShowText(OUTPUT_SILENT, "\tNVDATA Product ID              : Undetermined\n");
    return FALSE;
  }
  ReportAdapterText(
      "nvdata_vendor",
      SayTextBytes("\tNVDATA Vendor                  : ", nv.prod.VendorId, VENDOR_ID_STR_LENGTH)
          .text);
  ReportAdapterText(
      "nvdata_product",
      SayTextBytes("\tNVDATA Product ID              : ", nv.prod.ProductId, PRODUCT_ID_STR_LENGTH)
          .text);
  return TRUE;
}

BOOLEAN SayBiosLines(U32 handle) {
  const BIOS_VIEW bios = ReadBiosView(handle, TRUE);
  if (!bios.ok) {
    ShowText(OUTPUT_SILENT, "\tBIOS information could not be retrieved\n");
    return FALSE;
  }
  SayVersionLine("\tBIOS Version                   : ", "bios_version", bios.x86);
  SayVersionLine("\tUEFI BSD Version               : ", "uefi_version", bios.efi);
  SayVersionLine("\tFCODE Version                  : ", "fcode_version", bios.fcode);
  return TRUE;
}

VOID SayBoardLines(U32 handle) {
  ZPI2_CONFIG_PAGE_MAN_0* page = ReadManPage0(handle);
  if (page == nullptr) return;
  for (const auto& field : kBoardFields)
    SayBoardField(field.label, field.key, BoardField(page, field.offset));
  MemFree(page);
}

}  // namespace

VOID BeginAdapterVisit(const ADAPTER_ENTRY* adapter) {
  ReportVisitBegin(adapter->adapterNum, PciAddressText(adapter).text);
}

namespace {

// The "-listall" table; with full, every record also gets the fields "-list" reports.
BOOLEAN ListEveryAdapter(BOOLEAN full, U16* status) {
  ADAPTER_ENTRY* remembered = adapterSelected;
  const BOOLEAN boardForm = AnyHpAdapter();
  ShowText(OUTPUT_SILENT, "%s", boardForm ? kBoardHeader : kChipHeader);
  ShowText(OUTPUT_SILENT, "%s", boardForm ? kBoardRule : kChipRule);
  for (ADAPTER_ENTRY* a = adapterList; a != nullptr; a = a->next) ListOneRow(a, boardForm, full);
  ShowText(OUTPUT_SILENT, "\n");
  adapterSelected = remembered;
  ConnectDisconnectController(remembered != nullptr ? remembered->adapterHandle : 0);
  *status = 0;
  return TRUE;
}

}  // namespace

BOOLEAN ListAllAdapters(U32 pciChip, U16* status, U32* logInfo) {
  (void)pciChip;
  (void)logInfo;
  return ListEveryAdapter(FALSE, status);
}

BOOLEAN ListFullAdapters(U32 pciChip, U16* status, U32* logInfo) {
  (void)pciChip;
  (void)logInfo;
  return ListEveryAdapter(TRUE, status);
}

BOOLEAN ListAdapter(U32 pciChip, U16* status, U32* logInfo) {
  (void)status;
  (void)logInfo;
  const ADAPTER_ENTRY* a = adapterSelected;
  if (a == nullptr) return FALSE;
  const U32 handle = pciChip;
  const VALUE_TEXT pci = PciAddressText(a);
  ReportIdentity(a, pci);
  ShowText(OUTPUT_SILENT, "\tController Number              : %d\n",
           static_cast<int>(a->adapterNum));
  ShowText(OUTPUT_SILENT, "\tController                     : %s\n", GetChipName());
  ShowText(OUTPUT_SILENT, "\tPCI Address                    : %s\n", pci.text);
  SaySasAddressLine(handle);
  SayNvdataVersionLines(handle);
  const BOOLEAN firmware = SayFirmwareLines(handle);
  const BOOLEAN bios = SayBiosLines(handle);
  SayBoardLines(handle);
  ShowText(OUTPUT_SILENT, "\n");
  return firmware && bios;
}

BOOLEAN ListSasAddress(U32 pciChip, U16* status, U32* logInfo) {
  U64 wwid = {0, 0};
  const BOOLEAN ok = ReadSasAddress(pciChip, &wwid, status, logInfo);
  if (ok) {
    const VALUE_TEXT v = SasAddressText(wwid);
    ShowText(OUTPUT_SILENT, "\tThe SAS Address for the controller is: %s\n\n", v.text);
    ReportDataText("sas_address", v.text);
  } else {
    ShowText(OUTPUT_SILENT,
             "\tERROR: The SAS Address for the controller could not be determined.\n\n");
    ReportDataText("sas_address", nullptr);
  }
  return ok;
}
