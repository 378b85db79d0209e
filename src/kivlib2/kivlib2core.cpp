// SPDX-License-Identifier: Apache-2.0
// Library core: the library-wide state, initialisation and version report, the library's memory
// functions, the adapter list with its handles, and the adapter information with its refresh
// path (driver record, IO unit page 7) and the boot-services version read from flash.
#include <cstdio>
#include <cstdlib>

#include "KivLib2Int.h"
#include "biosver.h"
#include "piecereader.h"
#include "kivlib2_testing.h"
#include "zpi2rom.h"

LIBRARY_EXTENSION* gPtrLibraryExtension = nullptr;

static U32 gAllocationCount = 0;

VOID* Portable_KivLib2Alloc(LIBRARY_EXTENSION* state, U32 zeroFill, U32 size) {
  (void)state;
  // A zero-sized request still yields a distinct block, so that null always means "no memory".
  VOID* block = malloc((size != 0) ? size : 1);
  if (block != nullptr) {
    gAllocationCount++;
    if (zeroFill != 0) memset(block, 0, (size != 0) ? size : 1);
  }
  return block;
}

VOID Portable_KivLib2Free(LIBRARY_EXTENSION* state, VOID* block) {
  (void)state;
  if (block != nullptr) free(block);
}

U32 KivLib2AllocationCount(VOID) {
  return gAllocationCount;
}

static VOID ReleaseEntries(LIBRARY_EXTENSION* state) {
  ADAPTER_LIST_ENTRY* entry = state->AdapterList;
  while (entry != nullptr) {
    ADAPTER_LIST_ENTRY* next = entry->Next;
    Portable_KivLib2Free(state, entry);
    entry = next;
  }
  state->AdapterList = nullptr;
  state->AdapterCount = 0;
}

VOID KivLib2ResetState(VOID) {
  KivLib2UnlockHost();
  if (gPtrLibraryExtension == nullptr) return;
  ReleaseEntries(gPtrLibraryExtension);
  Portable_KivLib2Free(gPtrLibraryExtension, gPtrLibraryExtension);
  gPtrLibraryExtension = nullptr;
}

VANTIX_STATUS InitializeLibrary(LIBRARY_EXTENSION** state) {
  if (*state != nullptr) {
    // The old list cannot be reached once its block is gone, so it goes with it.
    ReleaseEntries(*state);
    Portable_KivLib2Free(*state, *state);
    *state = nullptr;
  }
  LIBRARY_EXTENSION* fresh =
      static_cast<LIBRARY_EXTENSION*>(Portable_KivLib2Alloc(nullptr, 1, sizeof(LIBRARY_EXTENSION)));
  if (fresh == nullptr) return VANTIX_STATUS_NO_MEMORY;
  fresh->NextHandleNumber = 1;
  *state = fresh;
  return VANTIX_STATUS_SUCCESS;
}

VANTIX_STATUS KivLib2Init(VOID) {
  return InitializeLibrary(&gPtrLibraryExtension);
}

VANTIX_STATUS KivLib2Facts(KIVLIB2_LIBFACTS_REPLY* facts) {
  if (facts == nullptr) return VANTIX_STATUS_FAILED;
  if (facts->Size >= sizeof(KIVLIB2_LIBFACTS_REPLY)) {
    facts->LibraryVersionMajor = KIVLIB2_LIBRARY_VERSION_MAJOR;
    facts->LibraryVersionMinor = KIVLIB2_LIBRARY_VERSION_MINOR;
    facts->LibraryVersionBuild = KIVLIB2_LIBRARY_VERSION_BUILD;
  }
  return VANTIX_STATUS_SUCCESS;
}

VANTIX_STATUS KivLib2Exit(VOID) {
  return VANTIX_STATUS_SUCCESS;
}

VANTIX_STATUS KivLib2Debug_CheckMemoryLeaks(VOID) {
  return VANTIX_STATUS_SUCCESS;
}

// ---- Adapter list ----
VANTIX_STATUS KivLib2DeviceListAddAdapterEntry(LIBRARY_EXTENSION* state,
                                               ADAPTER_LIST_ENTRY** entry) {
  ADAPTER_LIST_ENTRY* fresh =
      static_cast<ADAPTER_LIST_ENTRY*>(Portable_KivLib2Alloc(state, 1, sizeof(ADAPTER_LIST_ENTRY)));
  if (fresh == nullptr) return VANTIX_STATUS_NO_MEMORY;
  ADAPTER_LIST_ENTRY** tail = &state->AdapterList;
  while (*tail != nullptr) tail = &(*tail)->Next;
  *tail = fresh;
  state->AdapterCount++;
  *entry = fresh;
  return VANTIX_STATUS_SUCCESS;
}

VANTIX_STATUS KivLib2CreateEntryHeaderWithLun1(LIBRARY_EXTENSION* state, ADAPTER_LIST_ENTRY* entry,
                                               U32 typeAndFlags, U32 adapterNumber, U32 word1,
                                               U32 word2, U8 byte1) {
  KIVLIB2_HANDLE handle =
      (typeAndFlags & KIVLIB2_HANDLE_TYPE_MASK) | (state->NextHandleNumber & 0x00FFFFFFu);
  state->NextHandleNumber++;
  entry->Handle = handle;
  entry->HandleCopy = handle;
  entry->EntryFlags = (typeAndFlags | 0x00000001u) & ~0x00000100u;
  entry->AdapterNumber = adapterNumber;
  entry->HeaderWord1 = word1;
  entry->HeaderWord2 = word2;
  entry->HeaderByte = byte1;
  return VANTIX_STATUS_SUCCESS;
}

