// SPDX-License-Identifier: Apache-2.0
// Basic types of the controller message interface. The four-byte version word that firmware,
// NVDATA and the IOC facts reply share is defined once, with the image records (zpi2imag.h).
#pragma once

#include "types.h"
#include "zpi2imag.h"

static_assert(sizeof(ZPI2_VERSION_UNION) == 4, "version word is 4 bytes");
