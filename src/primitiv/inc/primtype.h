// SPDX-License-Identifier: Apache-2.0
// Types and fixed texts of the controller operations: the per-adapter host-boot count record and
// its table size, the boot loader's missing-NVSRAM fault code and the two no-reset messages.
#pragma once

#include "types.h"

// One record per adapter counts the host boots attempted on it during the whole run.
#define HOST_BOOT_LIMIT_MAX_HANDLES 128
#define HOST_BOOT_LIMIT_HANDLE_INVALID 0xFFFFFFFFu

typedef struct {
  U32 Handle;  // adapter handle the record counts for; HOST_BOOT_LIMIT_HANDLE_INVALID = free
  int HBoots;  // host boots attempted on that adapter so far
} HOST_BOOT_LIMIT_DATA;

// Fault code (low 16 bits of the IOC state word) of a boot loader that found no NVSRAM.
#define IFAULT_IOP_BOOTL_NO_NVSRAM 0x0014u

#define ADAPTER_NO_RESET_MESSAGE "\tAdapter Not Reset on User Request.\n\n"
#define ADAPTER_NO_RESET_WARNING \
  "\t\tNew Firmware Downloaded Will Not Run Until Adapter Reset or System Reboot.\n\n"
