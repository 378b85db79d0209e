// SPDX-License-Identifier: Apache-2.0
// Command codes and parameter kinds shared by the option table, the command manager and the
// operations. The top byte of an opcode is its order class: it decides when the command runs.
#pragma once

#include "types.h"

// Order classes (top byte of an opcode).
#define OP_ORDER_MASK 0xFF000000u
#define OP_INVALID 0x00000000u
#define OP_UNARY 0x01000000u
#define OP_BINARY 0x02000000u
#define OP_TERTIARY 0x03000000u
#define OP_QUATERNARY 0x04000000u
#define OP_QUINARY 0x05000000u
#define OP_LAST 0x06000000u
#define OP_FLASH_ALL 0x07000000u
#define OP_NOADAP_NEEDED 0x08000000u

// Opcodes: OP_CODE_<ID> for every row of options.def, and the code no command has.
inline constexpr U32 OP_CODE_INVALID = 0x00000000u;
#define FERROX_OPTION(id, option, opcode, ...) inline constexpr U32 OP_CODE_##id = opcode;
#include "options.def"

// Parameter kinds of an option (argClass): bits 3..0 count the parameters, then one nibble each.
#define PARAM_NUM_MASK 0x0000000Fu
#define PARAM_ONE_INFO_MASK 0x000000F0u
#define PARAM_TWO_INFO_MASK 0x00000F00u
#define PARAM_THREE_INFO_MASK 0x0000F000u
#define PARAM_FOUR_INFO_MASK 0x000F0000u
#define PARAM_FIVE_INFO_MASK 0x00F00000u
#define PARAM_SIX_INFO_MASK 0x0F000000u
#define PARAM_SEVEN_INFO_MASK 0xF0000000u
#define PARAM_ONE_SHIFT 4
#define PARAM_TWO_SHIFT 8
#define PARAM_THREE_SHIFT 12
#define PARAM_FOUR_SHIFT 16
#define PARAM_FIVE_SHIFT 20
#define PARAM_SIX_SHIFT 24
#define PARAM_SEVEN_SHIFT 28

// One parameter kind (a nibble).
#define PARAM_TYPE_MASK 0x3u
#define PARAM_TYPE_INT 0x0u
#define PARAM_TYPE_FILE 0x1u
#define PARAM_TYPE_STRING 0x2u
#define PARAM_FILE_WRITE 0x4u
#define PARAM_FILE_BINARY 0x8u
#define PARAM_INT_DECIMAL 0x8u

// Named classes.
#define PARAM_NONE 0x0u
#define PARAM_ONE_FILE_R_B 0x91u
#define PARAM_ONE_FILE_R_A 0x11u
#define PARAM_ONE_FILE_W_B 0xD1u
#define PARAM_ONE_FILE_W_A 0x51u
#define PARAM_TWO_FILE_R_B 0x992u
#define PARAM_THREE_FILE_R_B 0x9993u
#define PARAM_THREE_FILE_CONCAT 0xD993u
#define PARAM_ONE_INT 0x1u
#define PARAM_ONE_INT_DEC 0x81u
#define PARAM_TWO_INT 0x2u
#define PARAM_TWO_INT_DEC 0x882u
#define PARAM_THREE_INT 0x3u
#define PARAM_THREE_INT_DEC 0x8883u
#define PARAM_TWO_INT_ONE_STR 0x2003u
#define PARAM_ONE_STRING 0x21u
