// SPDX-License-Identifier: Apache-2.0
// Toolbox messages: the clean tool that erases flash regions and persistent pages, its flags
// and its reply.
#pragma once

#include "zpi2.h"

#define ZPI2_TOOLBOX_CLEAN_TOOL (0x00)
#define ZPI2_TOOLBOX_CLEAN_REQUEST_LENGTH (16)
// Byte position of the Flags word for code that handles the request as raw bytes; the offset
// assertion below holds the structure to the same value.
#define ZPI2_TOOLBOX_CLEAN_OFFSET_FLAGS (12)

// Each region has its own bit, so several can be ORed into one request: NVSRAM with FLASH gives
// 0x00000005.
#define ZPI2_TOOLBOX_CLEAN_NVSRAM (0x00000001)
#define ZPI2_TOOLBOX_CLEAN_SEEPROM (0x00000002)
#define ZPI2_TOOLBOX_CLEAN_FLASH (0x00000004)
#define ZPI2_TOOLBOX_CLEAN_INITIALIZATION (0x01000000)
#define ZPI2_TOOLBOX_CLEAN_ALTAN (0x02000000)
#define ZPI2_TOOLBOX_CLEAN_FW_BACKUP (0x08000000)
#define ZPI2_TOOLBOX_CLEAN_FW_CURRENT (0x10000000)
#define ZPI2_TOOLBOX_CLEAN_OTHER_PERSIST_PAGES (0x20000000)
#define ZPI2_TOOLBOX_CLEAN_PERSIST_MANUFACT_PAGES (0x40000000)
#define ZPI2_TOOLBOX_CLEAN_BOOT_SERVICES (0x80000000)

// Twelve header bytes come first, then the 32-bit Flags word, which ends the message at 16 bytes.
typedef struct _ZPI2_TOOLBOX_CLEAN_REQUEST {
  U8 Tool;
  U8 Reserved1;
  U8 ChainOffset;
  U8 Function;
  U16 Reserved2;
  U8 Reserved3;
  U8 MsgFlags;
  U8 VP_ID;
  U8 VF_ID;
  U16 Reserved4;
  U32 Flags;
} ZPI2_TOOLBOX_CLEAN_REQUEST;
static_assert(sizeof(ZPI2_TOOLBOX_CLEAN_REQUEST) == 16);
static_assert(offsetof(ZPI2_TOOLBOX_CLEAN_REQUEST, Flags) == 12);

// Tool is at byte 0 as in the request, but byte 2 is MsgLength here and ChainOffset there.
typedef struct _ZPI2_TOOLBOX_REPLY {
  U8 Tool;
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
} ZPI2_TOOLBOX_REPLY;
static_assert(sizeof(ZPI2_TOOLBOX_REPLY) == 20);
static_assert(offsetof(ZPI2_TOOLBOX_REPLY, IOCStatus) == 14);
