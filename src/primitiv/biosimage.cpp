// SPDX-License-Identifier: Apache-2.0
// Boot-services images as bytes: the ROM chain and application image walks, the balancing
// checksum, the versions of x86, EFI and FCode images, the image-by-image check of a whole region
// given back to "-b", and the plan of the new region (a file merged with the region now in flash,
// or a whole region as it is) and its assembly. Reads and writes only the buffers it is given.
#include "biosimage.h"

#include <cstring>

#include "biosver.h"
#include "bytecursor.h"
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
// PCI data structure does not lie inside the image, or the ROM image is empty or runs past the end
// of the image or is shorter than its own PCI data structure; *why (when given) says which. The PCI
// data structure is copied into rom->pci as soon as it lies inside the image. ROM_USABLE: every
// byte the walks and the merge touch lies inside the ROM image, and the ROM image inside the image.
ROM_READ ReadRomImage(BYTE_SOURCE& buf, U32 offset, ROM_IMAGE* rom,
                      BIOS_CHAIN_CHECK* why = nullptr) {
  const U32 size = buf.Size();
  BYTE_CURSOR cursor(buf, offset);
  if (cursor.Read16() != ZPI2_PCI_ROM_HDR_SIGNATURE || !cursor.Ok()) return ROM_NONE;
  BIOS_CHAIN_CHECK broken = BIOS_CHAIN_PCI_OUTSIDE;
  ZPI2_PCI_ROM_HEADER header;
  rom->offset = offset;
  if (ReadRecordAt(buf, offset, &header)) {
    rom->pciOffset = header.PciStructOffset;
    const uint64_t pciStart = static_cast<uint64_t>(offset) + rom->pciOffset;
    if (pciStart <= size && ReadRecordAt(buf, static_cast<U32>(pciStart), &rom->pci)) {
      rom->length = static_cast<U32>(rom->pci.ImageLength) * ZPI2_PCI_IMAGE_LENGTH_UNIT;
      if (rom->length == 0) {
        broken = BIOS_CHAIN_LENGTH_ZERO;
      } else if (rom->length > size - offset) {
        broken = BIOS_CHAIN_PAST_END;
      } else if (static_cast<uint64_t>(rom->pciOffset) + kPciStructSize <= rom->length) {
        return ROM_USABLE;
      }
    }
  }
  if (why != nullptr) *why = broken;
  return ROM_BROKEN;
}

// The same over a buffer held whole, as the chain check of a file reads it.
ROM_READ ReadRomImage(const U8* buf, U32 size, U32 offset, ROM_IMAGE* rom,
                      BIOS_CHAIN_CHECK* why = nullptr) {
  MEMORY_BYTES bytes(buf, size);
  return ReadRomImage(bytes, offset, rom, why);
}

// The first ROM image of the chain whose code type is coreType (X86_CODE_TYPE_ALT: the second x86
// image); the walk ends at an image whose Indicator byte is not 0.
BOOLEAN FindRomImage(BYTE_SOURCE& buf, U8 coreType, ROM_IMAGE* found) {
  U32 offset = 0;
  BOOLEAN firstX86Passed = FALSE;
  ROM_IMAGE rom;
  while (ReadRomImage(buf, offset, &rom) == ROM_USABLE) {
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
    offset += rom.length;  // cannot wrap: the ROM image lies inside the image
  }
  return FALSE;
}

BOOLEAN FindRomImage(const U8* buf, U32 size, U8 coreType, ROM_IMAGE* found) {
  MEMORY_BYTES bytes(buf, size);
  return FindRomImage(bytes, coreType, found);
}

