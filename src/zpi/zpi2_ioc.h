// SPDX-License-Identifier: Apache-2.0
// IOC-level messages: IOC facts, port facts, and the firmware download and upload requests in
// both forms (ZPI2 with a transaction context element, ZPI 2.5 without), with their replies.
#pragma once

#include "zpi2.h"

// ---- IOC facts ----
#define ZPI2_IOC_FACTS_REQUEST_LENGTH (12)
// Bit 12 of the IOCCapabilities word in the IOC facts reply. Test it with a bitwise AND, since the
// word can hold other bits at the same time.
#define ZPI2_IOCFACTS_CAPABILITY_INTEGRATED_RAID (0x00001000)

// The order and width of the fields are the message layout. The 32-bit fields fall on multiples of
// four (IOCLogInfo at 16, IOCCapabilities at 28, FWVersion at 32), so natural alignment adds no
// padding. Inserting or widening a field shifts all that follow it.
typedef struct _ZPI2_IOC_FACTS_REPLY {
  U16 MsgVersion;
  U8 MsgLength;
  U8 Function;
  U16 HeaderVersion;
  U8 IOCNumber;
  U8 MsgFlags;
  U8 VP_ID;
  U8 VF_ID;
  U16 Reserved1;
  U16 IOCExceptions;
  // Byte 14 holds the status in each reply structure of this header, with IOCLogInfo at 16, so
  // status handling does not depend on the message type.
  U16 IOCStatus;
  U32 IOCLogInfo;
  U8 MaxChainDepth;
  U8 WhoInit;
  U8 NumberOfPorts;
  U8 MaxMSIxVectors;
  U16 RequestCredit;
  U16 ProductID;
  U32 IOCCapabilities;
  ZPI2_VERSION_UNION FWVersion;
  U16 IOCRequestFrameSize;
  U16 IOCMaxChainSegmentSize;
  U16 MaxInitiators;
  U16 MaxTargets;
  U16 MaxSasExpanders;
  U16 MaxEnclosures;
  U16 ProtocolFlags;
  U16 HighPriorityCredit;
  U16 MaxReplyDescriptorPostQueueDepth;
  U8 ReplyFrameSize;
  U8 MaxVolumes;
  U16 MaxDevHandle;
  U16 MaxPersistentEntries;
  U16 MinDevHandle;
  U16 Reserved4;
} ZPI2_IOC_FACTS_REPLY;
// The size check alone would miss two fields of equal width trading places, so selected offsets
// are pinned as well.
static_assert(sizeof(ZPI2_IOC_FACTS_REPLY) == 64);
static_assert(offsetof(ZPI2_IOC_FACTS_REPLY, IOCExceptions) == 12);
static_assert(offsetof(ZPI2_IOC_FACTS_REPLY, IOCStatus) == 14);
static_assert(offsetof(ZPI2_IOC_FACTS_REPLY, MaxChainDepth) == 20);
static_assert(offsetof(ZPI2_IOC_FACTS_REPLY, NumberOfPorts) == 22);
static_assert(offsetof(ZPI2_IOC_FACTS_REPLY, ProductID) == 26);
static_assert(offsetof(ZPI2_IOC_FACTS_REPLY, IOCCapabilities) == 28);
static_assert(offsetof(ZPI2_IOC_FACTS_REPLY, FWVersion) == 32);
static_assert(offsetof(ZPI2_IOC_FACTS_REPLY, ProtocolFlags) == 48);
static_assert(offsetof(ZPI2_IOC_FACTS_REPLY, ReplyFrameSize) == 54);
static_assert(offsetof(ZPI2_IOC_FACTS_REPLY, MaxDevHandle) == 56);
static_assert(offsetof(ZPI2_IOC_FACTS_REPLY, MinDevHandle) == 60);

// ---- Port facts ----
#define ZPI2_PORT_FACTS_REQUEST_LENGTH (12)
// The request has no structure here, only its length and this byte offset. PortNumber sits at the
// same offset, 6, in the reply.
#define ZPI2_PORT_FACTS_OFFSET_PORT_NUMBER (6)

