// SPDX-License-Identifier: Apache-2.0
// Prints the tool's option table for the documentation tests: one line per option in table order,
// with its parameter word, opcode and the dispatch table that runs it without "-o" (basic) or
// only with it (advanced). An option that neither table has a row for is printed as "none".
#include <cstdio>

#include "comline.h"
#include "opcodes.h"
#include "optiondef.h"

namespace {

template <typename Table>
bool HasRow(const Table& table, U32 opcode) {
  for (const OP_FUNCTION_MAP& row : table) {
    if (row.opcode == opcode) return true;
  }
  return false;
}

const char* TableOf(U32 opcode) {
  if (HasRow(opMapping, opcode)) return "basic";
  if (HasRow(opAdvancedMapping, opcode)) return "advanced";
  return "none";
}

}  // namespace

int main() {
  for (const STRING_OPCODE_MAP& row : OpCodeStrMap) {
    if (row.opcode == OP_CODE_INVALID) break;
    std::printf("%s\t0x%08X\t0x%08X\t%s\n", row.opString, static_cast<unsigned>(row.argClass),
                static_cast<unsigned>(row.opcode), TableOf(row.opcode));
  }
  return 0;
}
