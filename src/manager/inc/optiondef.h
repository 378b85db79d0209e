// SPDX-License-Identifier: Apache-2.0
// The rows of options.def as one table, and the tables the command manager runs by, built from it
// when the tool is compiled: both dispatch tables, the help texts, the help display and the test
// for commands allowed without an adapter. A table's size is the number of rows that belong in it.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>

#include "manager.h"
#include "opcodes.h"
#include "operations.h"
#include "resint.h"
#include "types.h"

// Where "-h" shows a help text: sorted by key, in both modes or only after "-o".
struct HELP_PLACE {
  U32 key;
  BOOLEAN shown;
  BOOLEAN advancedOnly;
};
constexpr HELP_PLACE HelpAt(U32 key) {
  return {key, TRUE, FALSE};
}
constexpr HELP_PLACE AdvancedHelpAt(U32 key) {
  return {key, TRUE, TRUE};
}
inline constexpr HELP_PLACE HELP_NOT_SHOWN = {0, FALSE, FALSE};

inline constexpr U32 NO_HELP = 0xFFFFFFFFu;
inline constexpr BOOLEAN NO_ADAPTER = TRUE;
inline constexpr BOOLEAN NEEDS_ADAPTER = FALSE;
// Help index of the closing row of displayNodes.
inline constexpr U32 END_OF_HELP = 0xFF;

// A column that a row may leave empty with nullptr. Whether it was given is kept beside the value,
// so that the checks below never compare an address with null: the sanitizer build does not
// accept such a comparison in a constant expression.
template <typename T>
struct OPTIONAL_COLUMN {
  T value;
  BOOLEAN given;
  constexpr OPTIONAL_COLUMN(std::nullptr_t) : value(nullptr), given(FALSE) {}
  constexpr OPTIONAL_COLUMN(T v) : value(v), given(TRUE) {}
};

// One row of options.def. An alias row carries only its option and its command's opcode.
struct OPTION_DEF {
  OPTIONAL_COLUMN<const CHAR*> option;  // none: the command has no option of its own
  U32 opcode;
  U32 orderClass;
  U32 argClass;
  OPTIONAL_COLUMN<OP_FUNCTION> basicOp;
  OPTIONAL_COLUMN<OP_FUNCTION> advancedOp;
  BOOLEAN noAdapter;
  U32 helpIndex;
  HELP_PLACE helpPlace;
  OPTIONAL_COLUMN<const CHAR*> helpText;
  BOOLEAN isAlias;
};

struct HELP_PAGING {
  U32 opcode;
  U8 lines;
};

// clang-format off
inline constexpr OPTION_DEF kOptionDefs[] = {
#define FERROX_OPTION(id, option, opcode, orderClass, parameters, basicOp, advancedOp, adapter, \
                      helpIndex, helpPlace, helpText)                                           \
  {option, opcode, orderClass, parameters, basicOp, advancedOp, adapter, helpIndex, helpPlace,  \
   helpText, FALSE},
#define FERROX_ALIAS(id, option) \
  {option, OP_CODE_##id, 0, 0, nullptr, nullptr, FALSE, NO_HELP, HELP_NOT_SHOWN, nullptr, TRUE},
#define FERROX_HELP_TEXT(helpIndex, helpText)                                                    \
  {nullptr, OP_CODE_INVALID, 0, 0, nullptr, nullptr, FALSE, helpIndex, HELP_NOT_SHOWN, helpText, \
   FALSE},
#include "options.def"
};

inline constexpr HELP_PAGING kHelpPaging[] = {
#define FERROX_PAGING(id, lines) {OP_CODE_##id, lines},
#include "options.def"
};
// clang-format on

