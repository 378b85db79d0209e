// The version word of an x86 boot-services image, read from the bytes of its ROM image: one
// decoder for the library's adapter facts and for the tool's boot-services image code.
#pragma once

#include <cstddef>

#include "lebytes.h"
#include "types.h"
#include "zpi2rom.h"

// rom is the first byte of the ROM image, length the bytes readable from there and pciOffset its
// PciStructOffset. The word is CodeRevision << 16, then the two bytes that follow the PCI data
// structure (24 bytes long up to Revision 2, 28 after), the first of them the higher. FALSE, and
// *version untouched, when any of these bytes lies outside the length.
static inline BOOLEAN ReadX86Version(const U8* rom, U32 length, U32 pciOffset, U32* version) {
  const U32 revisionField = offsetof(ZPI2_PCI_DATA_STRUCT, Revision);
  const U32 codeRevisionField = offsetof(ZPI2_PCI_DATA_STRUCT, CodeRevision);
  if (pciOffset > length || length - pciOffset < ZPI2_PCI_STRUCT_SIZE_REV2 + 2) return FALSE;
  U8 revision = 0;
  U16 codeRevision = 0;
  if (!LeRead8(rom, length, pciOffset + revisionField, &revision) ||
      !LeRead16(rom, length, pciOffset + codeRevisionField, &codeRevision)) {
    return FALSE;
  }
  const U32 structSize = revision <= ZPI2_PCI_STRUCT_MAX_SHORT_REVISION ? ZPI2_PCI_STRUCT_SIZE_REV2
                                                                        : ZPI2_PCI_STRUCT_SIZE_REV3;
  U8 high = 0;
  U8 low = 0;
  if (!LeRead8(rom, length, pciOffset + structSize, &high) ||
      !LeRead8(rom, length, pciOffset + structSize + 1, &low)) {
    return FALSE;
  }
  *version = (static_cast<U32>(codeRevision) << 16) | (static_cast<U32>(high) << 8) | low;
  return TRUE;
}
