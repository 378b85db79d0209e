// SPDX-License-Identifier: Apache-2.0
// Test hooks of the Ethernet settings file and pages: the parse alone, into a page given by the
// caller, so that tests and the fuzz target see what "-eth" would write without a controller; and
// the display of an Ethernet page 0 that "-showeth" read.
#pragma once

#include "types.h"
#include "zpi2_cnfg.h"

// Puts the settings of the text (dataSize bytes) into *page; TRUE when every value was good, the
// answer on which "-eth" writes the page. On FALSE "-eth" writes nothing.
BOOLEAN ParseEthSettings(U8* data, U32 dataSize, ZPI2_CONFIG_PAGE_ETHERNET_1* page);

// Shows the page as "-showeth" does.
VOID ShowEthPage0(const ZPI2_CONFIG_PAGE_ETHERNET_0& eth);