// Offset just past the ROM chain (past the first image whose Indicator is not 0, or the first
// offset without a ROM signature); FALSE when the chain holds an unusable image.
BOOLEAN SkipRomChain(BYTE_SOURCE& buf, U32* end) {
  U32 offset = 0;
  ROM_IMAGE rom;
  for (;;) {
    const ROM_READ r = ReadRomImage(buf, offset, &rom);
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

// n bytes of an image at pos equal want; FALSE as well when they are not all readable.
BOOLEAN BytesAre(BYTE_SOURCE& image, U32 pos, const void* want, U32 n) {
  U8 got[8];
  return n <= sizeof(got) && image.Copy(pos, n, got) && std::memcmp(got, want, n) == 0 ? TRUE
                                                                                       : FALSE;
}

// FCode: the version text of the what-string, "M.mm.uu" or "M.mm.uu.dd", after the word Version.
// Bytes past the ROM image read as NUL, so a text cut by the image's end gives non-digits (0xFF
// each). An image without the marker has no version. rom is the ROM image's start in image.
U32 FCodeVersion(BYTE_SOURCE& image, U32 rom, U32 length) {
  auto at = [&image, rom, length](U32 pos) -> U8 {
    U8 b = 0;
    return pos < length && image.Copy(rom + pos, 1, &b) ? b : 0;
  };
  U32 text = 0;
  BOOLEAN marked = FALSE;
  for (U32 i = 0; i + 3 < length; ++i) {
    if (BytesAre(image, rom + i, kWhatMarker, sizeof(kWhatMarker))) {
      text = i + 4;
      marked = TRUE;
      break;
    }
  }
  if (!marked) return BIOS_VERSION_NOT_FOUND;

  if (!IsWhatTextEnd(at(text))) {
    U32 end = text + 1;
    while (end < length && !IsWhatTextEnd(at(end))) ++end;
    U32 next = end;
    for (U32 j = text; j + kVersionWordLength <= end; ++j) {
      if (BytesAre(image, rom + j, kVersionWord, kVersionWordLength)) {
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
  MEMORY_BYTES bytes(image, imageSizeMax);
  U32 offset = 0;
  if (!SkipRomChain(bytes, &offset)) return FALSE;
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

U8 BiosByteSum(const U8* bytes, U32 size) {
  U8 sum = 0;
  for (U32 i = 0; i < size; ++i) sum = static_cast<U8>(sum + bytes[i]);
  return sum;
}

U8 CalcBootServiceChecksum(U8* image, U32 imageSize) {
  if (imageSize == 0) return 0;
  image[imageSize - 1] = 0;
  return static_cast<U8>(0u - BiosByteSum(image, imageSize));
}

// ---- Chains ----

namespace {

BOOLEAN IsErasedByte(U8 b) {
  return b == 0xFF || b == 0x00;
}

// Offset of the first byte from `from` on that is not erased; size when there is none.
U32 FirstNotErased(const U8* buf, U32 size, U32 from) {
  U32 i = from;
  while (i < size && IsErasedByte(buf[i])) ++i;
  return i;
}

BOOLEAN ChainFails(BIOS_CHAIN_RESULT* result, BIOS_CHAIN_CHECK check) {
  result->check = check;
  return FALSE;
}

VOID NoteX86(BIOS_CHAIN_RESULT* result, const ROM_IMAGE& rom, U32 number) {
  if (rom.pci.CodeType != ZPI2_PCI_STRUCT_CD_TYPE_X86) return;
  for (BIOS_CHAIN_X86& x86 : result->x86) {
    if (!x86.present) {
      x86 = {TRUE, number, rom.offset, rom.pci.DeviceId};
      return;
    }
  }
}

// The ROM images from offset 0 up to the one flagged last; *end is then just past it.
BOOLEAN CheckRomImages(const U8* buf, U32 size, BIOS_CHAIN_RESULT* result, U32* end) {
  U32 offset = 0;
  U32 previous = 0;
  for (;;) {
    const U32 number = result->romImages + 1;
    ROM_IMAGE rom;
    BIOS_CHAIN_CHECK why = BIOS_CHAIN_VALID;
    const ROM_READ read = ReadRomImage(buf, size, offset, &rom, &why);
    const BOOLEAN pciRead =
        read == ROM_USABLE || (read == ROM_BROKEN && why != BIOS_CHAIN_PCI_OUTSIDE);
    // An application image or nothing but erased bytes where a ROM image should follow: the chain
    // ended there, and the image before it lacks its flag.
    const BOOLEAN ended =
        read == ROM_NONE ? FirstNotErased(buf, size, offset) == size
                         : pciRead && rom.pci.CodeType == ZPI2_PCI_STRUCT_CD_TYPE_VANTIX_ZPI_APP;
    if (number > 1 && ended) {
      result->image = number - 1;
      result->offset = previous;
      return ChainFails(result, BIOS_CHAIN_NOT_LAST);
    }
    result->image = number;
    result->offset = offset;
    result->codeType = pciRead ? rom.pci.CodeType : BIOS_CHAIN_NO_CODE_TYPE;
    if (read == ROM_NONE) return ChainFails(result, BIOS_CHAIN_ROM_SIGNATURE);
    if (pciRead && rom.pci.Signature != ZPI2_PCI_STRUCT_SIGNATURE)
      return ChainFails(result, BIOS_CHAIN_PCI_SIGNATURE);
    if (read == ROM_BROKEN) return ChainFails(result, why);
    if (BiosByteSum(buf + offset, rom.length) != 0) return ChainFails(result, BIOS_CHAIN_CHECKSUM);
    if (number == 1) {
      result->firstCodeType = rom.pci.CodeType;
      result->firstDeviceId = rom.pci.DeviceId;
    }
    NoteX86(result, rom, number);
    result->romImages = number;
    previous = offset;
    offset += rom.length;  // cannot wrap: the image lies inside the buffer
    if (rom.pci.Indicator & ZPI2_PCI_STRUCT_IND_LAST_IMAGE) break;
  }
  *end = offset;
  return TRUE;
}

// The application images from offset on, back to back, up to the first offset without 0xAA55.
BOOLEAN CheckAppImages(const U8* buf, U32 size, BIOS_CHAIN_RESULT* result, U32* offset) {
  U16 signature = 0;
  while (LeRead16(buf, size, *offset, &signature) && signature == ZPI2_PCI_ROM_HDR_SIGNATURE) {
    result->image = result->romImages + result->appImages + 1;
    result->offset = *offset;
    result->codeType = ZPI2_PCI_STRUCT_CD_TYPE_VANTIX_ZPI_APP;
    ZPI2_APP_IMAGE_HEADER header;
    if (!LeCopyRecord(buf, size, *offset, &header))
      return ChainFails(result, BIOS_CHAIN_APP_HEADER);
    if (header.ImageSize < sizeof(header) || header.ImageSize > size - *offset)
      return ChainFails(result, BIOS_CHAIN_APP_SIZE);
    result->appImages++;
    *offset += header.ImageSize;
  }
  return TRUE;
}

}  // namespace

BOOLEAN IsBiosChain(const U8* image, U32 imageSize) {
  ROM_IMAGE first;
  BIOS_CHAIN_CHECK why = BIOS_CHAIN_VALID;
  const ROM_READ read = ReadRomImage(image, imageSize, 0, &first, &why);
  if (read == ROM_NONE || (read == ROM_BROKEN && why == BIOS_CHAIN_PCI_OUTSIDE)) return FALSE;
  return first.pci.Signature == ZPI2_PCI_STRUCT_SIGNATURE &&
                 (first.pci.Indicator & ZPI2_PCI_STRUCT_IND_LAST_IMAGE) == 0
             ? TRUE
             : FALSE;
}

BOOLEAN CheckBiosChain(const U8* image, U32 imageSize, BIOS_CHAIN_RESULT* result) {
  std::memset(result, 0, sizeof(*result));
  U32 offset = 0;
  if (!CheckRomImages(image, imageSize, result, &offset)) return FALSE;
  if (!CheckAppImages(image, imageSize, result, &offset)) return FALSE;
  result->imagesEnd = offset;
  const U32 notErased = FirstNotErased(image, imageSize, offset);
  if (notErased < imageSize) {
    result->image = 0;
    result->offset = notErased;
    result->codeType = BIOS_CHAIN_NO_CODE_TYPE;
    return ChainFails(result, BIOS_CHAIN_NOT_ERASED);
  }
  result->image = 0;
  result->offset = 0;
  result->check = BIOS_CHAIN_VALID;
  return TRUE;
}

// ---- Versions ----

U32 GetBiosVersion(BYTE_SOURCE& image, U8 findCodeType) {
  BYTE_CURSOR start(image, 0);
  if (start.Read16() != ZPI2_PCI_ROM_HDR_SIGNATURE || !start.Ok()) return BIOS_VERSION_NOT_FOUND;
  U32 version = BIOS_VERSION_NOT_FOUND;
  U32 offset = 0;
  ROM_IMAGE rom;
  while (ReadRomImage(image, offset, &rom) == ROM_USABLE) {
    const U8 type = rom.pci.CodeType;
    if (findCodeType == FIRST_BIOS_IMAGE || type == findCodeType) {
      if (type == ZPI2_PCI_STRUCT_CD_TYPE_X86) {
        U32 x86 = 0;
        return ReadX86Version(image, rom.offset, rom.length, rom.pciOffset, &x86) ? x86 : version;
      }
      if (type == ZPI2_PCI_STRUCT_CD_TYPE_EFI) return EfiVersion(rom.pci.CodeRevision);
      if (type == ZPI2_PCI_STRUCT_CD_TYPE_OPEN_FW) {
        // A later FCode image's version replaces an earlier one; one without a what-string has
        // none.
        const U32 fcode = FCodeVersion(image, rom.offset, rom.length);
        if (fcode != BIOS_VERSION_NOT_FOUND) version = fcode;
      }
    }
    if (rom.pci.Indicator & ZPI2_PCI_STRUCT_IND_LAST_IMAGE) break;
    offset += rom.length;
  }
  return version;
}

U32 GetBiosVersion(const U8* image, U32 imageSizeMax, U8 findCodeType) {
  MEMORY_BYTES bytes(image, imageSizeMax);
  return GetBiosVersion(bytes, findCodeType);
}

// ---- Uploaded copies ----

BOOLEAN BiosCopyCutShort(BYTE_SOURCE& image) {
  BYTE_CURSOR start(image, 0);
  if (start.Read16() != ZPI2_PCI_ROM_HDR_SIGNATURE || !start.Ok()) return FALSE;
  ZPI2_PCI_ROM_HEADER header;
  ZPI2_PCI_DATA_STRUCT pci;
  if (!ReadRecordAt(image, 0, &header) || !ReadRecordAt(image, header.PciStructOffset, &pci))
    return TRUE;
  const uint64_t imageLength = static_cast<uint64_t>(pci.ImageLength) * ZPI2_PCI_IMAGE_LENGTH_UNIT;
  return imageLength > image.Size() ? TRUE : FALSE;
}

BOOLEAN BiosCopyCutShort(const U8* image, U32 imageSize) {
  MEMORY_BYTES bytes(image, imageSize);
  return BiosCopyCutShort(bytes);
}

BOOLEAN BiosCopyReadable(BYTE_SOURCE& image) {
  return BiosCopyCutShort(image) ? FALSE : TRUE;
}

BOOLEAN BiosCopyReadable(const U8* image, U32 imageSize) {
  if (image == nullptr) return FALSE;
  MEMORY_BYTES bytes(image, imageSize);
  return BiosCopyReadable(bytes);
}

// ---- Region merge ----

namespace {

// An empty plan, and the kind of the file: the code type of its first image, which must be whole.
BOOLEAN StartPlan(const U8* file, U32 fileSize, BIOS_REGION_PLAN* plan, ROM_IMAGE* first) {
  std::memset(plan, 0, sizeof(*plan));
  return ReadRomImage(file, fileSize, 0, first) == ROM_USABLE ? TRUE : FALSE;
}

}  // namespace

BOOLEAN PlanBiosRegion(const U8* file, U32 fileSize, const U8* flash, U32 flashSize,
                       BOOLEAN flashAllMode, BIOS_REGION_PLAN* plan) {
  // The file's first image decides its kind and must be whole: it is what the file brings.
  ROM_IMAGE first;
  if (!StartPlan(file, fileSize, plan, &first)) return FALSE;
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

BOOLEAN PlanBiosChain(const U8* file, U32 fileSize, const U8* flash, U32 flashSize,
                      BOOLEAN flashAllMode, BIOS_REGION_PLAN* plan) {
  ROM_IMAGE first;
  if (!StartPlan(file, fileSize, plan, &first)) return FALSE;
  const U8 kind = first.pci.CodeType;
  if (flashAllMode &&
      (kind == ZPI2_PCI_STRUCT_CD_TYPE_X86 || kind == ZPI2_PCI_STRUCT_CD_TYPE_OPEN_FW)) {
    CompareVersions(plan, kind, file, fileSize, flash, flashSize);
  }
  if (!AddPiece(plan, file, fileSize, FALSE)) return FALSE;
  plan->totalSize = fileSize;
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
