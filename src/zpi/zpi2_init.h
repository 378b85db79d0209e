// SPDX-License-Identifier: Apache-2.0
// Who initialised the IOC, as the doorbell word carries it beside the IOC state (zpi2.h).
// The operations test it before deciding on an IOC init.
#pragma once

#include "zpi2.h"

#define ZPI2_DOORBELL_WHO_INIT_MASK 0x07000000u
#define ZPI2_DOORBELL_WHO_INIT_SHIFT 24

#define ZPI2_WHOINIT_MANUFACTURER 0x05
