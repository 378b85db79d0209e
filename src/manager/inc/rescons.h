// SPDX-License-Identifier: Apache-2.0
// Result codes of command creation: what CreateCommand gives back. The messages that go with them
// belong to the command-line reader.
#pragma once

#define VANTIX_CRT_COMMAND_SUCCESS 0x00
#define VANTIX_CRT_COMMAND_FAILURE 0x01
#define VANTIX_CRT_COMMAND_DUPLICATE 0x02
#define VANTIX_CRT_COMMAND_ONE_ADAP 0x03
#define VANTIX_CRT_COMMAND_ONE_FLAG 0x04
