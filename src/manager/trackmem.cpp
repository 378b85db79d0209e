// SPDX-License-Identifier: Apache-2.0
// Tracked memory of the run: command nodes, adapter entries and file contents are taken here and
// all released together at the end of the run, so no operation has to free them.
#include "manager.h"
#include "mgrstate.h"
#include "palmemio.h"

VOID* TrackMem(U32 size) {
  VOID* buffer = MemAlloc(size);
  if (buffer == nullptr) return nullptr;
  MEM_TRACKER* tracker = static_cast<MEM_TRACKER*>(MemAlloc(sizeof(MEM_TRACKER)));
  if (tracker == nullptr) {
    MemFree(buffer);
    return nullptr;
  }
  tracker->buffer = buffer;
  tracker->next = nullptr;
  if (gManager.memTail != nullptr) {
    gManager.memTail->next = tracker;
  } else {
    gManager.memList = tracker;
  }
  gManager.memTail = tracker;
  return buffer;
}

VOID* RequestBuffer(U32 size) {
  return TrackMem(size);
}

VOID CleanMemory(VOID) {
  MEM_TRACKER* tracker = gManager.memList;
  while (tracker != nullptr) {
    MEM_TRACKER* const next = tracker->next;
    MemFree(tracker->buffer);
    MemFree(tracker);
    tracker = next;
  }
  gManager.memList = nullptr;
  gManager.memTail = nullptr;
}