typedef struct _ZPI2_PORT_FACTS_REPLY {
  U16 Reserved1;
  U8 MsgLength;
  U8 Function;
  U16 Reserved2;
  U8 PortNumber;
  U8 MsgFlags;
  U8 VP_ID;
  U8 VF_ID;
  U16 Reserved3;
  U16 Reserved4;
  U16 IOCStatus;
  U32 IOCLogInfo;
  U8 Reserved5;
  U8 PortType;
  U16 Reserved6;
  U16 MaxPostedCmdBuffers;
  U16 Reserved7;
} ZPI2_PORT_FACTS_REPLY;
static_assert(sizeof(ZPI2_PORT_FACTS_REPLY) == 28);
static_assert(offsetof(ZPI2_PORT_FACTS_REPLY, PortNumber) == 6);
static_assert(offsetof(ZPI2_PORT_FACTS_REPLY, PortType) == 21);
static_assert(offsetof(ZPI2_PORT_FACTS_REPLY, MaxPostedCmdBuffers) == 24);

// ---- Firmware download and upload ----
#define ZPI2_FW_DOWNLOAD_MSGFLGS_LAST_SEGMENT (0x01)

// Values for the one-byte ImageType field of a download. Codes 0x01, 0x02 and 0x06 to 0x0B have
// the same numbers in the upload list, but the lists are not interchangeable: 0x00 and 0x05 are
// defined for upload only.
#define ZPI2_FW_DOWNLOAD_ITYPE_FW (0x01)
#define ZPI2_FW_DOWNLOAD_ITYPE_BIOS (0x02)
#define ZPI2_FW_DOWNLOAD_ITYPE_MANUFACTURING (0x06)
#define ZPI2_FW_DOWNLOAD_ITYPE_CONFIG_1 (0x07)
#define ZPI2_FW_DOWNLOAD_ITYPE_CONFIG_2 (0x08)
#define ZPI2_FW_DOWNLOAD_ITYPE_ALTAN (0x09)
#define ZPI2_FW_DOWNLOAD_ITYPE_COMPLETE (0x0A)
#define ZPI2_FW_DOWNLOAD_ITYPE_COMMON_BOOT_BLOCK (0x0B)
// The lower bound of a range, not a single type: 0xF0 to 0xFF is what the one-byte field leaves
// for it, so compare with >= and not ==.
#define ZPI2_FW_DOWNLOAD_ITYPE_MIN_PRODUCT_SPECIFIC (0xF0)

#define ZPI2_FW_UPLOAD_ITYPE_FW_CURRENT (0x00)
#define ZPI2_FW_UPLOAD_ITYPE_FW_FLASH (0x01)
#define ZPI2_FW_UPLOAD_ITYPE_BIOS_FLASH (0x02)
#define ZPI2_FW_UPLOAD_ITYPE_FW_BACKUP (0x05)
#define ZPI2_FW_UPLOAD_ITYPE_MANUFACTURING (0x06)
#define ZPI2_FW_UPLOAD_ITYPE_CONFIG_1 (0x07)
#define ZPI2_FW_UPLOAD_ITYPE_CONFIG_2 (0x08)
#define ZPI2_FW_UPLOAD_ITYPE_ALTAN (0x09)
#define ZPI2_FW_UPLOAD_ITYPE_COMPLETE (0x0A)
#define ZPI2_FW_UPLOAD_ITYPE_COMMON_BOOT_BLOCK (0x0B)

// The transaction context element of the ZPI2 forms: reserved, context size, details length
// (12: reserved word, image offset, image size), flags.
#define ZPI2_FW_TCE_DETAILS_LENGTH (12)

