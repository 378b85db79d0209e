// Boot-services images: the ROM chain and application image walks, checksums, version extraction,
// the "-b" validation, the merge of a boot-services file with the region now in flash, its single
// download and verification, and the BIOS page 3 version update. Listings and tests use the walks.
#include "flashbios.h"

#include <cstring>

#include "cmdparams.h"
#include "flashval.h"
#include "lebytes.h"
#include "operations.h"
#include "palcfg.h"
#include "palmemio.h"
#include "palprint.h"
#include "palzpi.h"
#include "primitiv.h"
#include "selected.h"
#include "zpi2_ioc.h"

// Every line of the boot-services flash is shown in every output mode.
#define BIOS_SAY(...)                 \
  do {                                \
    PrintOutput(__VA_ARGS__);         \
    SignalOutput(OUTPUT_SILENT, 0);   \
  } while (0)

namespace {

// PCI device IDs a boot-services file may be built for.
const U16 kBiosDeviceIds[] = {
    0x0064, 0x0065, 0x006E, 0x0070, 0x0072, 0x0074, 0x0076, 0x0077,
    0x0080, 0x0081, 0x0082, 0x0083, 0x0084, 0x0085, 0x0086, 0x0087,
};

// The application images a region keeps, by code kind, in the order they are laid out.
const U16 kX86AppOrder[] = {
    ZPI2_APP_FC_APP_TYPE_BIOS_STRINGS,
    ZPI2_APP_FC_APP_TYPE_CU,
    ZPI2_APP_FC_APP_TYPE_CU_STRINGS,
    ZPI2_APP_FC_APP_TYPE_CU_OPTIONS,
};
const U16 kEfiAppOrder[] = {
    ZPI2_APP_FC_APP_TYPE_BIOS_STRINGS,
    ZPI2_APP_FC_APP_TYPE_CU_STRINGS,
    ZPI2_APP_FC_APP_TYPE_CU,
    ZPI2_APP_FC_APP_TYPE_CU_OPTIONS,
};

// The FCode what-string: marker, the word that precedes the version, the bytes that end the text.
const U8 kWhatMarker[4] = {0x40, 0x28, 0x23, 0x29};
const CHAR kVersionWord[] = "Version";
const U32 kVersionWordLength = 7;

const U32 kRomHeaderSize = sizeof(ZPI2_PCI_ROM_HEADER);
const U32 kPciStructSize = sizeof(ZPI2_PCI_DATA_STRUCT);
const U32 kAppHeaderSize = sizeof(ZPI2_APP_IMAGE_HEADER);
const U32 kPciStructSignatureOffset = 0;
const U32 kPciStructDeviceIdOffset = offsetof(ZPI2_PCI_DATA_STRUCT, DeviceId);
const U32 kPciStructIndicatorOffset = offsetof(ZPI2_PCI_DATA_STRUCT, Indicator);
const U32 kRomPciStructOffsetField = offsetof(ZPI2_PCI_ROM_HEADER, PciStructOffset);
const U32 kBiosPage3Size = 32;
const U32 kBiosPage3VersionOffset = 8;

U16 ReadLe16(const U8* p) { return static_cast<U16>(p[0] | (p[1] << 8)); }

U32 ReadLe32(const U8* p) {
  return static_cast<U32>(p[0]) | (static_cast<U32>(p[1]) << 8) | (static_cast<U32>(p[2]) << 16) |
         (static_cast<U32>(p[3]) << 24);
}

VOID WriteLe16(U8* p, U16 v) {
  p[0] = static_cast<U8>(v);
  p[1] = static_cast<U8>(v >> 8);
}

VOID WriteLe32(U8* p, U32 v) {
  for (U32 i = 0; i < 4; ++i) p[i] = static_cast<U8>(v >> (8 * i));
}

// One ROM image of a chain, as read at an offset of a buffer.
struct ROM_IMAGE {
  U32 offset;     // start of the image in the buffer
  U32 length;     // ImageLength x 512
  U32 pciOffset;  // PciStructOffset: the PCI data structure's offset from the image's start
  ZPI2_PCI_DATA_STRUCT pci;
};

enum ROM_READ { ROM_NONE, ROM_BROKEN, ROM_USABLE };

// ROM_NONE: no 0xAA55 at offset (the chain ends). ROM_BROKEN: a signature, but the header or the
// PCI data structure does not lie inside the buffer, or the image is empty or runs past the end of
// the buffer or is shorter than its own PCI data structure. ROM_USABLE: every byte the walks and
// the merge touch lies inside the image, and the image inside the buffer.
ROM_READ ReadRomImage(const U8* buf, U32 size, U32 offset, ROM_IMAGE* rom) {
  if (buf == nullptr || offset > size || size - offset < 2) return ROM_NONE;
  if (ReadLe16(buf + offset) != ZPI2_PCI_ROM_HDR_SIGNATURE) return ROM_NONE;
  if (size - offset < kRomHeaderSize) return ROM_BROKEN;
  rom->offset = offset;
  rom->pciOffset = ReadLe16(buf + offset + kRomPciStructOffsetField);
  const uint64_t pciStart = static_cast<uint64_t>(offset) + rom->pciOffset;
  if (pciStart + kPciStructSize > size) return ROM_BROKEN;
  std::memcpy(&rom->pci, buf + pciStart, kPciStructSize);
  rom->length = static_cast<U32>(rom->pci.ImageLength) * ZPI2_PCI_IMAGE_LENGTH_UNIT;
  if (rom->length == 0 || rom->length > size - offset) return ROM_BROKEN;
  if (static_cast<uint64_t>(rom->pciOffset) + kPciStructSize > rom->length) return ROM_BROKEN;
  return ROM_USABLE;
}

// The first ROM image of the chain in buf whose code type is coreType (X86_CODE_TYPE_ALT: the
// second x86 image); the walk ends at an image whose Indicator byte is not 0.
BOOLEAN FindRomImage(const U8* buf, U32 size, U8 coreType, ROM_IMAGE* found) {
  U32 offset = 0;
  BOOLEAN firstX86Passed = FALSE;
  ROM_IMAGE rom;
  while (ReadRomImage(buf, size, offset, &rom) == ROM_USABLE) {
    if (coreType == X86_CODE_TYPE_ALT) {
      if (rom.pci.CodeType == ZPI2_PCI_STRUCT_CD_TYPE_X86) {
        if (firstX86Passed) {
          *found = rom;
          return TRUE;
        }
        firstX86Passed = TRUE;
      }
    } else if (rom.pci.CodeType == coreType) {
      *found = rom;
      return TRUE;
    }
    if (rom.pci.Indicator != 0) return FALSE;
    offset += rom.length;  // cannot wrap: the image lies inside the buffer
  }
  return FALSE;
}

// Offset just past the ROM chain (past the first image whose Indicator is not 0, or the first
// offset without a ROM signature); FALSE when the chain holds an unusable image.
BOOLEAN SkipRomChain(const U8* buf, U32 size, U32* end) {
  U32 offset = 0;
  ROM_IMAGE rom;
  for (;;) {
    const ROM_READ r = ReadRomImage(buf, size, offset, &rom);
    if (r == ROM_NONE) break;
    if (r == ROM_BROKEN) return FALSE;
    offset += rom.length;
    if (rom.pci.Indicator != 0) break;
  }
  *end = offset;
  return TRUE;
}

// x86: CodeRevision in the top half, then the two bytes that follow the PCI data structure, whose
// length depends on its revision. FALSE when those bytes lie outside the image.
BOOLEAN X86Version(const U8* buf, const ROM_IMAGE& rom, U32* version) {
  const U32 structSize = rom.pci.Revision <= ZPI2_PCI_STRUCT_MAX_SHORT_REVISION ? ZPI2_PCI_STRUCT_SIZE_REV2
                                                                                : ZPI2_PCI_STRUCT_SIZE_REV3;
  const uint64_t at = static_cast<uint64_t>(rom.pciOffset) + structSize;
  if (at + 2 > rom.length) return FALSE;
  const U8* p = buf + rom.offset + at;
  *version = (static_cast<U32>(rom.pci.CodeRevision) << 16) | (static_cast<U32>(p[0]) << 8) | p[1];
  return TRUE;
}

// EFI: CodeRevision packs Major (15..13), Minor (12..8), Unit (7..4) and Dev (3..0).
U32 EfiVersion(U16 codeRevision) {
  const U32 major = (codeRevision >> 13) & 0x7u;
  const U32 minor = (codeRevision >> 8) & 0x1Fu;
  const U32 unit = (codeRevision >> 4) & 0xFu;
  const U32 dev = codeRevision & 0xFu;
  return (major << 24) | (minor << 16) | (unit << 8) | dev;
}

BOOLEAN IsWhatTextEnd(U8 c) { return c == 0x00 || c == 0x3E || c == 0x22 || c == 0x0A; }

// FCode: the version text of the what-string, "M.mm.uu" or "M.mm.uu.dd", after the word Version.
// Bytes past the image read as NUL, so a text cut by the image's end gives non-digits (0xFF each).
// An image without the marker has no version.
U32 FCodeVersion(const U8* img, U32 length) {
  U32 text = 0;
  BOOLEAN marked = FALSE;
  for (U32 i = 0; i + 3 < length; ++i) {
    if (std::memcmp(img + i, kWhatMarker, sizeof(kWhatMarker)) == 0) {
      text = i + 4;
      marked = TRUE;
      break;
    }
  }
  if (!marked) return BIOS_VERSION_NOT_FOUND;

  auto at = [img, length](U32 pos) -> U8 { return pos < length ? img[pos] : 0; };
  if (!IsWhatTextEnd(at(text))) {
    U32 end = text + 1;
    while (end < length && !IsWhatTextEnd(img[end])) ++end;
    U32 next = end;
    for (U32 j = text; j + kVersionWordLength <= end; ++j) {
      if (std::memcmp(img + j, kVersionWord, kVersionWordLength) == 0) {
        next = j + kVersionWordLength + 1;
        break;
      }
    }
    text = next;
  }
  auto digit = [&at](U32 pos) -> U8 { return pal_axtoi(static_cast<CHAR>(at(pos))); };
  const U8 major = digit(text);
  const U8 minor = static_cast<U8>(10 * digit(text + 2) + digit(text + 3));
  const U8 unit = static_cast<U8>(10 * digit(text + 5) + digit(text + 6));
  const U8 dev = at(text + 8) == 0x28 ? 0 : static_cast<U8>(10 * digit(text + 8) + digit(text + 9));
  return (static_cast<U32>(major) << 24) | (static_cast<U32>(minor) << 16) | (static_cast<U32>(unit) << 8) |
         dev;
}

// ---- Region plan ----

BOOLEAN AddPiece(BIOS_REGION_PLAN* plan, const U8* data, U32 size, BOOLEAN rom) {
  if (plan->count >= BIOS_REGION_MAX_PIECES) return FALSE;
  plan->piece[plan->count].data = data;
  plan->piece[plan->count].size = size;
  plan->piece[plan->count].rom = rom;
  plan->count++;
  return TRUE;
}

struct ROM_PICK {
  BOOLEAN present;
  const U8* data;
  U32 size;
  U16 deviceId;
};

ROM_PICK PickRom(const U8* buf, U32 size, U8 coreType) {
  ROM_PICK pick = {FALSE, nullptr, 0, 0};
  ROM_IMAGE rom;
  if (FindRomImage(buf, size, coreType, &rom)) {
    pick = {TRUE, buf + rom.offset, rom.length, rom.pci.DeviceId};
  }
  return pick;
}

// Where the main and alternate x86 images and the x86 application images come from, when the
// file is an x86 file: decided by the flash's first x86 image and its DeviceId.
struct X86_CHOICE {
  ROM_PICK main;
  ROM_PICK alternate;
  BOOLEAN appsFromFlash;
};

X86_CHOICE ChooseX86(const U8* file, U32 fileSize, const ROM_PICK& fileX86, const U8* flash, U32 flashSize) {
  const ROM_PICK flashX86 = PickRom(flash, flashSize, ZPI2_PCI_STRUCT_CD_TYPE_X86);
  const ROM_PICK none = {FALSE, nullptr, 0, 0};
  if (!flashX86.present) return {fileX86, none, FALSE};
  if (flashX86.deviceId == fileX86.deviceId) {
    const ROM_PICK second = PickRom(flash, flashSize, X86_CODE_TYPE_ALT);
    return {fileX86, second, second.present};
  }
  if (flashX86.deviceId == static_cast<U16>(fileX86.deviceId - 1)) {
    // The flash's image stays first; the whole file follows it as the alternate image.
    const ROM_PICK wholeFile = {TRUE, file, fileSize, fileX86.deviceId};
    return {flashX86, wholeFile, TRUE};
  }
  return {fileX86, flashX86, FALSE};
}

// Flash-all mode: the file is flashed only when its version is above the flash's; a flash without
// such an image counts as version 0.
VOID CompareVersions(BIOS_REGION_PLAN* plan, U8 codeType, const U8* file, U32 fileSize, const U8* flash,
                     U32 flashSize) {
  plan->compared = TRUE;
  plan->compareType = codeType;
  plan->fileVersion = GetBiosVersion(file, fileSize, codeType);
  const U32 flashVersion = GetBiosVersion(flash, flashSize, codeType);
  plan->flashVersion = flashVersion == BIOS_VERSION_NOT_FOUND ? 0 : flashVersion;
  plan->skipped = plan->flashVersion >= plan->fileVersion ? TRUE : FALSE;
}

BOOLEAN AddRom(BIOS_REGION_PLAN* plan, const ROM_PICK& pick) {
  return pick.present ? AddPiece(plan, pick.data, pick.size, TRUE) : TRUE;
}

BOOLEAN AddApps(BIOS_REGION_PLAN* plan, const U8* src, U32 srcSize, U8 extClass, const U16* order, U32 count) {
  for (U32 i = 0; i < count; ++i) {
    U32 offset = 0;
    U32 size = 0;
    if (GetExtendedImage(src, srcSize, &offset, &size, extClass, order[i])) {
      if (!AddPiece(plan, src + offset, size, FALSE)) return FALSE;
    }
  }
  return TRUE;
}

}  // namespace

