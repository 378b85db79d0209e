// Bounds of a configuration page held in a buffer: the bytes that both the buffer and the page's
// own header length cover, and whether a run of entries (phys and the like) lies inside them.
// Operations check a page with these before they read a field of it or write it back.
#pragma once

#include "lebytes.h"
#include "types.h"
#include "zpi2_cnfg.h"

// Bytes of the page that its buffer holds and its own header claims (extended pages give their
// length at 4, standard ones at 1, in words); 0 when the buffer cannot hold the header itself.
static inline U32 PageBytesHeld(const U8* page, U32 bufferSize) {
  U8 type = 0;
  if (!LeRead8(page, bufferSize, 3, &type)) return 0;
  U32 claimed = 0;
  if ((type & 0x0F) == ZPI2_CONFIG_PAGETYPE_EXTENDED) {
    U16 words = 0;
    if (!LeRead16(page, bufferSize, 4, &words)) return 0;
    claimed = static_cast<U32>(words) * 4;
  } else {
    claimed = static_cast<U32>(page[1]) * 4;
  }
  return claimed < bufferSize ? claimed : bufferSize;
}

// TRUE when count entries of entrySize bytes, the first at firstEntry, lie inside the bytes held.
static inline BOOLEAN PageHoldsEntries(const U8* page, U32 bufferSize, U32 firstEntry, U32 entrySize, U32 count) {
  return LeInside(PageBytesHeld(page, bufferSize), firstEntry, entrySize * count);
}
