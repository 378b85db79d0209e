// Boot-services images as bytes: the ROM chain and application image walks, the balancing
// checksum, the versions of x86, EFI and FCode images, and the merge plan of a file with the
// region now in flash and its assembly. Reads and writes only the buffers it is given.
#include "biosimage.h"

#include <cstring>

#include "biosver.h"
#include "hexdigit.h"
#include "lebytes.h"

namespace {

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
const U32 kPciStructIndicatorOffset = offsetof(ZPI2_PCI_DATA_STRUCT, Indicator);
const U32 kRomPciStructOffsetField = offsetof(ZPI2_PCI_ROM_HEADER, PciStructOffset);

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
  U16 signature = 0;
  if (!LeRead16(buf, size, offset, &signature) || signature != ZPI2_PCI_ROM_HDR_SIGNATURE)
    return ROM_NONE;
  U16 pciOffset = 0;
  if (size - offset < kRomHeaderSize ||
      !LeRead16(buf, size, offset + kRomPciStructOffsetField, &pciOffset)) {
    return ROM_BROKEN;
  }
  rom->offset = offset;
  rom->pciOffset = pciOffset;
  const uint64_t pciStart = static_cast<uint64_t>(offset) + rom->pciOffset;
  if (pciStart > size || !LeCopyRecord(buf, size, static_cast<U32>(pciStart), &rom->pci))
    return ROM_BROKEN;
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

// EFI: CodeRevision packs Major (15..13), Minor (12..8), Unit (7..4) and Dev (3..0).
U32 EfiVersion(U16 codeRevision) {
  const U32 major = (codeRevision >> 13) & 0x7u;
  const U32 minor = (codeRevision >> 8) & 0x1Fu;
  const U32 unit = (codeRevision >> 4) & 0xFu;
  const U32 dev = codeRevision & 0xFu;
  return (major << 24) | (minor << 16) | (unit << 8) | dev;
}

BOOLEAN IsWhatTextEnd(U8 c) {
  return c == 0x00 || c == 0x3E || c == 0x22 || c == 0x0A;
}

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
  auto digit = [&at](U32 pos) -> U8 { return HexDigitValue(static_cast<CHAR>(at(pos))); };
  const U8 major = digit(text);
  const U8 minor = static_cast<U8>(10 * digit(text + 2) + digit(text + 3));
  const U8 unit = static_cast<U8>(10 * digit(text + 5) + digit(text + 6));
  const U8 dev = at(text + 8) == 0x28 ? 0 : static_cast<U8>(10 * digit(text + 8) + digit(text + 9));
  return (static_cast<U32>(major) << 24) | (static_cast<U32>(minor) << 16) |
         (static_cast<U32>(unit) << 8) | dev;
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

X86_CHOICE ChooseX86(const U8* file, U32 fileSize, const ROM_PICK& fileX86, const U8* flash,
                     U32 flashSize) {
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
VOID CompareVersions(BIOS_REGION_PLAN* plan, U8 codeType, const U8* file, U32 fileSize,
                     const U8* flash, U32 flashSize) {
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

BOOLEAN AddApps(BIOS_REGION_PLAN* plan, const U8* src, U32 srcSize, U8 extClass, const U16* order,
                U32 count) {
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

BOOLEAN GetCoreImage(const U8* image, U32 imageSizeMax, U32* imageOffset, U32* imageSize,
                     U8 coreType) {
  ROM_IMAGE rom;
  if (!FindRomImage(image, imageSizeMax, coreType, &rom)) return FALSE;
  *imageOffset = rom.offset;
  *imageSize = rom.length;
  return TRUE;
}

BOOLEAN GetExtendedImage(const U8* image, U32 imageSizeMax, U32* imageOffset, U32* imageSize,
                         U8 extClass, U16 extType) {
  U32 offset = 0;
  if (!SkipRomChain(image, imageSizeMax, &offset)) return FALSE;
  while (offset < imageSizeMax) {
    const U32 room = imageSizeMax - offset;
    U16 signature = 0;
    if (!LeRead16(image, imageSizeMax, offset, &signature) ||
        signature != ZPI2_PCI_ROM_HDR_SIGNATURE)
      return FALSE;
    ZPI2_APP_IMAGE_HEADER header;
    if (!LeCopyRecord(image, imageSizeMax, offset, &header)) return FALSE;
    if (header.ImageSize == 0 || header.ImageSize > room) return FALSE;
    const U8 codeClass = static_cast<U8>((header.FileCode & ZPI2_APP_FC_CODE_TYPE_MASK) >>
                                         ZPI2_APP_FC_CODE_TYPE_SHIFT) &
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

// ---- Checksum ----

U8 CalcBootServiceChecksum(U8* image, U32 imageSize) {
  if (imageSize == 0) return 0;
  image[imageSize - 1] = 0;
  U8 sum = 0;
  for (U32 i = 0; i < imageSize; ++i) sum = static_cast<U8>(sum + image[i]);
  return static_cast<U8>(0u - sum);
}

// ---- Versions ----

U32 GetBiosVersion(const U8* image, U32 imageSizeMax, U8 findCodeType) {
  U16 signature = 0;
  if (!LeRead16(image, imageSizeMax, 0, &signature) || signature != ZPI2_PCI_ROM_HDR_SIGNATURE) {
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
        return ReadX86Version(image + rom.offset, rom.length, rom.pciOffset, &x86) ? x86 : version;
      }
      if (type == ZPI2_PCI_STRUCT_CD_TYPE_EFI) return EfiVersion(rom.pci.CodeRevision);
      if (type == ZPI2_PCI_STRUCT_CD_TYPE_OPEN_FW) {
        // A later FCode image's version replaces an earlier one; one without a what-string has
        // none.
        const U32 fcode = FCodeVersion(image + rom.offset, rom.length);
        if (fcode != BIOS_VERSION_NOT_FOUND) version = fcode;
      }
    }
    if (rom.pci.Indicator & ZPI2_PCI_STRUCT_IND_LAST_IMAGE) break;
    offset += rom.length;
  }
  return version;
}

// ---- Uploaded copies ----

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

BOOLEAN BiosCopyReadable(const U8* image, U32 imageSize) {
  if (image == nullptr) return FALSE;
  return BiosCopyCutShort(image, imageSize) ? FALSE : TRUE;
}

// ---- Region merge ----

BOOLEAN PlanBiosRegion(const U8* file, U32 fileSize, const U8* flash, U32 flashSize,
                       BOOLEAN flashAllMode, BIOS_REGION_PLAN* plan) {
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

  X86_CHOICE x86 = {
      PickRom(flash, flashSize, ZPI2_PCI_STRUCT_CD_TYPE_X86), {FALSE, nullptr, 0, 0}, TRUE};
  if (kind == ZPI2_PCI_STRUCT_CD_TYPE_X86) {
    x86 = ChooseX86(file, fileSize, fileOwn, flash, flashSize);
    if (flashAllMode)
      CompareVersions(plan, ZPI2_PCI_STRUCT_CD_TYPE_X86, file, fileSize, flash, flashSize);
  }
  const ROM_PICK efi = kind == ZPI2_PCI_STRUCT_CD_TYPE_EFI
                           ? fileOwn
                           : PickRom(flash, flashSize, ZPI2_PCI_STRUCT_CD_TYPE_EFI);
  ROM_PICK fcode = PickRom(flash, flashSize, ZPI2_PCI_STRUCT_CD_TYPE_OPEN_FW);
  if (kind == ZPI2_PCI_STRUCT_CD_TYPE_OPEN_FW) {
    fcode = fileOwn;
    if (flashAllMode)
      CompareVersions(plan, ZPI2_PCI_STRUCT_CD_TYPE_OPEN_FW, file, fileSize, flash, flashSize);
  }

  const U8* x86Apps = x86.appsFromFlash ? flash : file;
  const U32 x86AppsSize = x86.appsFromFlash ? flashSize : fileSize;
  const U8* efiApps = kind == ZPI2_PCI_STRUCT_CD_TYPE_EFI ? file : flash;
  const U32 efiAppsSize = kind == ZPI2_PCI_STRUCT_CD_TYPE_EFI ? fileSize : flashSize;

  BOOLEAN ok = AddRom(plan, x86.main) && AddRom(plan, x86.alternate) && AddRom(plan, efi) &&
               AddRom(plan, fcode);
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
    U16 pciOffset = 0;
    // Only a piece that holds its whole ROM header gets its flag and balancing byte.
    if (piece.rom && LeRead16(out, piece.size, kRomPciStructOffsetField, &pciOffset)) {
      const U32 indicator = pciOffset + kPciStructIndicatorOffset;
      if (indicator < piece.size)
        out[indicator] = i == lastRom ? ZPI2_PCI_STRUCT_IND_LAST_IMAGE : 0;
      out[piece.size - 1] = CalcBootServiceChecksum(out, piece.size);
    }
    pos += piece.size;
  }
}