// ---- Searches ----

BOOLEAN GetCoreImage(const U8* image, U32 imageSizeMax, U32* imageOffset, U32* imageSize, U8 coreType) {
  ROM_IMAGE rom;
  if (!FindRomImage(image, imageSizeMax, coreType, &rom)) return FALSE;
  *imageOffset = rom.offset;
  *imageSize = rom.length;
  return TRUE;
}

BOOLEAN GetExtendedImage(const U8* image, U32 imageSizeMax, U32* imageOffset, U32* imageSize, U8 extClass,
                         U16 extType) {
  U32 offset = 0;
  if (!SkipRomChain(image, imageSizeMax, &offset)) return FALSE;
  while (offset < imageSizeMax) {
    const U32 room = imageSizeMax - offset;
    if (room < 2 || ReadLe16(image + offset) != ZPI2_PCI_ROM_HDR_SIGNATURE) return FALSE;
    if (room < kAppHeaderSize) return FALSE;
    ZPI2_APP_IMAGE_HEADER header;
    std::memcpy(&header, image + offset, kAppHeaderSize);
    if (header.ImageSize == 0 || header.ImageSize > room) return FALSE;
    const U8 codeClass = static_cast<U8>((header.FileCode & ZPI2_APP_FC_CODE_TYPE_MASK) >> ZPI2_APP_FC_CODE_TYPE_SHIFT) &
                         IMAGE_CLASS_MASK;
    const U16 appType = static_cast<U16>(header.FileCode & ZPI2_APP_FC_APP_TYPE_MASK);
    if (codeClass == extClass && appType == extType) {
      *imageOffset = offset;
      *imageSize = header.ImageSize;
      return TRUE;
    }
    offset += header.ImageSize;
  }
  return FALSE;
}

