// SPDX-License-Identifier: Apache-2.0
// The tool's own version, shown by the banner at start-up and by "-ver".
// One place for it, so that the banner and the version listing can never disagree.
#pragma once

#define FERROX_VERSION_STRING "17.00.00.00"
#define FERROX_VERSION_DATE "2013.07.19"
