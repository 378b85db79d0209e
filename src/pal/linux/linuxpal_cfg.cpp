// SPDX-License-Identifier: Apache-2.0
// Linux configuration page functions: the header, read and write wrappers around the library's
// page calls, folded by the shared status rule (a write opens a protected-write section), and the
// page accessors built on them.
#include <cstring>

#include "KivLib2.h"
#include "palcfg.h"
#include "palguard.h"
#include "palmemio.h"
#include "palstatus.h"

// The last IOC status is fetched right after every library page call, before any other request.
static BOOLEAN FoldPageCall(VANTIX_STATUS libStatus, U16* iocStatus, U32* iocLogInfo,
                            BOOLEAN* noValidItem) {
  // Starts zeroed, so a record the library leaves unfilled reads as "no valid item" in the flag
  // test below and not as stack garbage.
  KIVLIB2_IOC_STATUS record = {};
  KivLib2GetLastError(&record);
  // TRUE when no bit under the mask is set. The header read needs this to decide whether its size
  // can be used; the page read and the page write pass null and skip it.
  if (noValidItem != nullptr)
    *noValidItem = (record.Flags & KIVLIB2_IS_FLAGS_VALID_ITEMS_MASK) == 0;
  return PalFoldStatus(libStatus, &record, iocStatus, iocLogInfo);
}

// Asks the library for the page's size without fetching the page. TRUE alone does not prove that
// pageVer and pageLength were written, so a caller presets both, as ReadSizedPage does with 0.
BOOLEAN ConfigReadHeader(U32 handle, U8 pageType, U8 pageNum, U8* pageVer, U8 extPageType,
                         U32 pageAddress, U16* pageLength, U16* iocStatus, U32* iocLogInfo) {
  (void)pageAddress;  // header reads always go to page address 0
  PalClearIocOutputs(iocStatus, iocLogInfo);
  U32 size = 0;
  // The header action is given no buffer, and the answer comes back through size, in bytes.
  // &handle points at this function's own copy, so the caller's handle cannot change.
  VANTIX_STATUS status = KivLib2ConfigGetPage(&handle, 0, pageType, pageNum, extPageType,
                                              KivLib2ConfigActionHeader, nullptr, &size);
  BOOLEAN noValidItem = FALSE;
  BOOLEAN answer = FoldPageCall(status, iocStatus, iocLogInfo, &noValidItem);
  // A page larger than the 16-bit size output can carry cannot be described: no answer is better
  // than a size that wraps (no page of the catalogue comes near it).
  if (answer && size > 0xFFFFu) return FALSE;
  // With a valid item flagged, both outputs keep the caller's values while the answer stays TRUE.
  // ReadSizedPage then still sees its preset size 0 and gives up.
  if (answer && noValidItem) {
    // The library call yields a size but no version, so 0 is reported. ConfigReadPage ignores the
    // version it is given, so nothing there depends on it.
    if (pageVer != nullptr) *pageVer = 0;
    if (pageLength != nullptr) *pageLength = static_cast<U16>(size);
  }
  return answer;
}

// Controller read action -> library action.
static const struct {
  U8 action;
  KIVLIB2_CONFIG_ACTION libAction;
} kReadActions[] = {
    {ZPI2_CONFIG_ACTION_PAGE_READ_CURRENT, KivLib2ConfigActionCurrent},
    {ZPI2_CONFIG_ACTION_PAGE_READ_DEFAULT, KivLib2ConfigActionDefault},
    {ZPI2_CONFIG_ACTION_PAGE_READ_NVRAM, KivLib2ConfigActionNVRAM},
};

// Controller write action -> library action.
static const struct {
  U8 action;
  KIVLIB2_CONFIG_ACTION libAction;
} kWriteActions[] = {
    {ZPI2_CONFIG_ACTION_PAGE_WRITE_CURRENT, KivLib2ConfigActionCurrent},
    {ZPI2_CONFIG_ACTION_PAGE_WRITE_NVRAM, KivLib2ConfigActionNVRAM},
};

// A template because the two tables have different unnamed row types. Without a match *libAction
// is left untouched, so the caller must test the answer before using it.
template <typename Table>
static BOOLEAN TranslateAction(const Table& table, U8 action, KIVLIB2_CONFIG_ACTION* libAction) {
  for (const auto& row : table) {
    if (row.action == action) {
      *libAction = row.libAction;
      return TRUE;
    }
  }
  return FALSE;
}