// ---- Checksums ----

U8 BIOSChecksum(const U8* fileData, U32 fileSize) {
  U8 sum = 0;
  for (U32 i = 0; i < fileSize; ++i) sum = static_cast<U8>(sum + fileData[i]);
  if (sum == 0) {
    BIOS_SAY("\t\tBIOS Image has a Valid Checksum. \n\n");
  } else {
    BIOS_SAY("\t\tERROR: BIOS Image Checksum Failed: %08X\n\n", static_cast<unsigned>(sum));
  }
  return sum;
}

U8 CalcBootServiceChecksum(U8* image, U32 imageSize) {
  if (imageSize == 0) return 0;
  image[imageSize - 1] = 0;
  U8 sum = 0;
  for (U32 i = 0; i < imageSize; ++i) sum = static_cast<U8>(sum + image[i]);
  return static_cast<U8>(0u - sum);
}

// ---- Versions ----

U32 GetBiosVersion(const U8* image, U32 imageSizeMax, U8 findCodeType) {
  if (image == nullptr || imageSizeMax < 2 || ReadLe16(image) != ZPI2_PCI_ROM_HDR_SIGNATURE) {
    return BIOS_VERSION_NOT_FOUND;
  }
  U32 version = BIOS_VERSION_NOT_FOUND;
  U32 offset = 0;
  ROM_IMAGE rom;
  while (ReadRomImage(image, imageSizeMax, offset, &rom) == ROM_USABLE) {
    const U8 type = rom.pci.CodeType;
    if (findCodeType == FIRST_BIOS_IMAGE || type == findCodeType) {
      if (type == ZPI2_PCI_STRUCT_CD_TYPE_X86) {
        U32 x86 = 0;
        return X86Version(image, rom, &x86) ? x86 : version;
      }
      if (type == ZPI2_PCI_STRUCT_CD_TYPE_EFI) return EfiVersion(rom.pci.CodeRevision);
      if (type == ZPI2_PCI_STRUCT_CD_TYPE_OPEN_FW) {
        // A later FCode image's version replaces an earlier one; one without a what-string has none.
        const U32 fcode = FCodeVersion(image + rom.offset, rom.length);
        if (fcode != BIOS_VERSION_NOT_FOUND) version = fcode;
      }
    }
    if (rom.pci.Indicator & ZPI2_PCI_STRUCT_IND_LAST_IMAGE) break;
    offset += rom.length;
  }
  return version;
}

