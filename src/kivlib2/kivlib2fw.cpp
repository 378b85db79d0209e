// SPDX-License-Identifier: Apache-2.0
// Firmware transfer, facts and tool requests: download and upload in the ZPI2 and ZPI 2.5 forms
// (chosen per adapter by IsZpi25), IOC facts, port facts, the toolbox clean with its flags check
// and SAS IO unit control. Each is one request message through StartIoctlRequest.
#include "KivLib2Int.h"

// Each request follows one path: look the adapter up by handle, check its message version where
// the request depends on one, build a zeroed message on the stack, wrap it with MakeIoctlRequest
// and run it synchronously through StartIoctlRequest. The transfer and facts requests end in
// FinishReply, which trims the reply to the caller's room. Two results come back separately: the
// return value tells whether the request got through, while the IOC status record tells whether
// the controller accepted it. A caller has to look at both. Nothing is kept here between calls;
// the public forms at the end supply the library-wide state.
#define FW_TRANSFER_TIMEOUT (60)
#define TOOLBOX_CLEAN_TIMEOUT (512)
// The only region the library lets a toolbox clean touch.
#define TOOLBOX_CLEAN_ALLOWED_FLAGS ZPI2_TOOLBOX_CLEAN_OTHER_PERSIST_PAGES

// Hands the reply and the status record back: the first min(*replyLength, replySize) bytes, the
// count in *replyLength; on a transport failure only *replyLength = 0.
static VANTIX_STATUS FinishReply(VANTIX_STATUS status, const IOCTL_REQUEST& request,
                                 const VOID* replyData, U32 replySize, VOID* reply,
                                 U32* replyLength, KIVLIB2_IOC_STATUS* ioc) {
  // ioc stays untouched on this path, so a caller must not read its own record after a failed
  // return. A request the controller rejected does not come this way: the transport still reports
  // success and the rejection is in request.IocStatus.
  if (status != VANTIX_STATUS_SUCCESS) {
    *replyLength = 0;
    return status;
  }
  // *replyLength is the caller's room on entry and the copied count on return, so it has to be set
  // again before each call. With room for 100 bytes and a 20-byte reply, 20 are copied and
  // reported; with room for 8, the reply is cut to 8 without an error.
  U32 count = (*replyLength < replySize) ? *replyLength : replySize;
  memcpy(reply, replyData, count);
  *replyLength = count;
  if (ioc != nullptr) *ioc = request.IocStatus;
  return VANTIX_STATUS_SUCCESS;
}

// Lookup and the message interface version check of the firmware and toolbox requests.
static VANTIX_STATUS CheckVersionedAdapter(LIBRARY_EXTENSION* state, KIVLIB2_HANDLE* handle,
                                           ADAPTER_LIST_ENTRY** entry) {
  // This lookup also rejects a null handle, which is why later steps can dereference handle
  // without a test of their own.
  VANTIX_STATUS status = GetAdapterEntry(state, handle, entry);
  if (status != VANTIX_STATUS_SUCCESS) return status;
  // The entry is non-null here because GetAdapterEntry reports success only after it found a
  // match.
  if ((*entry)->IocFacts.MsgVersion < ZPI2_VERSION_02_00) return VANTIX_STATUS_ZPI_VERSION_TOO_OLD;
  return VANTIX_STATUS_SUCCESS;
}

// Data must be present for its length, and the reply pointers must be there to be filled.
static BOOLEAN TransferArgumentsSound(const VOID* buffer, U32 length, const VOID* reply,
                                      const U32* replyLength) {
  // A null buffer with length 0 passes because the transport leaves out the address/size pair of
  // an empty buffer. A zero-length reply still needs both reply pointers, since FinishReply writes
  // through them.
  return reply != nullptr && replyLength != nullptr && (buffer != nullptr || length == 0);
}

// Selects the function code, the data direction and the reply size of a transfer, so the two
// directions can share one code path.
typedef enum { TRANSFER_DOWNLOAD, TRANSFER_UPLOAD } TRANSFER_DIRECTION;