// Reads one page into cfgPage, which must have room for pageLength bytes. The length counts bytes
// here, unlike the 4-byte words in a page's own header.
BOOLEAN ConfigReadPage(U32 handle, U8 pageType, U8 pageNum, U8 pageVer, U8 extPageType,
                       U16 pageLength, U8 action, VOID* cfgPage, U32 pageAddress, U16* iocStatus,
                       U32* iocLogInfo) {
  (void)pageVer;
  PalClearIocOutputs(iocStatus, iocLogInfo);
  KIVLIB2_CONFIG_ACTION libAction = KivLib2ConfigActionHeader;
  // An action outside the read table, such as a write action, ends here before any library call.
  // The header action set above is therefore just an initial value and is never sent.
  if (!TranslateAction(kReadActions, action, &libAction)) return FALSE;
  // The library takes the length by pointer, so it gets a 32-bit local; whatever it stores there
  // is not passed back to the caller.
  U32 size = pageLength;
  VANTIX_STATUS status = KivLib2ConfigGetPage(&handle, pageAddress, pageType, pageNum, extPageType,
                                              libAction, cfgPage, &size);
  return FoldPageCall(status, iocStatus, iocLogInfo, nullptr);
}

// Writes one page whose type, number and length are described by the page itself, so the caller
// must leave a correct header at the start of the buffer.
BOOLEAN ConfigWritePage(U32 handle, U8 action, U32 pageAddress, VOID* cfgPage, U16* iocStatus,
                        U32* iocLogInfo) {
  PalClearIocOutputs(iocStatus, iocLogInfo);
  // Asked before the page or the action is looked at; on a refusal nothing is sent to the
  // controller.
  if (!PalBeginChange()) return FALSE;
  KIVLIB2_CONFIG_ACTION libAction = KivLib2ConfigActionHeader;
  if (cfgPage == nullptr || !TranslateAction(kWriteActions, action, &libAction)) return FALSE;
  // Type, number and length come from the page's own header (standard or extended).
  ZPI2_CONFIG_EXTENDED_PAGE_HEADER header;
  const U8* bytes = static_cast<const U8*>(cfgPage);
  // Only the standard header is copied at first, since a standard page need not be as long as an
  // extended header. The extended fields of the local copy are unset until the second copy below.
  // Copying also avoids any demand on the buffer's alignment.
  memcpy(&header, bytes, sizeof(ZPI2_CONFIG_PAGE_HEADER));
  U8 extPageType = 0;
  U32 length = 0;
  if (header.PageType == ZPI2_CONFIG_PAGETYPE_EXTENDED) {
    memcpy(&header, bytes, sizeof(header));
    extPageType = header.ExtPageType;
    // Counted in 4-byte words: 64 gives 256 bytes. The 32-bit result matters, because a word count
    // of 16384 already gives 65536 bytes, too many for 16 bits.
    length = static_cast<U32>(header.ExtPageLength) * 4;
  } else {
    // Byte 1 of a standard header is its length in 4-byte words: 7 gives 28 bytes, and the largest
    // value, 255, gives 1020.
    length = static_cast<U32>(bytes[1]) * 4;
  }
  VANTIX_STATUS status =
      KivLib2ConfigSetPage(&handle, pageAddress, header.PageType, header.PageNumber, extPageType,
                           libAction, cfgPage, &length);
  return FoldPageCall(status, iocStatus, iocLogInfo, nullptr);
}

// ---- Page accessors ----
// The catalogue rows of the accessors: page type, number, extended type, read action, length of
// the fixed-size pages.
typedef struct {
  U8 pageType;
  U8 pageNumber;
  U8 extPageType;
  // A controller action code, not a library one; ConfigReadPage translates it through
  // kReadActions, so it must have a row there.
  U8 readAction;
  // In bytes. Rows with 0 belong to pages of varying size: they go through ReadSizedPage, which
  // takes the size from the header read and does not look at this field.
  U16 length;
} PAGE_ROW;

static const PAGE_ROW kManPage0 = {ZPI2_CONFIG_PAGETYPE_MANUFACTURING, 0, 0,
                                   ZPI2_CONFIG_ACTION_PAGE_READ_NVRAM,
                                   sizeof(ZPI2_CONFIG_PAGE_MAN_0)};
static const PAGE_ROW kManPage1 = {ZPI2_CONFIG_PAGETYPE_MANUFACTURING, 1, 0,
                                   ZPI2_CONFIG_ACTION_PAGE_READ_NVRAM,
                                   sizeof(ZPI2_CONFIG_PAGE_MAN_1)};
