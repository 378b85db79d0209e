// SPDX-License-Identifier: Apache-2.0
// Configuration page access: one configuration request (PerformConfigAction) with the mapping of
// the controller's rejections to library results, and the two-step page read and write (header
// first, then the page) behind KivLib2ConfigGetPage/SetPage and the library's own shortcuts.
#include "KivLib2Int.h"

// StartIoctlRequest takes this value through request.LastWord. It is the same for the header
// request and for the page transfers, because PerformConfigAction sets it before it looks at the
// action.
#define CONFIG_REQUEST_LAST_WORD (28)

// Controller rejections of a configuration request, in the order they are tested; any other
// non-zero status is a plain failure.
static const struct {
  // Compared after ZPI2_IOCSTATUS_MASK has been applied, so the constants here must be the masked
  // values.
  U16 iocStatus;
  VANTIX_STATUS result;
} kConfigStatusMap[] = {
    {ZPI2_IOCSTATUS_CONFIG_INVALID_ACTION, VANTIX_STATUS_CONFIG_INVALID_ACTION},
    {ZPI2_IOCSTATUS_CONFIG_INVALID_TYPE, VANTIX_STATUS_CONFIG_INVALID_TYPE},
    {ZPI2_IOCSTATUS_CONFIG_INVALID_PAGE, VANTIX_STATUS_CONFIG_INVALID_PAGE},
    {ZPI2_IOCSTATUS_INVALID_FUNCTION, VANTIX_STATUS_CONFIG_INVALID_PAGE},
};

// Call it only with a non-zero status: success has no row and would come back as
// VANTIX_STATUS_FAILED. An invalid page and an invalid function share one result, so a caller
// cannot tell the two apart.
static VANTIX_STATUS MapConfigStatus(U16 iocStatus) {
  for (const auto& row : kConfigStatusMap) {
    if (row.iocStatus == iocStatus) return row.result;
  }
  return VANTIX_STATUS_FAILED;
}

// Library action -> controller action, for reads and for writes (0xFF: refused).
#define CONFIG_ACTION_REFUSED (0xFF)
// One row per library action. The header action has no write form, so a write that asks for it is
// refused instead of being sent as a header request.
static const struct {
  KIVLIB2_CONFIG_ACTION action;
  U8 onRead;
  U8 onWrite;
} kConfigActionMap[] = {
    {KivLib2ConfigActionHeader, ZPI2_CONFIG_ACTION_PAGE_HEADER, CONFIG_ACTION_REFUSED},
    {KivLib2ConfigActionCurrent, ZPI2_CONFIG_ACTION_PAGE_READ_CURRENT,
     ZPI2_CONFIG_ACTION_PAGE_WRITE_CURRENT},
    {KivLib2ConfigActionDefault, ZPI2_CONFIG_ACTION_PAGE_READ_DEFAULT,
     ZPI2_CONFIG_ACTION_PAGE_DEFAULT},
    {KivLib2ConfigActionNVRAM, ZPI2_CONFIG_ACTION_PAGE_READ_NVRAM,
     ZPI2_CONFIG_ACTION_PAGE_WRITE_NVRAM},
};

// An action without a row gives the same 0xFF as a refused one, so callers need a single test
// before they send anything.
static U8 TranslateAction(KIVLIB2_CONFIG_ACTION action, BOOLEAN forWrite) {
  for (const auto& row : kConfigActionMap) {
    if (row.action == action) return forWrite ? row.onWrite : row.onRead;
  }
  return CONFIG_ACTION_REFUSED;
}

// Decides the direction of the data transfer. Whatever is not listed here counts as a write,
// ZPI2_CONFIG_ACTION_PAGE_DEFAULT included, so a new read action must be added here as well as to
// kConfigActionMap.
static BOOLEAN ActionReadsData(U8 action) {
  return action == ZPI2_CONFIG_ACTION_PAGE_READ_CURRENT ||
         action == ZPI2_CONFIG_ACTION_PAGE_READ_DEFAULT ||
         action == ZPI2_CONFIG_ACTION_PAGE_READ_NVRAM;
}