// Builds the download or upload message of the adapter's form into message (36 bytes room) and
// returns its length.
static U32 BuildTransferMessage(BOOLEAN zpi25, TRANSFER_DIRECTION direction, U8 imageType,
                                U32 length, U32 offset, U32 lastSegment,
                                U8 (&message)[sizeof(ZPI2_FW_TRANSFER_REQUEST)]) {
  // Clears the full room, not just the part the chosen form fills, so no stack contents remain
  // behind a shorter message.
  memset(message, 0, sizeof(message));
  BOOLEAN download = direction == TRANSFER_DOWNLOAD;
  // Only the exact value 1 marks the last segment; 0, 2 or any other value sends the flag clear.
  // An upload never carries it.
  U8 msgFlags = (download && lastSegment == 1) ? ZPI2_FW_DOWNLOAD_MSGFLGS_LAST_SEGMENT : 0;
  if (zpi25) {
    ZPI25_FW_TRANSFER_REQUEST m = {};
    m.ImageType = imageType;
    m.Function = download ? ZPI2_FUNCTION_FW_DOWNLOAD : ZPI2_FUNCTION_FW_UPLOAD;
    m.MsgFlags = msgFlags;
    // For a download this equals ImageSize, the length of this one call; an upload sends 0 and
    // gives its length in ImageSize alone.
    m.TotalImageSize = download ? length : 0;
    m.ImageOffset = offset;
    m.ImageSize = length;
    // The array is sized by the ZPI2 form, so this form must not grow beyond
    // sizeof(ZPI2_FW_TRANSFER_REQUEST) or the copy would overrun it.
    memcpy(message, &m, sizeof(m));
    return sizeof(m);
  }
  ZPI2_FW_TRANSFER_REQUEST m = {};
  m.ImageType = imageType;
  m.Function = download ? ZPI2_FUNCTION_FW_DOWNLOAD : ZPI2_FUNCTION_FW_UPLOAD;
  m.MsgFlags = msgFlags;
  m.TotalImageSize = download ? length : 0;
  // Only this form has the field; apart from it, both branches fill the same values and must be
  // changed together.
  m.TceDetailsLength = ZPI2_FW_TCE_DETAILS_LENGTH;
  m.ImageOffset = offset;
  m.ImageSize = length;
  memcpy(message, &m, sizeof(m));
  return sizeof(m);
}

// Steps shared by the four transfer functions once the adapter has passed its checks.
static VANTIX_STATUS SendTransfer(LIBRARY_EXTENSION* state, KIVLIB2_HANDLE* handle, BOOLEAN zpi25,
                                  TRANSFER_DIRECTION direction, VOID* buffer, U32 length,
                                  U32 offset, U8 imageType, U32 lastSegment, VOID* reply,
                                  U32* replyLength, KIVLIB2_IOC_STATUS* status) {
  // Runs after the adapter checks of the callers, so a bad handle is reported ahead of bad
  // arguments. Nothing has been sent at this point.
  if (!TransferArgumentsSound(buffer, length, reply, replyLength))
    return VANTIX_STATUS_ILLEGAL_REQUEST;
  U8 message[sizeof(ZPI2_FW_TRANSFER_REQUEST)];
  U32 messageLength =
      BuildTransferMessage(zpi25, direction, imageType, length, offset, lastSegment, message);
  // One buffer serves both directions and has the size of the upload reply. replySize then limits
  // what the driver may fill and what FinishReply copies, so the download reply must not be the
  // larger of the two.
  U8 replyData[sizeof(ZPI2_FW_UPLOAD_REPLY)] = {};
  U32 replySize = (direction == TRANSFER_DOWNLOAD) ? sizeof(ZPI2_FW_DOWNLOAD_REPLY)
                                                   : sizeof(ZPI2_FW_UPLOAD_REPLY);
  // The request only stores the addresses of message and replyData. Both are locals, which works
  // because StartIoctlRequest returns after the ioctl is finished.
  IOCTL_REQUEST request =
      MakeIoctlRequest(*handle, message, messageLength, replyData, replySize, FW_TRANSFER_TIMEOUT);
  // TRUE makes the buffer data sent to the controller (download); FALSE makes it data received
  // from the controller (upload).
  SetIoctlRequestData(&request, direction == TRANSFER_DOWNLOAD ? TRUE : FALSE, buffer, length);
  VANTIX_STATUS result = StartIoctlRequest(state, &request);
  return FinishReply(result, request, replyData, replySize, reply, replyLength, status);
}

// Sends the ZPI 2.5 form whatever the adapter's IsZpi25 says; a caller that wants the form chosen
// uses DoFirmwareDownload.
VANTIX_STATUS DoZPI25FirmwareDownload(LIBRARY_EXTENSION* state, KIVLIB2_HANDLE* handle,
                                      VOID* buffer, U32 length, U32 offset, U8 imageType,
                                      U32 lastSegment, VOID* reply, U32* replyLength,
                                      KIVLIB2_IOC_STATUS* status) {
  ADAPTER_LIST_ENTRY* entry = nullptr;
  // entry is needed only for the version check here; the message form is fixed by the TRUE passed
  // below.
  VANTIX_STATUS result = CheckVersionedAdapter(state, handle, &entry);
  if (result != VANTIX_STATUS_SUCCESS) return result;
  return SendTransfer(state, handle, TRUE, TRANSFER_DOWNLOAD, buffer, length, offset, imageType,
                      lastSegment, reply, replyLength, status);
}