BOOLEAN BiosCopyCutShort(const U8* image, U32 imageSize) {
  U16 signature = 0;
  if (!LeRead16(image, imageSize, 0, &signature) || signature != ZPI2_PCI_ROM_HDR_SIGNATURE)
    return FALSE;
  U16 pciOffset = 0;
  ZPI2_PCI_DATA_STRUCT pci;
  if (imageSize < kRomHeaderSize ||
      !LeRead16(image, imageSize, kRomPciStructOffsetField, &pciOffset) ||
      !LeCopyRecord(image, imageSize, pciOffset, &pci)) {
    return TRUE;
  }
  const uint64_t imageLength = static_cast<uint64_t>(pci.ImageLength) * ZPI2_PCI_IMAGE_LENGTH_UNIT;
  return imageLength > imageSize ? TRUE : FALSE;
}

BOOLEAN HoldsBiosHeader(const U8* image, U32 imageSize) {
  if (image == nullptr || imageSize < kRomHeaderSize) return FALSE;
  return BiosCopyCutShort(image, imageSize) ? FALSE : TRUE;
}

// ---- Region merge ----

BOOLEAN PlanBiosRegion(const U8* file, U32 fileSize, const U8* flash, U32 flashSize, BOOLEAN flashAllMode,
                       BIOS_REGION_PLAN* plan) {
  std::memset(plan, 0, sizeof(*plan));
  // The file's first image decides its kind and must be whole: it is what the file brings.
  ROM_IMAGE first;
  if (ReadRomImage(file, fileSize, 0, &first) != ROM_USABLE) return FALSE;
  const U8 kind = first.pci.CodeType;
  // The file must bring an image of its own kind; otherwise nothing of it would reach flash.
  if (kind != ZPI2_PCI_STRUCT_CD_TYPE_X86 && kind != ZPI2_PCI_STRUCT_CD_TYPE_EFI &&
      kind != ZPI2_PCI_STRUCT_CD_TYPE_OPEN_FW) {
    return FALSE;
  }
  const ROM_PICK fileOwn = {TRUE, file, first.length, first.pci.DeviceId};

  X86_CHOICE x86 = {PickRom(flash, flashSize, ZPI2_PCI_STRUCT_CD_TYPE_X86), {FALSE, nullptr, 0, 0}, TRUE};
  if (kind == ZPI2_PCI_STRUCT_CD_TYPE_X86) {
    x86 = ChooseX86(file, fileSize, fileOwn, flash, flashSize);
    if (flashAllMode) CompareVersions(plan, ZPI2_PCI_STRUCT_CD_TYPE_X86, file, fileSize, flash, flashSize);
  }
  const ROM_PICK efi = kind == ZPI2_PCI_STRUCT_CD_TYPE_EFI ? fileOwn
                                                           : PickRom(flash, flashSize, ZPI2_PCI_STRUCT_CD_TYPE_EFI);
  ROM_PICK fcode = PickRom(flash, flashSize, ZPI2_PCI_STRUCT_CD_TYPE_OPEN_FW);
  if (kind == ZPI2_PCI_STRUCT_CD_TYPE_OPEN_FW) {
    fcode = fileOwn;
    if (flashAllMode) CompareVersions(plan, ZPI2_PCI_STRUCT_CD_TYPE_OPEN_FW, file, fileSize, flash, flashSize);
  }

  const U8* x86Apps = x86.appsFromFlash ? flash : file;
  const U32 x86AppsSize = x86.appsFromFlash ? flashSize : fileSize;
  const U8* efiApps = kind == ZPI2_PCI_STRUCT_CD_TYPE_EFI ? file : flash;
  const U32 efiAppsSize = kind == ZPI2_PCI_STRUCT_CD_TYPE_EFI ? fileSize : flashSize;

  BOOLEAN ok = AddRom(plan, x86.main) && AddRom(plan, x86.alternate) && AddRom(plan, efi) && AddRom(plan, fcode);
  ok = ok && AddApps(plan, x86Apps, x86AppsSize, X86_IMAGE_CLASS, kX86AppOrder, 4);
  ok = ok && AddApps(plan, efiApps, efiAppsSize, EFI_IMAGE_CLASS, kEfiAppOrder, 4);
  if (!ok) return FALSE;

  uint64_t total = 0;
  for (U32 i = 0; i < plan->count; ++i) total += plan->piece[i].size;
  if (total > 0xFFFFFFFFu) return FALSE;
  plan->totalSize = static_cast<U32>(total);
  return TRUE;
}

