// SPDX-License-Identifier: Apache-2.0
// The pass/fail tests of the selected adapter ("-testfw", "-testbios", "-testprodid", "-testls",
// "-testlsall", "-testnvram") and its reset ("-reset"), declared in operations.h; here the
// link-state codes, the two text readers of the tests and the reset that "-resetall" shares.
#pragma once

#include "types.h"

// Link-state codes of "-testls".
#define PHY_LINK_STATE_LINK_DOWN 0
#define PHY_LINK_STATE_1_5 1
#define PHY_LINK_STATE_3_0 2
#define PHY_LINK_STATE_6_0 3

// The answer of GetVersionFromString for a string that is not a version.
#define INVALID_VERSION_STRING 0xFFFFFFFFu

// "xx.xx.xx.xx": exactly four parts of one or two decimal characters, separated by single dots;
// part1 << 24 | part2 << 16 | part3 << 8 | part4, or INVALID_VERSION_STRING.
U32 GetVersionFromString(CHAR* versionStr);
// The name of a logical link rate, as "-testlsall" shows it.
const CHAR* GetPhyLinkStateString(U8 linkRate);
// The hard reset of an adapter, waiting for it to come back unless its IOC is in the reset state.
BOOLEAN ResetFromCurrentState(U32 pciHandle);