VANTIX_STATUS DoFirmwareDownload(LIBRARY_EXTENSION* state, KIVLIB2_HANDLE* handle, VOID* buffer,
                                 U32 length, U32 offset, U8 imageType, U32 lastSegment, VOID* reply,
                                 U32* replyLength, KIVLIB2_IOC_STATUS* status) {
  ADAPTER_LIST_ENTRY* entry = nullptr;
  VANTIX_STATUS result = CheckVersionedAdapter(state, handle, &entry);
  if (result != VANTIX_STATUS_SUCCESS) return result;
  // The form follows the adapter. The ZPI 2.5 function repeats the lookup and version check
  // because it can also be called directly.
  if (entry->IsZpi25) {
    return DoZPI25FirmwareDownload(state, handle, buffer, length, offset, imageType, lastSegment,
                                   reply, replyLength, status);
  }
  return SendTransfer(state, handle, FALSE, TRANSFER_DOWNLOAD, buffer, length, offset, imageType,
                      lastSegment, reply, replyLength, status);
}

// Upload counterpart of the forced ZPI 2.5 download: the adapter's IsZpi25 is not consulted.
VANTIX_STATUS DoZPI25FirmwareUpload(LIBRARY_EXTENSION* state, KIVLIB2_HANDLE* handle, VOID* buffer,
                                    U32 length, U32 offset, U8 imageType, VOID* reply,
                                    U32* replyLength, KIVLIB2_IOC_STATUS* status) {
  ADAPTER_LIST_ENTRY* entry = nullptr;
  VANTIX_STATUS result = CheckVersionedAdapter(state, handle, &entry);
  if (result != VANTIX_STATUS_SUCCESS) return result;
  // The 0 stands in for lastSegment, which has no meaning for an upload.
  return SendTransfer(state, handle, TRUE, TRANSFER_UPLOAD, buffer, length, offset, imageType, 0,
                      reply, replyLength, status);
}

VANTIX_STATUS DoFirmwareUpload(LIBRARY_EXTENSION* state, KIVLIB2_HANDLE* handle, VOID* buffer,
                               U32 length, U32 offset, U8 imageType, VOID* reply, U32* replyLength,
                               KIVLIB2_IOC_STATUS* status) {
  ADAPTER_LIST_ENTRY* entry = nullptr;
  VANTIX_STATUS result = CheckVersionedAdapter(state, handle, &entry);
  if (result != VANTIX_STATUS_SUCCESS) return result;
  // Same choice as for a download, so both directions use one message form on a given adapter.
  if (entry->IsZpi25) {
    return DoZPI25FirmwareUpload(state, handle, buffer, length, offset, imageType, reply,
                                 replyLength, status);
  }
  return SendTransfer(state, handle, FALSE, TRANSFER_UPLOAD, buffer, length, offset, imageType, 0,
                      reply, replyLength, status);
}

// IOC facts and port facts: a 12-byte request, no data, the default timeout, no version check.
static VANTIX_STATUS SendFactsRequest(LIBRARY_EXTENSION* state, KIVLIB2_HANDLE* handle, U8 function,
                                      U8 port, U32 replySize, VOID* reply, U32* replyLength,
                                      KIVLIB2_IOC_STATUS* status) {
  // A null entry pointer asks only whether the handle names a listed adapter; no field of the
  // entry is needed, as these requests have no version check.
  VANTIX_STATUS result = GetAdapterEntry(state, handle, nullptr);
  if (result != VANTIX_STATUS_SUCCESS) return result;
  if (reply == nullptr || replyLength == nullptr) return VANTIX_STATUS_ILLEGAL_REQUEST;
  U8 message[ZPI2_IOC_FACTS_REQUEST_LENGTH] = {};
  message[ZPI2_MSG_OFFSET_FUNCTION] = function;
  // For IOC facts the byte stays 0, so the port argument has no effect there.
  if (function == ZPI2_FUNCTION_PORT_FACTS) message[ZPI2_PORT_FACTS_OFFSET_PORT_NUMBER] = port;
  // Sized for the larger of the two replies; replySize tells the driver how much of it belongs to
  // this request.
  U8 replyData[sizeof(ZPI2_IOC_FACTS_REPLY)] = {};
  // The timeout of 0 is replaced by DRIVER_COMMAND_DEFAULT_TIMEOUT when the command record is
  // built.
  IOCTL_REQUEST request =
      MakeIoctlRequest(*handle, message, sizeof(message), replyData, replySize, 0);
  result = StartIoctlRequest(state, &request);
  return FinishReply(result, request, replyData, replySize, reply, replyLength, status);
}
// SendFactsRequest sizes its message by the IOC facts length for both functions, which holds only
// while the two lengths are equal.
static_assert(ZPI2_PORT_FACTS_REQUEST_LENGTH == ZPI2_IOC_FACTS_REQUEST_LENGTH);
// Guards the shared reply buffer: a port facts reply larger than the IOC facts reply would overrun
// it.
static_assert(sizeof(ZPI2_PORT_FACTS_REPLY) <= sizeof(ZPI2_IOC_FACTS_REPLY));