VANTIX_STATUS KivLib2RemoveAdapterEntry(LIBRARY_EXTENSION* state, KIVLIB2_HANDLE handle) {
  for (ADAPTER_LIST_ENTRY** link = &state->AdapterList; *link != nullptr; link = &(*link)->Next) {
    if ((*link)->Handle == handle) {
      ADAPTER_LIST_ENTRY* gone = *link;
      *link = gone->Next;
      Portable_KivLib2Free(state, gone);
      state->AdapterCount--;
      return VANTIX_STATUS_SUCCESS;
    }
  }
  return VANTIX_STATUS_ADAPTER_NOT_FOUND;
}

// ---- Boot-services version ----
// The version word of an image in PCI expansion ROM form: 0 when it has no ROM signature or its
// first image is not x86 code. FALSE when a field that decides it lies past the image's end (the
// image was cut short, and no version can be told from it) or could not be read.
static BOOLEAN ReadBiosVersion(BYTE_SOURCE& image, U32* version) {
  const U32 structOffsetField = offsetof(ZPI2_PCI_ROM_HEADER, PciStructOffset);
  const U32 codeTypeField = offsetof(ZPI2_PCI_DATA_STRUCT, CodeType);
  *version = 0;
  BYTE_CURSOR cursor(image, 0);
  const U16 signature = cursor.Read16();
  if (!cursor.Ok()) return FALSE;
  if (signature != ZPI2_PCI_ROM_HDR_SIGNATURE) return TRUE;
  cursor.Seek(structOffsetField);
  const U16 structOffset = cursor.Read16();
  cursor.Seek(static_cast<U32>(structOffset) + codeTypeField);
  const U8 codeType = cursor.Read8();
  if (!cursor.Ok()) return FALSE;
  if (codeType != ZPI2_PCI_STRUCT_CD_TYPE_X86) return TRUE;
  return ReadX86Version(image, 0, image.Size(), structOffset, version);
}

U32 ExtractBiosVersion(const U8* image, U32 imageLength) {
  MEMORY_BYTES bytes(image, imageLength);
  U32 version = 0;
  return ReadBiosVersion(bytes, &version) ? version : 0;
}

// One upload of the boot-services region: a failure of the transport or of the controller.
static BOOLEAN UploadBiosPiece(LIBRARY_EXTENSION* state, KIVLIB2_HANDLE* handle, U8* buffer,
                               U32 length, U32 offset, ZPI2_FW_UPLOAD_REPLY* reply) {
  U32 replyLength = sizeof(*reply);
  KIVLIB2_IOC_STATUS ioc = {};
  VANTIX_STATUS status =
      DoFirmwareUpload(state, handle, buffer, length, offset, ZPI2_FW_UPLOAD_ITYPE_BIOS_FLASH,
                       reply, &replyLength, &ioc);
  BOOLEAN rejected = (ioc.Flags & KIVLIB2_IS_FLAGS_VI_IOC_STATUS_VALID) != 0 && ioc.IocStatus != 0;
  return status == VANTIX_STATUS_SUCCESS && !rejected && replyLength == sizeof(*reply);
}

// The region's pieces as the version read asks for them.
struct BIOS_UPLOAD {
  LIBRARY_EXTENSION* state;
  KIVLIB2_HANDLE* handle;
};

static BOOLEAN FetchBiosPiece(VOID* context, U32 offset, U32 length, U8* out) {
  const BIOS_UPLOAD* upload = static_cast<const BIOS_UPLOAD*>(context);
  ZPI2_FW_UPLOAD_REPLY reply = {};
  return UploadBiosPiece(upload->state, upload->handle, out, length, offset, &reply);
}

VANTIX_STATUS GetFlashBiosVersion(LIBRARY_EXTENSION* state, KIVLIB2_HANDLE* handle, U32* version) {
  if (handle == nullptr || version == nullptr) return VANTIX_STATUS_FAILED;
  ZPI2_FW_UPLOAD_REPLY reply = {};
  if (!UploadBiosPiece(state, handle, nullptr, 0, 0, &reply) || reply.ActualImageSize == 0) {
    return VANTIX_STATUS_FAILED;
  }
  // Only the pieces holding the ROM header and the first PCI data structure are uploaded. A
  // region too short for the fields the version is read from (a size query answering fewer bytes
  // than the image holds), or a piece the controller refuses, gives no version: the one known
  // before is kept.
  BIOS_UPLOAD upload = {state, handle};
  PIECE_READER image(reply.ActualImageSize, FetchBiosPiece, &upload);
  U32 found = 0;
  const BOOLEAN whole = ReadBiosVersion(image, &found);
  if (!whole || image.FetchFailed()) return VANTIX_STATUS_FAILED;
  *version = found;
  return VANTIX_STATUS_SUCCESS;
}
