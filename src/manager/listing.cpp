// Adapter listings ("-listall", "-list", "-listsasadd"): read-only views built from the adapter
// entry, manufacturing pages 0 and 5, IO unit page 0 and the firmware and boot-services regions
// uploaded from flash. Every text is OUTPUT_SILENT: scripts read them in every output mode. Each
// value read is handed to the "-json" report where it is formatted, so it is read in one place.

#include <cstring>

#include "adapter.h"
#include "biosimage.h"
#include "flashval.h"
#include "manager.h"
#include "operations.h"
#include "palcfg.h"
#include "palmemio.h"
#include "palprint.h"
#include "palreport.h"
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

int VersionByte(U32 word, U32 shift) {
  return static_cast<int>((word >> shift) & 0xFFu);
}

// A value as text, for a listing line and the report alike.
typedef struct {
  CHAR text[32];
} VALUE_TEXT;

// Firmware and boot-services versions in decimal, NVDATA versions in hexadecimal, Major first.
VALUE_TEXT DecimalVersion(U32 word) {
  VALUE_TEXT v;
  PalPrintToBuffer(v.text, sizeof(v.text), "%02d.%02d.%02d.%02d", VersionByte(word, 24),
                   VersionByte(word, 16), VersionByte(word, 8), VersionByte(word, 0));
  return v;
}