VANTIX_STATUS GetIocFacts(LIBRARY_EXTENSION* state, KIVLIB2_HANDLE* handle, VOID* reply,
                          U32* replyLength, KIVLIB2_IOC_STATUS* status) {
  // Port 0 is a filler; it is not written into an IOC facts message.
  return SendFactsRequest(state, handle, ZPI2_FUNCTION_IOC_FACTS, 0, sizeof(ZPI2_IOC_FACTS_REPLY),
                          reply, replyLength, status);
}

VANTIX_STATUS GetPortFacts(LIBRARY_EXTENSION* state, KIVLIB2_HANDLE* handle, U8 port, VOID* reply,
                           U32* replyLength, KIVLIB2_IOC_STATUS* status) {
  return SendFactsRequest(state, handle, ZPI2_FUNCTION_PORT_FACTS, port,
                          sizeof(ZPI2_PORT_FACTS_REPLY), reply, replyLength, status);
}

VANTIX_STATUS DoToolBoxClean(LIBRARY_EXTENSION* state, KIVLIB2_HANDLE* handle, U32 flags,
                             ZPI2_TOOLBOX_REPLY* reply, KIVLIB2_IOC_STATUS* status) {
  ADAPTER_LIST_ENTRY* entry = nullptr;
  VANTIX_STATUS result = CheckVersionedAdapter(state, handle, &entry);
  if (result != VANTIX_STATUS_SUCCESS) return result;
  // An equality test, not a mask test: 0, or the allowed bit together with another one, is refused
  // before a message is built.
  if (flags != TOOLBOX_CLEAN_ALLOWED_FLAGS) return VANTIX_STATUS_ZPI_OP_NOT_SUPPORTED;
  ZPI2_TOOLBOX_CLEAN_REQUEST message = {};
  message.Tool = ZPI2_TOOLBOX_CLEAN_TOOL;
  message.Function = ZPI2_FUNCTION_TOOLBOX;
  message.Flags = flags;
  ZPI2_TOOLBOX_REPLY replyData = {};
  IOCTL_REQUEST request = MakeIoctlRequest(*handle, &message, sizeof(message), &replyData,
                                           sizeof(replyData), TOOLBOX_CLEAN_TIMEOUT);
  result = StartIoctlRequest(state, &request);
  // Unlike FinishReply, both outputs are optional and are written on failure too. If the request
  // never reached the driver, the caller gets a zeroed reply and a status record with only its
  // Size set.
  if (reply != nullptr) *reply = replyData;
  if (status != nullptr) *status = request.IocStatus;
  return result;
}

