// SPDX-License-Identifier: Apache-2.0
// SAS messages: the SAS IO unit control request and its reply, and the negotiated link rate
// codes that SAS IO unit page 0 reports per phy.
#pragma once

#include "zpi2.h"

#define ZPI2_SAS_IO_UNIT_CONTROL_REQUEST_LENGTH (20)
#define ZPI2_SAS_OP_CLEAR_ALL_PERSISTENT (0x02)

typedef struct _ZPI2_SAS_IOUNIT_CONTROL_REQUEST {
  U8 Operation;
  U8 Reserved1;
  U8 ChainOffset;
  U8 Function;
  U16 Reserved2;
  U8 Reserved3;
  U8 MsgFlags;
  U8 VP_ID;
  U8 VF_ID;
  U16 Reserved4;
  U32 Reserved5;
  U32 Reserved6;
} ZPI2_SAS_IOUNIT_CONTROL_REQUEST;
static_assert(sizeof(ZPI2_SAS_IOUNIT_CONTROL_REQUEST) == 20);

// The reply: the common reply header (IOCStatus at 14, IOCLogInfo at 16).
typedef ZPI2_DEFAULT_REPLY ZPI2_SAS_IOUNIT_CONTROL_REPLY;
#define ZPI2_SAS_IO_UNIT_CONTROL_REPLY_LENGTH (20)

// Negotiated link rate of SAS IO unit page 0: logical rate in the upper nibble.
#define ZPI2_SAS_NEG_LINK_RATE_MASK_LOGICAL (0xF0)
#define ZPI2_SAS_NEG_LINK_RATE_SHIFT_LOGICAL (4)
#define ZPI2_SAS_NEG_LINK_RATE_UNKNOWN_LINK_RATE (0x00)
#define ZPI2_SAS_NEG_LINK_RATE_PHY_DISABLED (0x01)
#define ZPI2_SAS_NEG_LINK_RATE_NEGOTIATION_FAILED (0x02)
#define ZPI2_SAS_NEG_LINK_RATE_1_5 (0x08)
#define ZPI2_SAS_NEG_LINK_RATE_3_0 (0x09)
#define ZPI2_SAS_NEG_LINK_RATE_6_0 (0x0A)
