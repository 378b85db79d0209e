// SPDX-License-Identifier: Apache-2.0
// Command-line reading: the option table, the walk over the argument list and the reading of
// each option's parameters into the command the manager has just created.
#pragma once

#include <array>
#include <cstddef>
#include <iterator>
#include <string_view>

#include "opcodes.h"
#include "optiondef.h"
#include "types.h"

#define MAX_OP_STRING_SIZE 20
// Size of stringBuffer: an argument holds at most MAX_ARG_STRING_SIZE - 1 characters.
#define MAX_ARG_STRING_SIZE 512

// One row of the option table.
typedef struct {
  U32 opcode;
  U32 argClass;
  CHAR opString[MAX_OP_STRING_SIZE];
} STRING_OPCODE_MAP;

namespace optiondef {

constexpr std::size_t OptionRows() {
  std::size_t rows = 1;  // the closing row
  for (const OPTION_DEF& row : kOptionDefs) rows += row.option.given ? 1 : 0;
  return rows;
}

constexpr bool OptionsFitAndDiffer() {
  for (std::size_t a = 0; a < std::size(kOptionDefs); ++a) {
    if (!kOptionDefs[a].option.given) continue;
    const std::string_view option = kOptionDefs[a].option.value;
    if (option.size() >= MAX_OP_STRING_SIZE) return false;
    for (std::size_t b = 0; b < std::size(kOptionDefs); ++b) {
      if (a != b && kOptionDefs[b].option.given && option == kOptionDefs[b].option.value) {
        return false;
      }
    }
  }
  return true;
}
static_assert(OptionsFitAndDiffer(), "options.def: an option is too long or given twice");

// Every row with an option, in definition order (an alias with its command's parameters), then
// the closing row {OP_CODE_INVALID, PARAM_NONE, "INVALID"}.
constexpr auto OptionTable() {
  std::array<STRING_OPCODE_MAP, OptionRows()> table{};
  std::size_t at = 0;
  auto put = [&](U32 opcode, U32 argClass, std::string_view option) {
    table[at] = {opcode, argClass, {}};
    for (std::size_t i = 0; i < option.size(); ++i) table[at].opString[i] = option[i];
    at++;
  };
  for (const OPTION_DEF& row : kOptionDefs) {
    if (!row.option.given) continue;
    put(row.opcode, kOptionDefs[CommandIndex(row.opcode)].argClass, row.option.value);
  }
  put(OP_CODE_INVALID, PARAM_NONE, "INVALID");
  return table;
}

}  // namespace optiondef

extern const std::array<STRING_OPCODE_MAP, optiondef::OptionRows()> OpCodeStrMap;

// TRUE when "-json" stands among the options of argv[1 .. argc - 1] (not as a parameter).
BOOLEAN OptionsAskForReport(U16 argc, CHAR* const* argv);
// Reads every option of argv[1 .. argc - 1] into commands, then runs them (ExecuteCommand).
BOOLEAN CommandLineEntry(U16 argc, CHAR** argv);
// Copies the next argument into stringBuffer and advances; FALSE when none is left.
BOOLEAN GetNextArgs(VOID);
// Opcode of the first row whose option equals arg exactly; OP_CODE_INVALID when none does.
U32 LookupOpcode(const CHAR* arg);
// Reads the parameters that argInfo describes into the current command.
BOOLEAN ParseComArgs(U32 argInfo);
// Reads one parameter of kind argInfo (one nibble) as parameter paramNum (1..3).
BOOLEAN ParseArg(U32 argInfo, U32 paramNum);
