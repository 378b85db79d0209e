// SPDX-License-Identifier: Apache-2.0
// The version word of an x86 boot-services image, read from the bytes of its ROM image: one
// decoder for the library's adapter facts and for the tool's boot-services image code.
#pragma once

#include <cstddef>

#include "bytecursor.h"
#include "lebytes.h"
#include "types.h"
#include "zpi2rom.h"

// The ROM image begins at romOffset of image, length bytes of it are readable and pciOffset is its
// PciStructOffset. The word is CodeRevision << 16, then the two bytes that follow the PCI data
// structure (24 bytes long up to Revision 2, 28 after), the first of them the higher. FALSE, and
// *version untouched, when any of these bytes lies outside the length or cannot be read.
static inline BOOLEAN ReadX86Version(BYTE_SOURCE& image, U32 romOffset, U32 length, U32 pciOffset,
                                     U32* version) {
  const U32 revisionField = offsetof(ZPI2_PCI_DATA_STRUCT, Revision);
  const U32 codeRevisionField = offsetof(ZPI2_PCI_DATA_STRUCT, CodeRevision);
  if (pciOffset > length || length - pciOffset < ZPI2_PCI_STRUCT_SIZE_REV2 + 2) return FALSE;
  if (!LeInside(image.Size(), romOffset, length)) return FALSE;
  const U32 pci = romOffset + pciOffset;  // cannot wrap: inside the image's length
  BYTE_CURSOR cursor(image, pci + revisionField);
  const U8 revision = cursor.Read8();
  cursor.Seek(pci + codeRevisionField);
  const U16 codeRevision = cursor.Read16();
  const U32 structSize = revision <= ZPI2_PCI_STRUCT_MAX_SHORT_REVISION ? ZPI2_PCI_STRUCT_SIZE_REV2
                                                                        : ZPI2_PCI_STRUCT_SIZE_REV3;
  // The REV3 size may reach past the image's length: those bytes are not the image's.
  if (length - pciOffset < structSize + 2) return FALSE;
  cursor.Seek(pci + structSize);
  const U8 high = cursor.Read8();
  const U8 low = cursor.Read8();
  if (!cursor.Ok()) return FALSE;
  *version = (static_cast<U32>(codeRevision) << 16) | (static_cast<U32>(high) << 8) | low;
  return TRUE;
}