namespace optiondef {

constexpr U32 LineEnds(const CHAR* text) {
  U32 count = 0;
  for (; *text != '\0'; ++text) count += *text == '\n' ? 1 : 0;
  return count;
}

inline constexpr std::size_t kNoRow = std::size(kOptionDefs);

// The index of a command's row (not an alias); kNoRow when the opcode has none.
constexpr std::size_t CommandIndex(U32 opcode) {
  for (std::size_t i = 0; i < std::size(kOptionDefs); ++i) {
    if (!kOptionDefs[i].isAlias && kOptionDefs[i].opcode == opcode) return i;
  }
  return kNoRow;
}

// What the help display counts for a row: its exception, or its text's line ends.
constexpr U8 PagedLines(const OPTION_DEF& row) {
  for (const HELP_PAGING& paging : kHelpPaging) {
    if (paging.opcode == row.opcode) return paging.lines;
  }
  return static_cast<U8>(LineEnds(row.helpText.value));
}

using OP_COLUMN = OPTIONAL_COLUMN<OP_FUNCTION> OPTION_DEF::*;

template <OP_COLUMN Op>
constexpr std::size_t DispatchRows() {
  std::size_t rows = 1;  // the closing row
  for (const OPTION_DEF& row : kOptionDefs) rows += (row.*Op).given ? 1 : 0;
  return rows;
}

// The rows that run an operation in one mode, in definition order, then the closing row.
template <OP_COLUMN Op>
constexpr auto DispatchTable() {
  std::array<OP_FUNCTION_MAP, DispatchRows<Op>()> table{};
  std::size_t at = 0;
  for (const OPTION_DEF& row : kOptionDefs) {
    if ((row.*Op).given) table[at++] = {row.opcode, (row.*Op).value};
  }
  table[at] = {OP_CODE_INVALID, nullptr};
  return table;
}

constexpr std::size_t HelpTextCount() {
  std::size_t count = 0;
  for (const OPTION_DEF& row : kOptionDefs) count += row.helpIndex != NO_HELP ? 1 : 0;
  return count;
}

constexpr auto HelpTexts() {
  std::array<const CHAR*, HelpTextCount()> texts{};
  for (const OPTION_DEF& row : kOptionDefs) {
    if (row.helpIndex != NO_HELP) texts[row.helpIndex] = row.helpText.value;
  }
  return texts;
}

constexpr std::size_t DisplayRows() {
  std::size_t rows = 1;  // the closing row
  for (const OPTION_DEF& row : kOptionDefs) rows += row.helpPlace.shown ? 1 : 0;
  return rows;
}

// The shown texts sorted by their keys, then the closing row.
constexpr auto DisplayTable() {
  std::array<std::size_t, DisplayRows() - 1> shown{};
  std::size_t at = 0;
  for (std::size_t i = 0; i < std::size(kOptionDefs); ++i) {
    if (kOptionDefs[i].helpPlace.shown) shown[at++] = i;
  }
  std::sort(shown.begin(), shown.end(), [](std::size_t a, std::size_t b) {
    return kOptionDefs[a].helpPlace.key < kOptionDefs[b].helpPlace.key;
  });
  std::array<HELP_DISPLAY_NODE, DisplayRows()> table{};
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const OPTION_DEF& row = kOptionDefs[shown[i]];
    table[i] = {row.opcode, row.helpIndex, PagedLines(row), row.helpPlace.advancedOnly};
  }
  table[shown.size()] = {OP_CODE_INVALID, END_OF_HELP, 0xFF, FALSE};
  return table;
}

// What the views rely on, checked when the tool is compiled.
constexpr bool HelpIndexesRunWithoutGap() {
  for (std::size_t index = 0; index < HelpTextCount(); ++index) {
    std::size_t holders = 0;
    for (const OPTION_DEF& row : kOptionDefs) holders += row.helpIndex == index ? 1 : 0;
    if (holders != 1) return false;
  }
  return true;
}

constexpr bool ShownRowsAreCommandsWithText() {
  for (std::size_t a = 0; a < std::size(kOptionDefs); ++a) {
    const OPTION_DEF& row = kOptionDefs[a];
    if (!row.helpPlace.shown) continue;
    if (!row.helpText.given || row.helpIndex == NO_HELP || row.opcode == OP_CODE_INVALID) {
      return false;
    }
    for (std::size_t b = 0; b < std::size(kOptionDefs); ++b) {
      const HELP_PLACE& other = kOptionDefs[b].helpPlace;
      if (a != b && other.shown && other.key == row.helpPlace.key) return false;
    }
  }
  return true;
}

constexpr bool CommandsHaveOneRowEach() {
  for (std::size_t i = 0; i < std::size(kOptionDefs); ++i) {
    const OPTION_DEF& row = kOptionDefs[i];
    if (!row.isAlias && row.opcode != OP_CODE_INVALID && CommandIndex(row.opcode) != i) {
      return false;
    }
  }
  return true;
}

constexpr bool AliasesNameKnownCommands() {
  for (const OPTION_DEF& row : kOptionDefs) {
    if (row.isAlias && CommandIndex(row.opcode) == kNoRow) return false;
  }
  return true;
}

// An exception must name a shown row and differ from what the rule would count.
constexpr bool PagingExceptionsAreExceptions() {
  for (const HELP_PAGING& paging : kHelpPaging) {
    const std::size_t at = CommandIndex(paging.opcode);
    if (at == kNoRow || !kOptionDefs[at].helpPlace.shown) return false;
    if (paging.lines == LineEnds(kOptionDefs[at].helpText.value)) return false;
  }
  return true;
}

static_assert(HelpIndexesRunWithoutGap(),
              "options.def: help indexes must be 0, 1, 2, ... once each");
static_assert(ShownRowsAreCommandsWithText(),
              "options.def: a shown help row needs a command, a text and a key of its own");
static_assert(CommandsHaveOneRowEach(), "options.def: two rows define one opcode");
static_assert(AliasesNameKnownCommands(), "options.def: an alias names a command defined above");
static_assert(PagingExceptionsAreExceptions(),
              "options.def: a paging exception names a shown row and differs from its text");

}  // namespace optiondef

inline constexpr auto opMapping = optiondef::DispatchTable<&OPTION_DEF::basicOp>();
// No row for OP_CODE_ADVANCED_OPS: once advanced, a further "-o" has nothing to do.
inline constexpr auto opAdvancedMapping = optiondef::DispatchTable<&OPTION_DEF::advancedOp>();
inline constexpr auto helpStrings = optiondef::HelpTexts();
inline constexpr auto displayNodes = optiondef::DisplayTable();

// TRUE for the commands that make sense on a host without adapters.
constexpr BOOLEAN AllowedWithoutAdapter(U32 opcode) {
  const std::size_t at = optiondef::CommandIndex(opcode);
  return at != optiondef::kNoRow && kOptionDefs[at].noAdapter ? TRUE : FALSE;
}
