// SPDX-License-Identifier: Apache-2.0
// Driver control transport: adapter lookup by handle, one open/ioctl/close per driver request,
// the controller command record, the IOC status extraction with the library's last IOC status,
// and the hard reset. Every request message leaves the process through StartIoctlRequest.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdint>

#include "KivLib2Int.h"

// Turns a request description into the driver's command record, sends it on the adapter's control
// device and translates the controller's answer into an IOC status record. StartIoctlRequest calls
// LinuxDoIoctlRequest, which builds the record and hands it to DoIoctlToAdapter for the open,
// ioctl and close. GetAdapterEntry stands before each of these steps and maps a handle to its list
// entry. The library state supplies the adapter list and keeps the IOC status of the latest
// request, which KivLib2GetLastError returns. Callers prepare a request with MakeIoctlRequest,
// then add data with SetIoctlRequestData if there is some.
VANTIX_STATUS GetAdapterEntry(LIBRARY_EXTENSION* state, const KIVLIB2_HANDLE* handle,
                              ADAPTER_LIST_ENTRY** entry) {
  if (handle == nullptr) return VANTIX_STATUS_ADAPTER_NOT_FOUND;
  // A handle of another type is a caller's mistake and gets its own status; a proper adapter
  // handle missing from the list is reported as not found.
  if ((*handle & KIVLIB2_HANDLE_TYPE_MASK) != KIVLIB2_HANDLE_TYPE_ADAPTER)
    return VANTIX_STATUS_INVALID_HANDLE;
  ADAPTER_LIST_ENTRY* found = nullptr;
  // A null state is treated as an empty list.
  for (ADAPTER_LIST_ENTRY* e = (state != nullptr) ? state->AdapterList : nullptr; e != nullptr;
       e = e->Next) {
    if (e->Handle == *handle) {
      found = e;
      break;
    }
  }
  // Set to null when the search finds nothing, but left alone by the two early returns above, so
  // callers initialise their pointer first.
  if (entry != nullptr) *entry = found;
  return (found != nullptr) ? VANTIX_STATUS_SUCCESS : VANTIX_STATUS_ADAPTER_NOT_FOUND;
}

// On success the caller owns the descriptor and must close it; on failure *descriptor is not
// written.
VANTIX_STATUS OpenAdapterHandle(LIBRARY_EXTENSION* state, const KIVLIB2_HANDLE* handle,
                                int* descriptor) {
  ADAPTER_LIST_ENTRY* entry = nullptr;
  VANTIX_STATUS status = GetAdapterEntry(state, handle, &entry);
  if (status != VANTIX_STATUS_SUCCESS) return status;
  int fd = ::open(entry->ControlDevicePath, O_RDWR);
  if (fd < 0) return VANTIX_STATUS_DISCOVERY_FAILURE;
  *descriptor = fd;
  return VANTIX_STATUS_SUCCESS;
}

VANTIX_STATUS DoIoctlToAdapter(LIBRARY_EXTENSION* state, const KIVLIB2_HANDLE* handle, VOID* record,
                               U32 size, U32 requestNumber) {
  (void)size;  // the request number carries the record size
  int fd = -1;
  VANTIX_STATUS status = OpenAdapterHandle(state, handle, &fd);
  if (status != VANTIX_STATUS_SUCCESS) return status;
  // Blocks until the driver is done with the record, so the descriptor can be closed straight
  // afterwards.
  int rc = ::ioctl(fd, static_cast<unsigned long>(requestNumber), record);
  ::close(fd);
  // Any non-negative driver result counts as success, and the errno of a failure is not passed on.
  return (rc < 0) ? VANTIX_STATUS_IOCTL_ERROR : VANTIX_STATUS_SUCCESS;
}

VANTIX_STATUS SendAndReceiveDriverIoctl(LIBRARY_EXTENSION* state, const KIVLIB2_HANDLE* handle,
                                        U32 spare, VOID* record, U32 size, U32 requestNumber) {
  (void)spare;
  return DoIoctlToAdapter(state, handle, record, size, requestNumber);
}

// The array reference fixes the record size at compile time; a caller cannot pass a shorter
// buffer.
VOID KivLib2PrepareIocInfo(U8 (&record)[DRIVER_IOC_INFO_SIZE], U32 adapterNumber) {
  memset(record, 0, sizeof(record));
  LeWrite32(record, DRIVER_IOC_INFO_SIZE, DRIVER_HDR_OFFSET_ADAPTER_NUMBER, adapterNumber);
  LeWrite32(record, DRIVER_IOC_INFO_SIZE, DRIVER_HDR_OFFSET_RECORD_SIZE, DRIVER_IOC_INFO_SIZE);
}

// Address fields of the record are 64 bits wide on every build; going through uintptr_t widens a
// 32-bit pointer without sign extension.
static unsigned long long AddressOf(const VOID* p) {
  return static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p));
}

