// The dispatch tables against the option table: basic mode knows exactly twenty-three options, and
// the advanced table knows every option except "-o" itself.
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "comline.h"
#include "opcodes.h"
#include "resint.h"

namespace {

bool HasRow(const OP_FUNCTION_MAP* table, U32 rows, U32 opcode) {
  for (U32 i = 0; i < rows; ++i) {
    if (table[i].opcode == opcode) return true;
  }
  return false;
}

TEST(ManagerDispatch, BasicAndAdvancedTablesCoverTheirOptions) {
  const std::set<std::string> basic = {
      "-c",     "-o",   "-cpci",      "-f",     "-sbr",     "-force", "-s",      "-debug",
      "-fwall", "-b",   "-biosall",   "-list",  "-listall", "-?",     "-h",      "-help",
      "-l",     "-ver", "-ufirmware", "-ubios", "-noreset", "-json",  "-dryrun", "-listfull"};
  size_t options = 0;
  for (const STRING_OPCODE_MAP& row : OpCodeStrMap) {
    if (row.opcode == OP_CODE_INVALID) continue;
    ++options;
    const std::string option = row.opString;
    EXPECT_EQ(HasRow(opMapping, OP_MAPPING_ROWS, row.opcode), basic.count(option) == 1) << option;
    EXPECT_EQ(HasRow(opAdvancedMapping, OP_ADVANCED_MAPPING_ROWS, row.opcode), option != "-o")
        << option;
  }
  EXPECT_EQ(options, 51u);
  EXPECT_TRUE(HasRow(opAdvancedMapping, OP_ADVANCED_MAPPING_ROWS, OP_CODE_FW_FLASH_DOWNGRADE));
  // Each table ends with its closing row, which no command matches.
  EXPECT_EQ(opMapping[OP_MAPPING_ROWS - 1].opcode, OP_CODE_INVALID);
  EXPECT_EQ(opMapping[OP_MAPPING_ROWS - 1].zpiFunctionCall, nullptr);
  EXPECT_EQ(opAdvancedMapping[OP_ADVANCED_MAPPING_ROWS - 1].opcode, OP_CODE_INVALID);
  EXPECT_EQ(opAdvancedMapping[OP_ADVANCED_MAPPING_ROWS - 1].zpiFunctionCall, nullptr);
}

}  // namespace