VOID AssembleBiosRegion(const BIOS_REGION_PLAN* plan, U8* region) {
  U32 lastRom = BIOS_REGION_MAX_PIECES;
  for (U32 i = 0; i < plan->count; ++i) {
    if (plan->piece[i].rom) lastRom = i;
  }
  U32 pos = 0;
  for (U32 i = 0; i < plan->count; ++i) {
    const BIOS_REGION_PIECE& piece = plan->piece[i];
    U8* out = region + pos;
    std::memcpy(out, piece.data, piece.size);
    if (piece.rom && piece.size >= kRomHeaderSize) {
      const U32 indicator = ReadLe16(out + kRomPciStructOffsetField) + kPciStructIndicatorOffset;
      if (indicator < piece.size) out[indicator] = i == lastRom ? ZPI2_PCI_STRUCT_IND_LAST_IMAGE : 0;
      out[piece.size - 1] = CalcBootServiceChecksum(out, piece.size);
    }
    pos += piece.size;
  }
}

namespace {

// Flash-all mode left the adapter as it was: the two versions compared, then the skip line.
VOID SayNotNewer(const BIOS_REGION_PLAN& plan) {
  const U32 have = plan.flashVersion;
  const U32 want = plan.fileVersion;
  if (plan.compareType == ZPI2_PCI_STRUCT_CD_TYPE_X86) {
    BIOS_SAY("\t\tBIOS Version in flash\t : %02d.%02d.%02d.%02d\n", static_cast<int>(have >> 24),
             static_cast<int>((have >> 16) & 0xFF), static_cast<int>((have >> 8) & 0xFF),
             static_cast<int>(have & 0xFF));
    BIOS_SAY("\t\tBIOS Version from File  : %02d.%02d.%02d.%02d\n", static_cast<int>(want >> 24),
             static_cast<int>((want >> 16) & 0xFF), static_cast<int>((want >> 8) & 0xFF),
             static_cast<int>(want & 0xFF));
  } else {
    BIOS_SAY("\t\tFCODE Version in flash: %08X\n", have);
    BIOS_SAY("\t\tFCODE Version from file: %08X\n", want);
  }
  BIOS_SAY("\t\tSkipping flash since file version is not greater than existing.\n\n");
}

BIOS_FLASH_OUTCOME FlashBiosRegion(U8* newFile, U32 pciHandle, U32 fileSize, U16* status,
                                   U32* logInfo) {
  U8* flash = nullptr;
  U32 flashSize = 0;
  if (!HandleFirmwareUpload(pciHandle, ZPI2_FW_UPLOAD_ITYPE_BIOS_FLASH, &flash, &flashSize, 0, status, logInfo)) {
    return BIOS_FLASH_FAILED;
  }
  // A copy that ends inside its first image would make the merge drop the images kept in flash,
  // and the flash-all comparison take the flash's version for 0: nothing is flashed from it.
  if (BiosCopyCutShort(flash, flashSize)) {
    MemFree(flash);
    return BIOS_FLASH_FAILED;
  }
  BIOS_REGION_PLAN plan;
  BOOLEAN ok = PlanBiosRegion(newFile, fileSize, flash, flashSize, IsFlashAllMode(), &plan);
  if (ok && plan.skipped) {
    SayNotNewer(plan);
    MemFree(flash);
    return BIOS_FLASH_NOT_NEWER;
  }
  U8* region = nullptr;
  if (ok) {
    region = static_cast<U8*>(MemAlloc(plan.totalSize));
    ok = region != nullptr;
    if (ok) AssembleBiosRegion(&plan, region);
  }
  MemFree(flash);
  if (!ok) {
    MemFree(region);
    return BIOS_FLASH_FAILED;
  }
  ok = SendFirmwareDownload(pciHandle, ZPI2_FW_DOWNLOAD_ITYPE_BIOS, region, plan.totalSize, 0, TRUE, status,
                            logInfo);
  if (ok) {
    BIOS_SAY("\t\tVerifying Download...\n\n");
    ok = CheckJustFlashed(region, plan.totalSize, pciHandle, status, logInfo, ZPI2_FW_UPLOAD_ITYPE_BIOS_FLASH);
    if (!ok) BIOS_SAY("\t\tERROR: Downloaded Image Corrupt!\n");
  }
  MemFree(region);
  return ok ? BIOS_FLASH_DONE : BIOS_FLASH_FAILED;
}

}  // namespace

