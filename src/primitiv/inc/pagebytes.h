// SPDX-License-Identifier: Apache-2.0
// Bounds of a configuration page held in a buffer: the length the page's own header gives, the
// bytes that both the buffer and that length cover, and whether a run of entries (phys and the
// like) lies inside them. Operations check a page with these before they read a field of it, and
// before they write it back (a page write sends as many bytes as the page's own header says).
#pragma once

#include "lebytes.h"
#include "types.h"
#include "zpi2_cnfg.h"

// The page's length in bytes by its own header (extended pages give it at 4, standard ones at 1,
// in words); 0 when the buffer cannot hold the header.
static inline U32 PageOwnLength(const U8* page, U32 bufferSize) {
  U8 type = 0;
  if (!LeRead8(page, bufferSize, 3, &type)) return 0;
  if ((type & 0x0F) == ZPI2_CONFIG_PAGETYPE_EXTENDED) {
    U16 words = 0;
    return LeRead16(page, bufferSize, 4, &words) ? static_cast<U32>(words) * 4 : 0;
  }
  return static_cast<U32>(page[1]) * 4;
}

// Bytes of the page that its buffer holds and its own header claims.
static inline U32 PageBytesHeld(const U8* page, U32 bufferSize) {
  const U32 own = PageOwnLength(page, bufferSize);
  return own < bufferSize ? own : bufferSize;
}

// TRUE when the page as its own header measures it lies wholly inside the buffer, so that writing
// it back sends no byte from beyond the buffer.
static inline BOOLEAN PageFitsBuffer(const U8* page, U32 bufferSize) {
  const U32 own = PageOwnLength(page, bufferSize);
  return own != 0 && own <= bufferSize ? TRUE : FALSE;
}

// TRUE when count entries of entrySize bytes, the first at firstEntry, lie inside the bytes held.
static inline BOOLEAN PageHoldsEntries(const U8* page, U32 bufferSize, U32 firstEntry,
                                       U32 entrySize, U32 count) {
  return LeInside(PageBytesHeld(page, bufferSize), firstEntry, entrySize * count);
}
