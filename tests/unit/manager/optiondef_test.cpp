// SPDX-License-Identifier: Apache-2.0
// The tables built from options.def, checked for what a row can get wrong: an opcode whose top
// byte is not its order class, an option without a help text, an option that neither dispatch
// table runs, and a basic option lost by switching to advanced mode.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "comline.h"
#include "help.h"
#include "opcodes.h"
#include "optiondef.h"

namespace {

template <typename Table>
bool Runs(const Table& table, U32 opcode) {
  for (const OP_FUNCTION_MAP& row : table) {
    if (row.opcode == opcode) return row.zpiFunctionCall != nullptr;
  }
  return false;
}

TEST(OptionDefs, OrderClassIsTheOpcodesTopByte) {
  for (const OPTION_DEF& row : kOptionDefs) {
    if (row.isAlias || row.opcode == OP_CODE_INVALID) continue;
    EXPECT_EQ(row.opcode & OP_ORDER_MASK, row.orderClass)
        << std::hex << row.opcode << " " << (row.option.given ? row.option.value : "(no option)");
  }
}

// "-force" is accepted but never listed by the help; every other option has its usage text.
TEST(OptionDefs, EveryOptionHasAHelpRow) {
  std::set<std::string> withoutHelp;
  for (const STRING_OPCODE_MAP& row : OpCodeStrMap) {
    if (row.opcode == OP_CODE_INVALID) break;
    if (std::string(GetHelpString(row.opcode)).empty()) withoutHelp.insert(row.opString);
  }
  EXPECT_EQ(withoutHelp, std::set<std::string>{"-force"});
}

// Advanced mode runs everything basic mode runs, except "-o" itself; no option is left to
// "Operation not found" in both modes.
TEST(OptionDefs, EveryOptionRunsAndAdvancedModeKeepsTheBasicOnes) {
  for (const STRING_OPCODE_MAP& row : OpCodeStrMap) {
    if (row.opcode == OP_CODE_INVALID) break;
    SCOPED_TRACE(row.opString);
    const bool basic = Runs(opMapping, row.opcode);
    const bool advanced = Runs(opAdvancedMapping, row.opcode);
    EXPECT_TRUE(basic || advanced);
    if (row.opcode == OP_CODE_ADVANCED_OPS) {
      EXPECT_TRUE(basic);
      EXPECT_FALSE(advanced);
    } else if (basic) {
      EXPECT_TRUE(advanced);
    }
  }
}

// Each table ends with its closing row, which no command matches; lookups stop there.
TEST(OptionDefs, TablesEndWithTheirClosingRows) {
  EXPECT_EQ(opMapping.back().zpiFunctionCall, nullptr);
  EXPECT_EQ(opAdvancedMapping.back().opcode, OP_CODE_INVALID);
  EXPECT_EQ(opAdvancedMapping.back().zpiFunctionCall, nullptr);
  EXPECT_EQ(displayNodes.back().opcode, OP_CODE_INVALID);
  EXPECT_EQ(displayNodes.back().helpStringIndex, END_OF_HELP);
  EXPECT_STREQ(OpCodeStrMap.back().opString, "INVALID");
  EXPECT_EQ(OpCodeStrMap.back().opcode, OP_CODE_INVALID);
  EXPECT_EQ(OpCodeStrMap.back().argClass, PARAM_NONE);
}

}  // namespace
