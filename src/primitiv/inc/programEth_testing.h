// Test hooks of the Ethernet settings file: the parse alone, into a page given by the caller, so
// that tests and the fuzz target see what "-eth" would write without a controller.
#pragma once

#include "types.h"
#include "zpi2_cnfg.h"

// Puts the settings of the text (dataSize bytes) into *page; TRUE when every value was good, the
// answer on which "-eth" writes the page. On FALSE "-eth" writes nothing.
BOOLEAN ParseEthSettings(U8* data, U32 dataSize, ZPI2_CONFIG_PAGE_ETHERNET_1* page);