BOOLEAN FlashBiosImage(U8* newFile, U32 pciHandle, U32 fileSize, U16* status, U32* logInfo) {
  const BIOS_FLASH_OUTCOME outcome = FlashBiosRegion(newFile, pciHandle, fileSize, status, logInfo);
  return outcome == BIOS_FLASH_DONE ? TRUE : FALSE;
}

// ---- Validation and the operation ----

namespace {

BOOLEAN IsBiosDeviceId(U16 deviceId) {
  for (U16 id : kBiosDeviceIds) {
    if (id == deviceId) return TRUE;
  }
  return FALSE;
}

}  // namespace

BOOLEAN ValidateBios(U8* checkImage, U32 imageSize, U32 pciHandle, U16* status, U32* logInfo,
                     BOOLEAN alternateBios) {
  (void)pciHandle;
  (void)status;
  (void)logInfo;
  (void)alternateBios;
  BIOS_SAY("\t\tValidating BIOS Image...\n\n");
  if (imageSize < 2 || ReadLe16(checkImage) != ZPI2_PCI_ROM_HDR_SIGNATURE) {
    BIOS_SAY("\t\tBIOS Header Signature is Invalid\n\n");
    return FALSE;
  }
  BIOS_SAY("\t\tBIOS Header Signature is Valid\n\n");
  if (BIOSChecksum(checkImage, imageSize) != 0) return FALSE;

  // The PCI data structure must lie wholly inside the file to be read at all.
  U32 pci = 0;
  BOOLEAN pcir = imageSize >= kRomHeaderSize;
  if (pcir) {
    pci = ReadLe16(checkImage + kRomPciStructOffsetField);
    pcir = static_cast<uint64_t>(pci) + kPciStructSize <= imageSize &&
           ReadLe32(checkImage + pci + kPciStructSignatureOffset) == ZPI2_PCI_STRUCT_SIGNATURE;
  }
  if (!pcir) {
    BIOS_SAY("\t\tBIOS PCI Structure Signature Invalid!\n\n");
    return FALSE;
  }
  BIOS_SAY("\t\tBIOS PCI Structure Signature Valid.\n\n");

  if (!IsBiosDeviceId(ReadLe16(checkImage + pci + kPciStructDeviceIdOffset))) {
    BIOS_SAY("\t\tERROR: BIOS Image not compatible with the SAS Controller.\n\n");
    return FALSE;
  }
  // The ROM carries the adapter's own device ID; without a known adapter ID the file's stays.
  U16 deviceId = 0;
  U8 revision = 0;
  if (GetDeviceRevID(&deviceId, &revision)) WriteLe16(checkImage + pci + kPciStructDeviceIdOffset, deviceId);
  BIOS_SAY("\t\tBIOS Image Compatible with the SAS Controller.\n\n");
  return TRUE;
}