static const PAGE_ROW kManPage5 = {ZPI2_CONFIG_PAGETYPE_MANUFACTURING, 5, 0,
                                   ZPI2_CONFIG_ACTION_PAGE_READ_NVRAM, 0};
static const PAGE_ROW kIoUnitPage0 = {ZPI2_CONFIG_PAGETYPE_IO_UNIT, 0, 0,
                                      ZPI2_CONFIG_ACTION_PAGE_READ_CURRENT,
                                      sizeof(ZPI2_CONFIG_PAGE_IO_UNIT_0)};
static const PAGE_ROW kBiosPage3 = {ZPI2_CONFIG_PAGETYPE_BIOS, 3, 0,
                                    ZPI2_CONFIG_ACTION_PAGE_READ_NVRAM,
                                    sizeof(ZPI2_CONFIG_PAGE_BIOS_3)};
static const PAGE_ROW kSasIoUnit0 = {ZPI2_CONFIG_PAGETYPE_EXTENDED, 0,
                                     ZPI2_CONFIG_EXTPAGETYPE_SAS_IO_UNIT,
                                     ZPI2_CONFIG_ACTION_PAGE_READ_CURRENT, 0};
static const PAGE_ROW kSasIoUnit1 = {ZPI2_CONFIG_PAGETYPE_EXTENDED, 1,
                                     ZPI2_CONFIG_EXTPAGETYPE_SAS_IO_UNIT,
                                     ZPI2_CONFIG_ACTION_PAGE_READ_CURRENT, 0};

// Reads without asking for the header first, so the size is the compiled structure's. The
// accessors take a bare pointer, so the compiler cannot check that the caller's buffer is that
// large.
static BOOLEAN ReadFixedPage(const PAGE_ROW& row, U32 handle, VOID* page, U16* status,
                             U32* logInfo) {
  return ConfigReadPage(handle, row.pageType, row.pageNumber, 0, row.extPageType, row.length,
                        row.readAction, page, 0, status, logInfo);
}

// Header read, allocation of the page size, page read. *page receives the buffer (or null) and
// *pageSize its size in bytes (0 without a buffer).
static BOOLEAN ReadSizedPage(const PAGE_ROW& row, U32 handle, VOID** page, U32* pageSize,
                             U16* status, U32* logInfo) {
  *page = nullptr;
  *pageSize = 0;
  U8 version = 0;
  U16 size = 0;
  // Size 0 counts as a failure too: it covers a header read that answered TRUE without writing its
  // outputs, and it keeps MemAlloc from handing out a buffer for an empty page.
  if (!ConfigReadHeader(handle, row.pageType, row.pageNumber, &version, row.extPageType, 0, &size,
                        status, logInfo) ||
      size == 0) {
    return FALSE;
  }
  *page = MemAlloc(size);
  // The status outputs still hold the header read's result here, so FALSE can come with a status
  // that shows no error.
  if (*page == nullptr) return FALSE;
  *pageSize = size;
  // On failure the buffer and its size stay set, and the caller decides: readManPage5 hands them
  // on, ReadSasIoUnitPage frees them.
  return ConfigReadPage(handle, row.pageType, row.pageNumber, version, row.extPageType, size,
                        row.readAction, *page, 0, status, logInfo);
}

// SAS IO unit pages: a failed page read releases the buffer and leaves a null pointer.
static BOOLEAN ReadSasIoUnitPage(const PAGE_ROW& row, U32 handle, VOID** page, U32* pageSize,
                                 U16* status, U32* logInfo) {
  if (ReadSizedPage(row, handle, page, pageSize, status, logInfo)) return TRUE;
  // Still null when the header read or the allocation failed; set when the page read itself
  // failed.
  if (*page != nullptr) MemFree(*page);
  *page = nullptr;
  *pageSize = 0;
  return FALSE;
}

BOOLEAN readManPage0(U32 pciHandle, VOID* manPage0, U16* status, U32* logInfo) {
  return ReadFixedPage(kManPage0, pciHandle, manPage0, status, logInfo);
}

BOOLEAN readManPage1(U32 pciHandle, VOID* manPage1, U16* status, U32* logInfo) {
  return ReadFixedPage(kManPage1, pciHandle, manPage1, status, logInfo);
}

// For callers that do not need the size. The buffer may be set even when the answer is FALSE, so
// test the pointer, not the answer, before releasing it with MemFree.
BOOLEAN readManPage5(U32 pciHandle, ZPI2_CONFIG_PAGE_MAN_5** manPage5, U16* status, U32* logInfo) {
  U32 pageSize = 0;
  return readManPage5(pciHandle, manPage5, &pageSize, status, logInfo);
}

