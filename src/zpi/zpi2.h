// SPDX-License-Identifier: Apache-2.0
// Conventions shared by every controller message: function codes, the common reply header,
// IOCStatus values and flags, IOC states and message interface versions.
#pragma once

#include <cstddef>

#include "zpi2_type.h"

// Message interface versions (IOC facts MsgVersion: major in the high byte, minor in the low).
#define ZPI2_VERSION_02_00 (0x0200)
#define ZPI2_VERSION_02_05 (0x0205)

// Function codes (byte 3 of every request and of its reply).
#define ZPI2_FUNCTION_IOC_FACTS (0x03)
#define ZPI2_FUNCTION_CONFIG (0x04)
#define ZPI2_FUNCTION_PORT_FACTS (0x05)
#define ZPI2_FUNCTION_FW_DOWNLOAD (0x09)
#define ZPI2_FUNCTION_FW_UPLOAD (0x12)
#define ZPI2_FUNCTION_TOOLBOX (0x17)
#define ZPI2_FUNCTION_SAS_IO_UNIT_CONTROL (0x1B)

// Offsets common to every request and reply.
#define ZPI2_MSG_OFFSET_FUNCTION (3)
#define ZPI2_MSG_OFFSET_MSG_FLAGS (7)
#define ZPI2_MSG_OFFSET_VP_ID (8)
#define ZPI2_MSG_OFFSET_VF_ID (9)
#define ZPI2_REPLY_OFFSET_MSG_LENGTH (2)
#define ZPI2_REPLY_OFFSET_IOC_STATUS (14)
#define ZPI2_REPLY_OFFSET_IOC_LOG_INFO (16)
// A reply buffer shorter than this cannot hold IOCStatus and IOCLogInfo.
#define ZPI2_REPLY_STATUS_MIN_LENGTH (20)

// The part of every reply that the program reads (20 bytes).
typedef struct _ZPI2_DEFAULT_REPLY {
  U16 Reserved1;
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
} ZPI2_DEFAULT_REPLY;
static_assert(sizeof(ZPI2_DEFAULT_REPLY) == 20);
static_assert(offsetof(ZPI2_DEFAULT_REPLY, IOCStatus) == 14);
static_assert(offsetof(ZPI2_DEFAULT_REPLY, IOCLogInfo) == 16);

// IOCStatus: bits 0..14 the status, bit 15 says IOCLogInfo is meaningful.
#define ZPI2_IOCSTATUS_MASK (0x7FFF)
#define ZPI2_IOCSTATUS_FLAG_LOG_INFO_AVAILABLE (0x8000)

#define ZPI2_IOCSTATUS_SUCCESS (0x0000)
#define ZPI2_IOCSTATUS_INVALID_FUNCTION (0x0001)
#define ZPI2_IOCSTATUS_BUSY (0x0002)
#define ZPI2_IOCSTATUS_INVALID_SGL (0x0003)
#define ZPI2_IOCSTATUS_INTERNAL_ERROR (0x0004)
#define ZPI2_IOCSTATUS_INVALID_VPID (0x0005)
#define ZPI2_IOCSTATUS_INSUFFICIENT_RESOURCES (0x0006)
#define ZPI2_IOCSTATUS_INVALID_FIELD (0x0007)
#define ZPI2_IOCSTATUS_INVALID_STATE (0x0008)
#define ZPI2_IOCSTATUS_OP_STATE_NOT_SUPPORTED (0x0009)
#define ZPI2_IOCSTATUS_CONFIG_INVALID_ACTION (0x0020)
#define ZPI2_IOCSTATUS_CONFIG_INVALID_TYPE (0x0021)
#define ZPI2_IOCSTATUS_CONFIG_INVALID_PAGE (0x0022)
#define ZPI2_IOCSTATUS_CONFIG_INVALID_DATA (0x0023)
#define ZPI2_IOCSTATUS_CONFIG_NO_DEFAULTS (0x0024)
#define ZPI2_IOCSTATUS_CONFIG_CANT_COMMIT (0x0025)

// IOC states as the doorbell would show them (modelled by the platform layer on Linux).
#define ZPI2_IOC_STATE_MASK (0xF0000000)
#define ZPI2_IOC_STATE_RESET (0x00000000)
#define ZPI2_IOC_STATE_READY (0x10000000)
#define ZPI2_IOC_STATE_OPERATIONAL (0x20000000)
#define ZPI2_IOC_STATE_FAULT (0x40000000)
#define ZPI2_DOORBELL_FAULT_CODE_MASK 0x0000FFFFu