// header and extPageLength go both ways: their values are sent in the request and are replaced by
// the controller's reply on success. On any failure they keep what the caller put in. This lets
// the header request fill them and the page request that follows send them back unchanged.
VANTIX_STATUS PerformConfigAction(LIBRARY_EXTENSION* state, KIVLIB2_HANDLE* handle, U8 action,
                                  ZPI2_CONFIG_PAGE_HEADER* header, U32 pageAddress, U8 extPageType,
                                  U16* extPageLength, VOID* buffer, U32 length) {
  // buffer is not tested, since the header request passes null for it.
  if (header == nullptr || extPageLength == nullptr || handle == nullptr)
    return VANTIX_STATUS_ILLEGAL_REQUEST;
  ZPI2_CONFIG_REQUEST message = {};
  message.Action = action;
  message.Function = ZPI2_FUNCTION_CONFIG;
  message.ExtPageLength = *extPageLength;
  message.ExtPageType = extPageType;
  message.Header = *header;
  message.PageAddress = pageAddress;
  ZPI2_CONFIG_REPLY reply = {};

  IOCTL_REQUEST request = MakeIoctlRequest(*handle, &message, ZPI2_CONFIG_REQUEST_LENGTH, &reply,
                                           ZPI2_CONFIG_REPLY_LENGTH, 0);
  request.LastWord = CONFIG_REQUEST_LAST_WORD;
  // The header request moves no data.
  if (action != ZPI2_CONFIG_ACTION_PAGE_HEADER) {
    // The flag is TRUE when data goes to the controller and FALSE when it comes back. The page is
    // moved straight to or from buffer, which must hold length bytes until StartIoctlRequest
    // returns.
    SetIoctlRequestData(&request, ActionReadsData(action) ? FALSE : TRUE, buffer, length);
  }
  // Two layers can fail. A status from here means the request itself did not go through, and the
  // reply is then not looked at; the controller's own verdict is in reply.IOCStatus.
  VANTIX_STATUS status = StartIoctlRequest(state, &request);
  if (status != VANTIX_STATUS_SUCCESS) return status;

  // Bits outside the mask are dropped first, otherwise a status carrying one of them would match
  // neither success nor a row of kConfigStatusMap.
  U16 iocStatus = static_cast<U16>(reply.IOCStatus & ZPI2_IOCSTATUS_MASK);
  if (iocStatus != ZPI2_IOCSTATUS_SUCCESS) return MapConfigStatus(iocStatus);
  *header = reply.Header;
  *extPageLength = reply.ExtPageLength;
  return VANTIX_STATUS_SUCCESS;
}

// The header request that starts every page read and write; gives the page size in bytes.
static VANTIX_STATUS ReadPageHeader(LIBRARY_EXTENSION* state, KIVLIB2_HANDLE* handle,
                                    U32 pageAddress, U8 pageType, U8 pageNumber, U8 extPageType,
                                    ZPI2_CONFIG_PAGE_HEADER* header, U16* extPageLength,
                                    U32* pageSize) {
  *header = ZPI2_CONFIG_PAGE_HEADER{0, 0, pageNumber, pageType};
  *extPageLength = 0;
  // Only the page's type, number and address matter at this point. The lengths go out as zero and
  // come back filled in by the controller.
  VANTIX_STATUS status = PerformConfigAction(state, handle, ZPI2_CONFIG_ACTION_PAGE_HEADER, header,
                                             pageAddress, extPageType, extPageLength, nullptr, 0);
  // Lengths are counted in 4-byte words: a PageLength of 5 gives a pageSize of 20 bytes. Extended
  // pages carry their length in the 16-bit ExtPageLength instead, at most 65535 * 4 = 262140
  // bytes, hence the widening to U32 before the multiplication.
  if (status != VANTIX_STATUS_SUCCESS) return status;
  *pageSize = (pageType == ZPI2_CONFIG_PAGETYPE_EXTENDED)
                  ? static_cast<U32>(*extPageLength) * 4
                  : static_cast<U32>(header->PageLength) * 4;
  return VANTIX_STATUS_SUCCESS;
}

// An extended page is told apart by its extended type, so a type of 0 names no page. For other
// page types extPageType is not checked.
static BOOLEAN ExtendedWithoutType(U8 pageType, U8 extPageType) {
  return pageType == ZPI2_CONFIG_PAGETYPE_EXTENDED && extPageType == 0;
}

// On entry *length is the room in buffer, on success it is the full size of the page. A result
// larger than the room passed in therefore tells the caller that the copy was cut short, although
// the status is still success.
VANTIX_STATUS ReadConfigPage(LIBRARY_EXTENSION* state, KIVLIB2_HANDLE* handle, U32 pageAddress,
                             U8 pageType, U8 pageNumber, U8 extPageType,
                             KIVLIB2_CONFIG_ACTION action, VOID* buffer, U32* length) {
  if (length == nullptr || ExtendedWithoutType(pageType, extPageType))
    return VANTIX_STATUS_ILLEGAL_REQUEST;
  ZPI2_CONFIG_PAGE_HEADER header;
  U16 extPageLength = 0;
  U32 pageSize = 0;
  VANTIX_STATUS status = ReadPageHeader(state, handle, pageAddress, pageType, pageNumber,
                                        extPageType, &header, &extPageLength, &pageSize);
  if (status != VANTIX_STATUS_SUCCESS) return status;

  // A size query: with no buffer or no room the caller learns the page size from *length. The
  // status is VANTIX_STATUS_INSUFFICIENT_BUFFER even so, except for the header action, which asks
  // for nothing more than the size.
  if (buffer == nullptr || *length == 0) {
    *length = pageSize;
    return (action == KivLib2ConfigActionHeader) ? VANTIX_STATUS_SUCCESS
                                                 : VANTIX_STATUS_INSUFFICIENT_BUFFER;
  }
  // With a buffer given, the header action still reports the size alone and leaves the buffer
  // untouched.
  if (action == KivLib2ConfigActionHeader) {
    *length = pageSize;
    return VANTIX_STATUS_SUCCESS;
  }
  // The controller transfers the whole page, which may be larger than the caller's buffer, so it
  // goes into a block of pageSize bytes first.
  U8* page = static_cast<U8*>(Portable_KivLib2Alloc(state, 1, pageSize));
  if (page == nullptr) return VANTIX_STATUS_NO_MEMORY;
  // The header action has already returned, so a refusal here means an action missing from the
  // table. It sets status instead of returning, so that the block is still freed below.
  U8 controllerAction = TranslateAction(action, FALSE);
  if (controllerAction == CONFIG_ACTION_REFUSED) {
    status = VANTIX_STATUS_ILLEGAL_REQUEST;
  } else {
    status = PerformConfigAction(state, handle, controllerAction, &header, pageAddress, extPageType,
                                 &extPageLength, page, pageSize);
  }
  if (status == VANTIX_STATUS_SUCCESS) {
    // With a 40-byte page and *length at 16, 16 bytes are copied and *length becomes 40. With
    // *length at 64, 40 bytes are copied and the rest of the buffer is left alone.
    memcpy(buffer, page, (pageSize < *length) ? pageSize : *length);
    *length = pageSize;
  }
  // Reached on success and on failure alike; a return added after the allocation must free the
  // block too.
  Portable_KivLib2Free(state, page);
  return status;
}