BOOLEAN readManPage5(U32 pciHandle, ZPI2_CONFIG_PAGE_MAN_5** manPage5, U32* pageSize, U16* status,
                     U32* logInfo) {
  // The buffer, once allocated, stays with the caller whatever the page read answered.
  VOID* page = nullptr;
  BOOLEAN answer = ReadSizedPage(kManPage5, pciHandle, &page, pageSize, status, logInfo);
  *manPage5 = static_cast<ZPI2_CONFIG_PAGE_MAN_5*>(page);
  return answer;
}

BOOLEAN readIoUnitPage0(U32 pciHandle, VOID* IoUnitPage0, U16* status, U32* logInfo) {
  return ReadFixedPage(kIoUnitPage0, pciHandle, IoUnitPage0, status, logInfo);
}

BOOLEAN readBiosPage3(U32 pciHandle, VOID* biosPage3, U16* status, U32* logInfo) {
  return ReadFixedPage(kBiosPage3, pciHandle, biosPage3, status, logInfo);
}

// On TRUE the caller owns the buffer and releases it with MemFree; on FALSE the pointer is null
// and there is nothing to release.
BOOLEAN readSasIoUnit0(U32 pciHandle, ZPI2_CONFIG_PAGE_SASIOUNIT_0** sasIoUnit0, U16* status,
                       U32* logInfo) {
  U32 pageSize = 0;
  return readSasIoUnit0(pciHandle, sasIoUnit0, &pageSize, status, logInfo);
}

BOOLEAN readSasIoUnit0(U32 pciHandle, ZPI2_CONFIG_PAGE_SASIOUNIT_0** sasIoUnit0, U32* pageSize,
                       U16* status, U32* logInfo) {
  VOID* page = nullptr;
  BOOLEAN answer = ReadSasIoUnitPage(kSasIoUnit0, pciHandle, &page, pageSize, status, logInfo);
  *sasIoUnit0 = static_cast<ZPI2_CONFIG_PAGE_SASIOUNIT_0*>(page);
  return answer;
}

BOOLEAN readSasIoUnit1(U32 pciHandle, ZPI2_CONFIG_PAGE_SASIOUNIT_1** sasIoUnit1, U16* status,
                       U32* logInfo) {
  U32 pageSize = 0;
  return readSasIoUnit1(pciHandle, sasIoUnit1, &pageSize, status, logInfo);
}

// pageSize must not be null, as it is written on every path: the buffer's bytes on TRUE, 0 on
// FALSE.
BOOLEAN readSasIoUnit1(U32 pciHandle, ZPI2_CONFIG_PAGE_SASIOUNIT_1** sasIoUnit1, U32* pageSize,
                       U16* status, U32* logInfo) {
  VOID* page = nullptr;
  BOOLEAN answer = ReadSasIoUnitPage(kSasIoUnit1, pciHandle, &page, pageSize, status, logInfo);
  *sasIoUnit1 = static_cast<ZPI2_CONFIG_PAGE_SASIOUNIT_1*>(page);
  return answer;
}

// Writes the NVRAM copy, the same one readManPage0 reads, so a page can be read, changed and
// written back with its header intact.
BOOLEAN writeManPage0(U32 pciHandle, VOID* manPage0, U16* status, U32* logInfo) {
  return ConfigWritePage(pciHandle, ZPI2_CONFIG_ACTION_PAGE_WRITE_NVRAM, 0, manPage0, status,
                         logInfo);
}

BOOLEAN writeManPage1(U32 pciHandle, VOID* manPage1, U16* status, U32* logInfo) {
  return ConfigWritePage(pciHandle, ZPI2_CONFIG_ACTION_PAGE_WRITE_NVRAM, 0, manPage1, status,
                         logInfo);
}

// Takes no size: the length sent comes from the page header, not from the pageSize that
// readManPage5 reported.
BOOLEAN writeManPage5(U32 pciHandle, VOID* manPage5, U16* status, U32* logInfo) {
  return ConfigWritePage(pciHandle, ZPI2_CONFIG_ACTION_PAGE_WRITE_NVRAM, 0, manPage5, status,
                         logInfo);
}

BOOLEAN writeBiosPage3(U32 pciHandle, VOID* biosPage3, U16* status, U32* logInfo) {
  return ConfigWritePage(pciHandle, ZPI2_CONFIG_ACTION_PAGE_WRITE_NVRAM, 0, biosPage3, status,
                         logInfo);
}