// An address/size pair of the command record goes to the driver only when its length is not 0.
static VOID PutBufferPair(U8* record, U32 recordLength, U32 addressOffset, U32 sizeOffset,
                          const VOID* buffer, U32 length) {
  if (length == 0) return;
  LeWrite64(record, recordLength, addressOffset, AddressOf(buffer));
  LeWrite32(record, recordLength, sizeOffset, length);
}

VANTIX_STATUS LinuxDoIoctlRequest(LIBRARY_EXTENSION* state, IOCTL_REQUEST* request) {
  if (request == nullptr) return VANTIX_STATUS_ILLEGAL_REQUEST;
  // A request message must be present for its length, and the record size must not wrap.
  if ((request->RequestLength != 0 && request->RequestBuffer == nullptr) ||
      request->RequestLength > 0xFFFFFFFFu - DRIVER_COMMAND_RECORD_SIZE) {
    return VANTIX_STATUS_ILLEGAL_REQUEST;
  }
  // One block holds the fixed record and the message behind its header fields. The check above
  // keeps this sum within 32 bits.
  U32 recordLength = request->RequestLength + DRIVER_COMMAND_RECORD_SIZE;
  U8* record = static_cast<U8*>(Portable_KivLib2Alloc(state, 1, recordLength));
  if (record == nullptr) return VANTIX_STATUS_NO_MEMORY;
  if (request->RequestLength != 0) {
    memcpy(record + DRIVER_CMD_OFFSET_MESSAGE, request->RequestBuffer, request->RequestLength);
  }
  // The header states the fixed record size, not recordLength, which also counts the message.
  LeWrite32(record, recordLength, DRIVER_HDR_OFFSET_RECORD_SIZE, DRIVER_COMMAND_RECORD_SIZE);
  // The driver counts the message in 4-byte words: a 12-byte facts request gives 3. The division
  // drops a remainder, so message lengths should be multiples of 4.
  LeWrite32(record, recordLength, DRIVER_CMD_OFFSET_REQUEST_WORDS, request->RequestLength / 4);
  LeWrite64(record, recordLength, DRIVER_CMD_OFFSET_REPLY_ADDRESS, AddressOf(request->ReplyBuffer));
  LeWrite32(record, recordLength, DRIVER_CMD_OFFSET_MAX_REPLY, request->ReplyLength);

  VANTIX_STATUS status = VANTIX_STATUS_SUCCESS;
  ADAPTER_LIST_ENTRY* entry = nullptr;
  // Size marks how much of the structure the caller knows. This and the lookup only set status
  // instead of returning, so that the record is freed at the one place below.
  if (request->Size < IOCTL_REQUEST_SIZE_MARK) {
    status = VANTIX_STATUS_INSUFFICIENT_BUFFER;
  } else {
    status = GetAdapterEntry(state, &request->AdapterHandle, &entry);
  }
  if (status == VANTIX_STATUS_SUCCESS) {
    U32 timeout =
        (request->TimeoutSeconds != 0) ? request->TimeoutSeconds : DRIVER_COMMAND_DEFAULT_TIMEOUT;
    // The driver knows the adapter by its own number, which comes from the list entry and not from
    // the handle.
    LeWrite32(record, recordLength, DRIVER_HDR_OFFSET_ADAPTER_NUMBER, entry->AdapterNumber);
    LeWrite32(record, recordLength, DRIVER_CMD_OFFSET_TIMEOUT, timeout);
    PutBufferPair(record, recordLength, DRIVER_CMD_OFFSET_DATA_OUT_ADDRESS,
                  DRIVER_CMD_OFFSET_DATA_OUT_SIZE, request->DataOutBuffer, request->DataOutLength);
    PutBufferPair(record, recordLength, DRIVER_CMD_OFFSET_DATA_IN_ADDRESS,
                  DRIVER_CMD_OFFSET_DATA_IN_SIZE, request->DataInBuffer, request->DataInLength);
    PutBufferPair(record, recordLength, DRIVER_CMD_OFFSET_SENSE_ADDRESS,
                  DRIVER_CMD_OFFSET_MAX_SENSE, request->SenseBuffer, request->SenseLength);
    // Data, reply and sense buffers are reached through the addresses in the record, so they must
    // stay valid until this call returns.
    status = DoIoctlToAdapter(state, &request->AdapterHandle, record, recordLength, IOCTL_COMMAND);
  }
  Portable_KivLib2Free(state, record);
  return status;
}

// The reply's IOCStatus and IOCLogInfo, read only when the reply buffer can hold them.
static BOOLEAN ReadReplyStatus(const IOCTL_REQUEST* request, U16* iocStatus, U32* iocLogInfo) {
  // Without this test a short reply buffer would make a missing status look like a real one; FALSE
  // tells the caller there is nothing to interpret.
  if (request->ReplyBuffer == nullptr || request->ReplyLength < ZPI2_REPLY_STATUS_MIN_LENGTH)
    return FALSE;
  const U8* reply = static_cast<const U8*>(request->ReplyBuffer);
  return LeRead16(reply, request->ReplyLength, ZPI2_REPLY_OFFSET_IOC_STATUS, iocStatus) &&
         LeRead32(reply, request->ReplyLength, ZPI2_REPLY_OFFSET_IOC_LOG_INFO, iocLogInfo);
}