// ZPI2 form (36 bytes); the upload request has the same layout with MsgFlags 0.
typedef struct _ZPI2_FW_TRANSFER_REQUEST {
  U8 ImageType;
  U8 Reserved1;
  U8 ChainOffset;
  U8 Function;
  U16 Reserved2;
  U8 Reserved3;
  U8 MsgFlags;
  U8 VP_ID;
  U8 VF_ID;
  U16 Reserved4;
  // Size of the whole image, while ImageOffset and ImageSize describe the piece that one message
  // moves.
  U32 TotalImageSize;
  U32 Reserved5;
  U8 TceReserved1;
  U8 TceContextSize;
  // Counts only the bytes after the four-byte element header: TceReserved2, ImageOffset and
  // ImageSize, bytes 24 to 35 of the request.
  U8 TceDetailsLength;
  U8 TceFlags;
  U32 TceReserved2;
  U32 ImageOffset;
  U32 ImageSize;
} ZPI2_FW_TRANSFER_REQUEST;
static_assert(sizeof(ZPI2_FW_TRANSFER_REQUEST) == 36);
static_assert(offsetof(ZPI2_FW_TRANSFER_REQUEST, MsgFlags) == 7);
static_assert(offsetof(ZPI2_FW_TRANSFER_REQUEST, TotalImageSize) == 12);
static_assert(offsetof(ZPI2_FW_TRANSFER_REQUEST, TceDetailsLength) == 22);
static_assert(offsetof(ZPI2_FW_TRANSFER_REQUEST, ImageOffset) == 28);
static_assert(offsetof(ZPI2_FW_TRANSFER_REQUEST, ImageSize) == 32);
// Both names are the same type, so the compiler will not notice a download request passed as an
// upload; the field values alone tell them apart.
typedef ZPI2_FW_TRANSFER_REQUEST ZPI2_FW_DOWNLOAD_REQUEST;
typedef ZPI2_FW_TRANSFER_REQUEST ZPI2_FW_UPLOAD_REQUEST;

// ZPI 2.5 form (32 bytes): no transaction context element.
typedef struct _ZPI25_FW_TRANSFER_REQUEST {
  U8 ImageType;
  U8 Reserved1;
  U8 ChainOffset;
  U8 Function;
  U16 Reserved2;
  U8 Reserved3;
  U8 MsgFlags;
  U8 VP_ID;
  U8 VF_ID;
  U16 Reserved4;
  U32 TotalImageSize;
  U32 Reserved5;
  // The first 20 bytes match the ZPI2 form. This single word then replaces the element header and
  // TceReserved2, so ImageOffset is at 24 instead of 28, and filling the wrong form misplaces both
  // offset and size.
  U32 Reserved6;
  U32 ImageOffset;
  U32 ImageSize;
} ZPI25_FW_TRANSFER_REQUEST;
static_assert(sizeof(ZPI25_FW_TRANSFER_REQUEST) == 32);
static_assert(offsetof(ZPI25_FW_TRANSFER_REQUEST, TotalImageSize) == 12);
static_assert(offsetof(ZPI25_FW_TRANSFER_REQUEST, ImageOffset) == 24);
static_assert(offsetof(ZPI25_FW_TRANSFER_REQUEST, ImageSize) == 28);

typedef struct _ZPI2_FW_DOWNLOAD_REPLY {
  U8 ImageType;
  U8 Reserved1;
  U8 MsgLength;
  U8 Function;
  U16 Reserved2;
  U8 Reserved3;
  U8 MsgFlags;
  U8 VP_ID;
  U8 VF_ID;
  U16 Reserved4;
  U16 Reserved5;
  U16 IOCStatus;
  U32 IOCLogInfo;
} ZPI2_FW_DOWNLOAD_REPLY;
static_assert(sizeof(ZPI2_FW_DOWNLOAD_REPLY) == 20);
static_assert(offsetof(ZPI2_FW_DOWNLOAD_REPLY, IOCStatus) == 14);

// The first 20 bytes match the download reply; ActualImageSize follows at 20, so a reply cut to
// the common 20 bytes does not contain it.
typedef struct _ZPI2_FW_UPLOAD_REPLY {
  U8 ImageType;
  U8 Reserved1;
  U8 MsgLength;
  U8 Function;
  U16 Reserved2;
  U8 Reserved3;
  U8 MsgFlags;
  U8 VP_ID;
  U8 VF_ID;
  U16 Reserved4;
  U16 Reserved5;
  U16 IOCStatus;
  U32 IOCLogInfo;
  U32 ActualImageSize;
} ZPI2_FW_UPLOAD_REPLY;
static_assert(sizeof(ZPI2_FW_UPLOAD_REPLY) == 24);
static_assert(offsetof(ZPI2_FW_UPLOAD_REPLY, ActualImageSize) == 20);