BOOLEAN UpdateBIOSVersion(U32 pciHandle, U32 biosVersion) {
  U8 page[kBiosPage3Size];
  std::memset(page, 0, sizeof(page));
  U16 status = 0;
  U32 logInfo = 0;
  if (!readBiosPage3(pciHandle, page, &status, &logInfo)) return FALSE;
  WriteLe32(page + kBiosPage3VersionOffset, biosVersion);
  return writeBiosPage3(pciHandle, page, &status, &logInfo);
}

BIOS_FLASH_OUTCOME FlashBiosOutcome(U32 pciHandle, U16* status, U32* logInfo,
                                    BOOLEAN alternateBios) {
  U32 file = 0;
  if (!GetFileOne(&file)) return BIOS_FLASH_FAILED;
  const U32 size = GetFileSize(file);
  if (size == 0) return BIOS_FLASH_FAILED;
  U8* image = static_cast<U8*>(MemAlloc(size));
  if (image == nullptr) return BIOS_FLASH_FAILED;
  BIOS_FLASH_OUTCOME outcome = BIOS_FLASH_FAILED;
  if (GetFileBuf(file, image) == FILE_SUCCESS &&
      ValidateBios(image, size, pciHandle, status, logInfo, alternateBios)) {
    BIOS_SAY("\t\tAttempting to Flash BIOS Image...\n\n");
    outcome = FlashBiosRegion(image, pciHandle, size, status, logInfo);
    if (outcome != BIOS_FLASH_DONE) BIOS_SAY("\t\tFlash BIOS Image Failed!\n\n");
  }
  if (outcome == BIOS_FLASH_DONE) {
    BIOS_SAY("\t\tFlash BIOS Image Successful.\n\n");
    if (UpdateBIOSVersion(pciHandle, GetBiosVersion(image, size, FIRST_BIOS_IMAGE))) {
      BIOS_SAY("\t\tUpdated BIOS Version in BIOS Page 3.\n\n");
    } else {
      BIOS_SAY("\t\tError: Failed updating BIOS Version in BIOS Page 3.\n\n");
      outcome = BIOS_FLASH_FAILED;
    }
  }
  MemFree(image);
  return outcome;
}

BOOLEAN FlashBios(U32 pciHandle, U16* status, U32* logInfo, BOOLEAN alternateBios) {
  const BIOS_FLASH_OUTCOME outcome = FlashBiosOutcome(pciHandle, status, logInfo, alternateBios);
  return outcome == BIOS_FLASH_DONE ? TRUE : FALSE;
}

BOOLEAN FlashNormalBios(U32 pciHandle, U16* status, U32* logInfo) {
  BIOS_SAY("\tExecuting Operation: Flash BIOS Image\n\n");
  return FlashBios(pciHandle, status, logInfo, FALSE);
}