VALUE_TEXT HexVersion(U32 word) {
  VALUE_TEXT v;
  PalPrintToBuffer(
      v.text, sizeof(v.text), "%02x.%02x.%02x.%02x", static_cast<unsigned>(VersionByte(word, 24)),
      static_cast<unsigned>(VersionByte(word, 16)), static_cast<unsigned>(VersionByte(word, 8)),
      static_cast<unsigned>(VersionByte(word, 0)));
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

// An uploaded flash region, released when it goes out of scope. A copy its reader cannot read (too
// short for the record looked at first, or a boot copy cut short) counts as not uploaded, so that
// no version is shown from bytes that are not there.
typedef BOOLEAN (*HOLDS_RECORD)(const U8* image, U32 imageSize);

class REGION_COPY {
 public:
  REGION_COPY(U32 handle, U8 imageType, HOLDS_RECORD holdsRecord) {
    U16 status = 0;
    U32 logInfo = 0;
    ok_ = HandleFirmwareUpload(handle, imageType, &data_, &size_, 0, &status, &logInfo);
    if (!ok_) data_ = nullptr;
    if (ok_ && !holdsRecord(data_, size_)) ok_ = FALSE;
  }
  ~REGION_COPY() { MemFree(data_); }
  REGION_COPY(const REGION_COPY&) = delete;
  REGION_COPY& operator=(const REGION_COPY&) = delete;
  BOOLEAN ok() const { return ok_; }
  const U8* data() const { return data_; }
  U32 size() const { return size_; }

 private:
  U8* data_ = nullptr;
  U32 size_ = 0;
  BOOLEAN ok_ = FALSE;
};

// The NVDATA image of an uploaded firmware that fits the selected adapter: its directory header
// and, when it lies inside the copy, its product block.
struct NVDATA_VIEW {
  BOOLEAN found;
  BOOLEAN dirRead;
  CFGI_DIR_HEADER dir;
  BOOLEAN prodRead;
  CFGI_PROD_ID prod;
};

NVDATA_VIEW ReadNvdata(const REGION_COPY& fw) {
  NVDATA_VIEW v;
  std::memset(&v, 0, sizeof(v));
  const U8* ext = nullptr;
  v.found = GetValidFirmwareExtendedImage(fw.data(), fw.size(), &ext, nullptr,
                                          ZPI2_EXT_IMAGE_TYPE_NVDATA);
  if (!v.found || ext == nullptr) return v;
  const uint64_t dirAt = static_cast<uint64_t>(ext - fw.data()) + kCfgiDirHeaderOffset;
  if (dirAt > fw.size()) return v;
  v.dirRead = LeCopyRecord(fw.data(), fw.size(), static_cast<U32>(dirAt), &v.dir);
  if (v.dirRead) {
    const uint64_t prodAt = dirAt + static_cast<uint64_t>(v.dir.ProductIdOffset) * 4;
    v.prodRead = prodAt <= fw.size() &&
                 LeCopyRecord(fw.data(), fw.size(), static_cast<U32>(prodAt), &v.prod);
  }
  return v;
}

// SAS address of phy 0 of manufacturing page 5; FALSE when the page holds no phy entry.
BOOLEAN Phy0SasAddress(const ZPI2_CONFIG_PAGE_MAN_5* page, U64* wwid) {
  if (page == nullptr) return FALSE;
  const U8* bytes = reinterpret_cast<const U8*>(page);
  const U32 pageBytes = static_cast<U32>(bytes[1]) * 4;  // PageLength of the page's own header
  ZPI2_MANUFACTURING5_ENTRY phy;
  if (bytes[4] == 0 || !LeCopyRecord(bytes, pageBytes, kManPage5PhyOffset, &phy)) return FALSE;
  *wwid = phy.WWID;
  return TRUE;
}

// Reads manufacturing page 5 and its first phy's SAS address.
BOOLEAN ReadSasAddress(U32 handle, U64* wwid, U16* status, U32* logInfo) {
  ZPI2_CONFIG_PAGE_MAN_5* page = nullptr;
  BOOLEAN ok = readManPage5(handle, &page, status, logInfo);
  ok = ok && Phy0SasAddress(page, wwid);
  MemFree(page);
  return ok;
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

// ---- "-listall" ----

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

VOID SayFirmwareCells(U32 handle) {
  REGION_COPY fw(handle, ZPI2_FW_UPLOAD_ITYPE_FW_FLASH, HoldsFirmwareHeader);
  if (!fw.ok()) {
    SayCell(MakeCell(kNoValue));
    SayCell(MakeCell(kNoValue));
    ShowText(OUTPUT_SILENT, " ");
    return;
  }
  const VALUE_TEXT version = DecimalVersion(GetFWVersion(fw.data(), fw.size()));
  SayCell(MakeCell(version.text));
  ReportAdapterText("firmware_version", version.text);
  const NVDATA_VIEW nv = ReadNvdata(fw);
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

VOID SayBiosCell(U32 handle) {
  REGION_COPY bios(handle, ZPI2_FW_UPLOAD_ITYPE_BIOS_FLASH, BiosCopyReadable);
  LIST_CELL cell = MakeCell(kNoValue);
  if (bios.ok()) {
    const U32 version = GetBiosVersion(bios.data(), bios.size(), ZPI2_PCI_STRUCT_CD_TYPE_X86);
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

// The adapter's own identity in the report: index, chip name and PCI address.
VOID ReportIdentity(const ADAPTER_ENTRY* adapter, const VALUE_TEXT& pci) {
  ReportAdapterBegin();
  ReportAdapterNumber("index", adapter->adapterNum);
  // The chip names are padded for the listing's column; the report gives the name alone.
  VALUE_TEXT chip;
  PalPrintToBuffer(chip.text, sizeof(chip.text), "%s", GetChipName());
  for (size_t n = std::strlen(chip.text); n > 0 && chip.text[n - 1] == ' '; --n)
    chip.text[n - 1] = '\0';
  ReportAdapterText("controller", chip.text);
  ReportAdapterText("pci_address", pci.text);
}

VOID ListOneRow(ADAPTER_ENTRY* adapter, BOOLEAN boardForm) {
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
  SayFirmwareCells(adapter->adapterHandle);
  SayBiosCell(adapter->adapterHandle);
  if (boardForm) {
    ShowText(OUTPUT_SILENT, "\n");
  } else {
    ShowText(OUTPUT_SILENT, " %s\n", pci.text);
  }
}

// ---- "-list" ----

// A line of text bytes after its label: a NUL byte shows nothing. Returns the bytes shown.
VALUE_TEXT SayTextBytes(const CHAR* label, const U8* bytes, U32 count) {
  CHAR line[128];
  VALUE_TEXT shown;
  U32 m = 0;
  size_t n = std::strlen(label);
  std::memcpy(line, label, n);
  for (U32 i = 0; i < count && n + 2 < sizeof(line); ++i) {
    if (bytes[i] == 0) continue;
    line[n++] = static_cast<CHAR>(bytes[i]);
    if (m + 1 < sizeof(shown.text)) shown.text[m++] = static_cast<CHAR>(bytes[i]);
  }
  shown.text[m] = '\0';
  line[n++] = '\n';
  line[n] = '\0';
  ShowText(OUTPUT_SILENT, "%s", line);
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

VOID SayNvdataVersion(const CHAR* label, const CHAR* key, const ZPI2_VERSION_UNION& v) {
  const ZPI2_VERSION_STRUCT b = Zpi2VersionBytes(v.Word);
  VALUE_TEXT t;
  PalPrintToBuffer(t.text, sizeof(t.text), "%02x.%02x.%02x.%02x", static_cast<unsigned>(b.Major),
                   static_cast<unsigned>(b.Minor), static_cast<unsigned>(b.Unit),
                   static_cast<unsigned>(b.Dev));
  ShowText(OUTPUT_SILENT, "%s%s\n", label, t.text);
  ReportAdapterText(key, t.text);
}

VOID SaySasAddressLine(U32 handle) {
  U64 wwid = {0, 0};
  U16 status = 0;
  U32 logInfo = 0;
  if (ReadSasAddress(handle, &wwid, &status, &logInfo)) {
    const VALUE_TEXT v = SasAddressText(wwid);
    ShowText(OUTPUT_SILENT, "\tSAS Address                    : %s\n", v.text);
    ReportAdapterText("sas_address", v.text);
  } else {
    ShowText(OUTPUT_SILENT, "\tSAS Address                    : Undetermined\n");
  }
}

VOID SayNvdataVersionLines(U32 handle) {
  ZPI2_CONFIG_PAGE_IO_UNIT_0 page;
  std::memset(&page, 0, sizeof(page));
  U16 status = 0;
  U32 logInfo = 0;
  if (readIoUnitPage0(handle, &page, &status, &logInfo)) {
    SayNvdataVersion("\tNVDATA Version (Default)       : ", "nvdata_version_default",
                     page.NvdataVersionDefault);
    SayNvdataVersion("\tNVDATA Version (Persistent)    : ", "nvdata_version_persistent",
                     page.NvdataVersionPersistent);
  } else {
    ShowText(OUTPUT_SILENT, "\tNVDATA Version (Default)       : Undetermined\n");
    ShowText(OUTPUT_SILENT, "\tNVDATA Version (Persistent)    : Undetermined\n");
  }
}

// Firmware lines; TRUE when the firmware was uploaded and its NVDATA image found.
BOOLEAN SayFirmwareLines(U32 handle) {
  REGION_COPY fw(handle, ZPI2_FW_UPLOAD_ITYPE_FW_FLASH, HoldsFirmwareHeader);
  if (!fw.ok()) {
    ShowText(OUTPUT_SILENT, "\tFirmware information could not be retrieved\n");
    return FALSE;
  }
  const U16 productId = GetProdId(fw.data(), fw.size());
  const U16 family = productId & ZPI2_FW_HEADER_PID_PROD_MASK;
  const CHAR* familyName = family == ZPI2_FW_HEADER_PID_PROD_TARGET_INITIATOR_SCSI ? "IT"
                           : family == ZPI2_FW_HEADER_PID_PROD_IR_SCSI             ? "IR"
                                                                                   : nullptr;
  VALUE_TEXT id;
  PalPrintToBuffer(id.text, sizeof(id.text), "0x%04x", static_cast<unsigned>(productId));
  if (familyName != nullptr) {
    ShowText(OUTPUT_SILENT, "\tFirmware Product ID            : %s (%s)\n", id.text, familyName);
  } else {
    ShowText(OUTPUT_SILENT, "\tFirmware Product ID            : %s \n", id.text);
  }
  ReportAdapterText("product_id", id.text);
  ReportAdapterText("product_family", familyName);
  const VALUE_TEXT version = DecimalVersion(GetFWVersion(fw.data(), fw.size()));
  ShowText(OUTPUT_SILENT, "\tFirmware Version               : %s\n", version.text);
  ReportAdapterText("firmware_version", version.text);
  const NVDATA_VIEW nv = ReadNvdata(fw);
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
  REGION_COPY bios(handle, ZPI2_FW_UPLOAD_ITYPE_BIOS_FLASH, BiosCopyReadable);
  if (!bios.ok()) {
    ShowText(OUTPUT_SILENT, "\tBIOS information could not be retrieved\n");
    return FALSE;
  }
  SayVersionLine("\tBIOS Version                   : ", "bios_version",
                 GetBiosVersion(bios.data(), bios.size(), ZPI2_PCI_STRUCT_CD_TYPE_X86));
  SayVersionLine("\tUEFI BSD Version               : ", "uefi_version",
                 GetBiosVersion(bios.data(), bios.size(), ZPI2_PCI_STRUCT_CD_TYPE_EFI));
  SayVersionLine("\tFCODE Version                  : ", "fcode_version",
                 GetBiosVersion(bios.data(), bios.size(), ZPI2_PCI_STRUCT_CD_TYPE_OPEN_FW));
  return TRUE;
}

VOID SayBoardLines(U32 handle) {
  ZPI2_CONFIG_PAGE_MAN_0* page = ReadManPage0(handle);
  if (page == nullptr) return;
  SayBoardField("\tBoard Name                     : ", "board_name", page->BoardName);
  SayBoardField("\tBoard Assembly                 : ", "board_assembly", page->BoardAssembly);
  SayBoardField("\tBoard Tracer Number            : ", "board_tracer", page->BoardTracerNumber);
  MemFree(page);
}

}  // namespace

BOOLEAN ListAllAdapters(U32 pciChip, U16* status, U32* logInfo) {
  (void)pciChip;
  (void)logInfo;
  ADAPTER_ENTRY* remembered = adapterSelected;
  const BOOLEAN boardForm = AnyHpAdapter();
  ShowText(OUTPUT_SILENT, "%s", boardForm ? kBoardHeader : kChipHeader);
  ShowText(OUTPUT_SILENT, "%s", boardForm ? kBoardRule : kChipRule);
  for (ADAPTER_ENTRY* a = adapterList; a != nullptr; a = a->next) ListOneRow(a, boardForm);
  ShowText(OUTPUT_SILENT, "\n");
  adapterSelected = remembered;
  ConnectDisconnectController(remembered != nullptr ? remembered->adapterHandle : 0);
  *status = 0;
  return TRUE;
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