// Data and sense buffers start empty, so a request without data needs no further call. The message
// and reply are referenced, not copied, and must outlive the request.
IOCTL_REQUEST MakeIoctlRequest(KIVLIB2_HANDLE handle, VOID* message, U32 messageLength, VOID* reply,
                               U32 replyLength, U32 timeout) {
  IOCTL_REQUEST request = {};
  request.Size = IOCTL_REQUEST_SIZE_MARK;
  request.AdapterHandle = handle;
  // StartIoctlRequest fills in the IOC status only for a request with this signature.
  request.Signature = IOCTL_REQUEST_SIGNATURE;
  request.RequestLength = messageLength;
  request.RequestBuffer = message;
  request.ReplyLength = replyLength;
  request.ReplyBuffer = reply;
  request.TimeoutSeconds = timeout;
  return request;
}

// Fills one direction only; the other keeps the zero length from MakeIoctlRequest and is therefore
// left out of the command record.
VOID SetIoctlRequestData(IOCTL_REQUEST* request, BOOLEAN toController, VOID* buffer, U32 length) {
  if (toController) {
    request->DataOutLength = length;
    request->DataOutBuffer = buffer;
  } else {
    request->DataInLength = length;
    request->DataInBuffer = buffer;
  }
}

VANTIX_STATUS StartIoctlRequest(LIBRARY_EXTENSION* state, IOCTL_REQUEST* request) {
  if (request == nullptr) return VANTIX_STATUS_ILLEGAL_REQUEST;
  VANTIX_STATUS status = LinuxDoIoctlRequest(state, request);
  // Both records are cleared even when sending failed, so a status from an earlier request cannot
  // be taken for this one.
  memset(&request->IocStatus, 0, sizeof(request->IocStatus));
  request->IocStatus.Size = sizeof(KIVLIB2_IOC_STATUS);
  if (state != nullptr) memset(&state->LastIocStatus, 0, sizeof(state->LastIocStatus));

  U16 replyStatus = 0;
  U32 replyLogInfo = 0;
  // A reply status of 0 is the controller's success: Flags stays 0 and the last status stays
  // cleared. A non-zero Flags therefore means the controller reported something.
  if (status != VANTIX_STATUS_SUCCESS || request->Signature != IOCTL_REQUEST_SIGNATURE ||
      !ReadReplyStatus(request, &replyStatus, &replyLogInfo) || replyStatus == 0) {
    return status;
  }
  request->IocStatus.Flags = KIVLIB2_IS_FLAGS_VI_IOC_STATUS_VALID;
  request->IocStatus.IocStatus = static_cast<U16>(replyStatus & ZPI2_IOCSTATUS_MASK);
  // Tested on the unmasked value, because the log-info flag is not part of the status code stored
  // above. Without the flag, IocLogInfo stays 0.
  if ((replyStatus & ZPI2_IOCSTATUS_FLAG_LOG_INFO_AVAILABLE) != 0) {
    request->IocStatus.Flags |= KIVLIB2_IS_FLAGS_VI_IOC_LOG_INFO_VALID;
    request->IocStatus.IocLogInfo = replyLogInfo;
  }
  if (state != nullptr) state->LastIocStatus = request->IocStatus;
  // Still the transport's status: a request the controller rejected returns success here, with the
  // rejection in IocStatus.
  return status;
}

VANTIX_STATUS LinuxResetAdapter(LIBRARY_EXTENSION* state, const KIVLIB2_HANDLE* handle) {
  int fd = -1;
  VANTIX_STATUS status = OpenAdapterHandle(state, handle, &fd);
  if (status != VANTIX_STATUS_SUCCESS) return status;
  ADAPTER_LIST_ENTRY* entry = nullptr;
  // A second lookup is needed because OpenAdapterHandle returns only the descriptor, while the
  // record needs the adapter number.
  GetAdapterEntry(state, handle, &entry);  // found by OpenAdapterHandle just now
  U8 record[DRIVER_HARD_RESET_SIZE] = {};
  LeWrite32(record, sizeof(record), DRIVER_HDR_OFFSET_ADAPTER_NUMBER, entry->AdapterNumber);
  int rc = ::ioctl(fd, static_cast<unsigned long>(IOCTL_HARD_RESET), record);
  ::close(fd);
  return static_cast<VANTIX_STATUS>(rc);
}

VANTIX_STATUS KivLib2SendAndReceiveDiagResetIoctl(KIVLIB2_HANDLE* handle) {
  return LinuxResetAdapter(gPtrLibraryExtension, handle);
}

VANTIX_STATUS KivLib2GetLastError(KIVLIB2_IOC_STATUS* status) {
  // Copies the record without clearing it, so repeated calls give the same answer until the next
  // request. With no library state, *status is left as it was.
  if (gPtrLibraryExtension != nullptr && status != nullptr)
    *status = gPtrLibraryExtension->LastIocStatus;
  return VANTIX_STATUS_SUCCESS;
}