// The header is read first because the write request has to carry the page's own header and
// extended length. The data goes out directly from the caller's buffer, *length bytes of it, and
// *length is not changed.
VANTIX_STATUS WriteConfigPage(LIBRARY_EXTENSION* state, KIVLIB2_HANDLE* handle, U32 pageAddress,
                              U8 pageType, U8 pageNumber, U8 extPageType,
                              KIVLIB2_CONFIG_ACTION action, VOID* buffer, U32* length) {
  if (length == nullptr || ExtendedWithoutType(pageType, extPageType))
    return VANTIX_STATUS_ILLEGAL_REQUEST;
  ZPI2_CONFIG_PAGE_HEADER header;
  U16 extPageLength = 0;
  U32 pageSize = 0;
  VANTIX_STATUS status = ReadPageHeader(state, handle, pageAddress, pageType, pageNumber,
                                        extPageType, &header, &extPageLength, &pageSize);
  if (status != VANTIX_STATUS_SUCCESS) return status;
  // Translated after the header request, so an unusable action on a page the controller rejects
  // reports the controller's error.
  U8 controllerAction = TranslateAction(action, TRUE);
  // No data to move is refused as well: the controller would otherwise read from a null buffer.
  if (controllerAction == CONFIG_ACTION_REFUSED || (buffer == nullptr && *length != 0)) {
    return VANTIX_STATUS_ILLEGAL_REQUEST;
  }
  return PerformConfigAction(state, handle, controllerAction, &header, pageAddress, extPageType,
                             &extPageLength, buffer, *length);
}

// Works on the library-wide state, so KivLib2Init must have run. The buffer and length rules are
// those of ReadConfigPage.
VANTIX_STATUS KivLib2ConfigGetPage(KIVLIB2_HANDLE* handle, U32 pageAddress, U8 pageType,
                                   U8 pageNumber, U8 extPageType, KIVLIB2_CONFIG_ACTION action,
                                   VOID* buffer, U32* length) {
  return ReadConfigPage(gPtrLibraryExtension, handle, pageAddress, pageType, pageNumber,
                        extPageType, action, buffer, length);
}

// Same state as the read; length is an input here and is left as passed.
VANTIX_STATUS KivLib2ConfigSetPage(KIVLIB2_HANDLE* handle, U32 pageAddress, U8 pageType,
                                   U8 pageNumber, U8 extPageType, KIVLIB2_CONFIG_ACTION action,
                                   VOID* buffer, U32* length) {
  return WriteConfigPage(gPtrLibraryExtension, handle, pageAddress, pageType, pageNumber,
                         extPageType, action, buffer, length);
}

// The fixed arguments are page address 0, page number 1 and no extended type. A null buffer makes
// it a size query, as in ReadConfigPage.
VANTIX_STATUS KivLib2ConfigGetIoUnitPage1(KIVLIB2_HANDLE* handle, VOID* buffer, U32* length,
                                          KIVLIB2_CONFIG_ACTION action) {
  return ReadConfigPage(gPtrLibraryExtension, handle, 0, ZPI2_CONFIG_PAGETYPE_IO_UNIT, 1, 0, action,
                        buffer, length);
}

VANTIX_STATUS KivLib2ConfigGetIoUnitPage7(KIVLIB2_HANDLE* handle, VOID* buffer, U32* length,
                                          KIVLIB2_CONFIG_ACTION action) {
  return ReadConfigPage(gPtrLibraryExtension, handle, 0, ZPI2_CONFIG_PAGETYPE_IO_UNIT, 7, 0, action,
                        buffer, length);
}

VANTIX_STATUS KivLib2ConfigGetManufacturingPage0(KIVLIB2_HANDLE* handle, VOID* buffer, U32* length,
                                                 KIVLIB2_CONFIG_ACTION action) {
  return ReadConfigPage(gPtrLibraryExtension, handle, 0, ZPI2_CONFIG_PAGETYPE_MANUFACTURING, 0, 0,
                        action, buffer, length);
}