// The request names a reply buffer; this library gives it the 20 bytes of the common reply header,
// so that a controller's rejection comes back in the IOC status like that of every other request.
VANTIX_STATUS SendSasIoUnitControl(LIBRARY_EXTENSION* state, KIVLIB2_HANDLE* handle,
                                   KIVLIB2_HANDLE* device, U8 operation, U8 phy,
                                   KIVLIB2_IOC_STATUS* status) {
  (void)phy;  // no operation this library sends uses it
  ADAPTER_LIST_ENTRY* entry = nullptr;
  // No message version check here, unlike the firmware and toolbox requests; the entry is needed
  // for its device list.
  VANTIX_STATUS result = GetAdapterEntry(state, handle, &entry);
  if (result != VANTIX_STATUS_SUCCESS) return result;
  // A null device skips the device checks and the request goes to the adapter alone.
  if (device != nullptr) {
    // Device lists are never built under this program's discovery flags: no device is known.
    if ((*device & KIVLIB2_HANDLE_TYPE_MASK) != KIVLIB2_HANDLE_TYPE_DEVICE)
      return VANTIX_STATUS_INVALID_HANDLE;
    if (entry->DeviceList == nullptr) return VANTIX_STATUS_ADAPTER_NOT_FOUND;
  }
  // Fields other than the operation and the function code go out as 0.
  ZPI2_SAS_IOUNIT_CONTROL_REQUEST message = {};
  message.Operation = operation;
  message.Function = ZPI2_FUNCTION_SAS_IO_UNIT_CONTROL;
  ZPI2_SAS_IOUNIT_CONTROL_REPLY replyData = {};
  IOCTL_REQUEST request =
      MakeIoctlRequest(*handle, &message, sizeof(message), &replyData, sizeof(replyData), 0);
  result = StartIoctlRequest(state, &request);
  // On failure the caller's record keeps its old contents, so the return value has to be tested
  // first.
  if (result == VANTIX_STATUS_SUCCESS && status != nullptr) *status = request.IocStatus;
  return result;
}
// The structures are sent and received as raw bytes, so padding or a changed field would shift the
// layout; these two checks stop the build in that case.
static_assert(sizeof(ZPI2_SAS_IOUNIT_CONTROL_REQUEST) == ZPI2_SAS_IO_UNIT_CONTROL_REQUEST_LENGTH);
static_assert(sizeof(ZPI2_SAS_IOUNIT_CONTROL_REPLY) == ZPI2_SAS_IO_UNIT_CONTROL_REPLY_LENGTH);

// ---- Public forms on the library-wide state ----
VANTIX_STATUS KivLib2FirmwareDownload(KIVLIB2_HANDLE* handle, VOID* buffer, U32 length, U32 offset,
                                      U8 imageType, U32 lastSegment, VOID* reply, U32* replyLength,
                                      KIVLIB2_IOC_STATUS* status) {
  // With no library state the adapter list counts as empty, so a well-formed adapter handle yields
  // VANTIX_STATUS_ADAPTER_NOT_FOUND. The same holds for the other public forms that pass this
  // pointer on.
  return DoFirmwareDownload(gPtrLibraryExtension, handle, buffer, length, offset, imageType,
                            lastSegment, reply, replyLength, status);
}

VANTIX_STATUS KivLib2FirmwareUpload(KIVLIB2_HANDLE* handle, VOID* buffer, U32 length, U32 offset,
                                    U8 imageType, VOID* reply, U32* replyLength,
                                    KIVLIB2_IOC_STATUS* status) {
  return DoFirmwareUpload(gPtrLibraryExtension, handle, buffer, length, offset, imageType, reply,
                          replyLength, status);
}

VANTIX_STATUS KivLib2GetIocFacts(KIVLIB2_HANDLE* handle, VOID* reply, U32* replyLength,
                                 KIVLIB2_IOC_STATUS* status) {
  return GetIocFacts(gPtrLibraryExtension, handle, reply, replyLength, status);
}

VANTIX_STATUS KivLib2GetPortFacts(KIVLIB2_HANDLE* handle, U8 port, VOID* reply, U32* replyLength,
                                  KIVLIB2_IOC_STATUS* status) {
  return GetPortFacts(gPtrLibraryExtension, handle, port, reply, replyLength, status);
}

VANTIX_STATUS KivLib2ToolBoxClean(KIVLIB2_HANDLE* handle, U32 flags, ZPI2_TOOLBOX_REPLY* reply,
                                  KIVLIB2_IOC_STATUS* status) {
  // reply and status may both be null here, whereas the transfer and facts forms require their
  // reply pointers.
  return DoToolBoxClean(gPtrLibraryExtension, handle, flags, reply, status);
}

VANTIX_STATUS KivLib2SendSasIoUnitControl(KIVLIB2_HANDLE* handle, KIVLIB2_HANDLE* device,
                                          U8 operation, U8 phy, KIVLIB2_IOC_STATUS* status) {
  return SendSasIoUnitControl(gPtrLibraryExtension, handle, device, operation, phy, status);
}

VANTIX_STATUS KivLib2FirmwareDownloadBoot(KIVLIB2_HANDLE* handle, VOID* buffer, U32 length,
                                          U8 imageType, VOID* reply, U32* replyLength,
                                          KIVLIB2_IOC_STATUS* status) {
  (void)handle;
  (void)buffer;
  (void)length;
  (void)imageType;
  (void)reply;
  (void)replyLength;
  (void)status;
  return VANTIX_STATUS_FAILED;
}
