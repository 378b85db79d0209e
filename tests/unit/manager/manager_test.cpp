// SPDX-License-Identifier: Apache-2.0
// Command creation and the execution order: which commands each order class accepts, the refusals
// (duplicates, a second adapter choice, a second tertiary command, no adapter), the flash-all
// purge, and the order in which GetNextCommand hands the commands out.
#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "manager_fixture.h"
#include "opcodes.h"
#include "rescons.h"

namespace {

// Checks how CreateCommand sorts commands into one list per order class and how GetNextCommand
// hands them out again; no operation is executed. The creation tests compare each return code and
// then every list, so a command in the wrong list shows up as well. The order tests create
// commands, draw them until none is left and compare the sequence, and they select an adapter
// themselves where the choice operation would have done so. The last tests cover the purge and the
// release of tracked memory.
struct ListExpectation {
  U32 orderClass;
  std::vector<U32> opcodes;
};

struct CreateCase {
  const char* name;
  bool noAdapter;
  std::vector<U32> opcodes;
  // Runs parallel to opcodes, one result for each command created.
  std::vector<U8> results;
  std::vector<ListExpectation> lists;  // every list not named here must be empty
  const char* output;
};
void PrintTo(const CreateCase& c, std::ostream* os) {
  *os << c.name;
}

// A class left out here would never be compared, so a command wrongly queued in it would go
// unnoticed.
const U32 kAllClasses[] = {OP_UNARY,   OP_BINARY, OP_TERTIARY,  OP_QUATERNARY,
                           OP_QUINARY, OP_LAST,   OP_FLASH_ALL, OP_NOADAP_NEEDED};

// Walks from the head of the list, so the result shows the order of queuing; an empty list gives
// an empty vector.
std::vector<U32> ListOpcodes(U32 orderClass) {
  std::vector<U32> opcodes;
  for (const COMMAND_NODE* node = GetCommandList(orderClass); node != nullptr; node = node->next) {
    opcodes.push_back(node->opcode);
  }
  return opcodes;
}

// In FlashAllPurgesBeforeAndAfter the first flash-all command removes the adapter choice and the
// listing queued earlier, while silent output stays. The later single flashes and the upload still
// return success but are not queued, and the notice is printed once. The second flash of all
// firmware is a duplicate, while the boot flash for all adapters is another opcode and is added.
// In NoAdapterModeKeepsOnlyFourCommands each of the two refused commands prints its own error
// line.
const CreateCase kCreateCases[] = {
    {"UnaryDuplicate",
     false,
     {OP_CODE_SILENT_OUTPUT, OP_CODE_DEBUG_OUTPUT, OP_CODE_SILENT_OUTPUT},
     {VANTIX_CRT_COMMAND_SUCCESS, VANTIX_CRT_COMMAND_SUCCESS, VANTIX_CRT_COMMAND_DUPLICATE},
     {{OP_UNARY, {OP_CODE_SILENT_OUTPUT, OP_CODE_DEBUG_OUTPUT}}},
     ""},
    {"OneAdapterChoiceWhicheverOption",
     false,
     {OP_CODE_CHOOSE_ADAP_NUM, OP_CODE_CHOOSE_ADAP_PCI_INFO, OP_CODE_CHOOSE_ADAP_NUM},
     {VANTIX_CRT_COMMAND_SUCCESS, VANTIX_CRT_COMMAND_ONE_ADAP, VANTIX_CRT_COMMAND_ONE_ADAP},
     {{OP_BINARY, {OP_CODE_CHOOSE_ADAP_NUM}}},
     ""},
    {"OneTertiaryEvenOfAnotherOpcode",
     false,
     {OP_CODE_FW_FLASH, OP_CODE_RESET, OP_CODE_DOWNLOAD_COMPLETE_FLASH},
     {VANTIX_CRT_COMMAND_SUCCESS, VANTIX_CRT_COMMAND_DUPLICATE, VANTIX_CRT_COMMAND_DUPLICATE},
     {{OP_TERTIARY, {OP_CODE_FW_FLASH}}},
     ""},
    {"BiosFlashTwiceOtherQuaternaryOnce",
     false,
     {OP_CODE_BIOS_FLASH, OP_CODE_ERASE_FLASH, OP_CODE_BIOS_FLASH, OP_CODE_ERASE_FLASH},
     {VANTIX_CRT_COMMAND_SUCCESS, VANTIX_CRT_COMMAND_SUCCESS, VANTIX_CRT_COMMAND_SUCCESS,
      VANTIX_CRT_COMMAND_DUPLICATE},
     {{OP_QUATERNARY, {OP_CODE_BIOS_FLASH, OP_CODE_ERASE_FLASH, OP_CODE_BIOS_FLASH}}},
     ""},
    {"QuinaryAndLastDuplicates",
     false,
     {OP_CODE_VPD_PROG, OP_CODE_LIST_CONTROLLER, OP_CODE_UPLOAD_FW, OP_CODE_VPD_PROG,
      OP_CODE_LIST_CONTROLLER},
     {VANTIX_CRT_COMMAND_SUCCESS, VANTIX_CRT_COMMAND_SUCCESS, VANTIX_CRT_COMMAND_SUCCESS,
      VANTIX_CRT_COMMAND_DUPLICATE, VANTIX_CRT_COMMAND_DUPLICATE},
     {{OP_QUINARY, {OP_CODE_VPD_PROG, OP_CODE_UPLOAD_FW}}, {OP_LAST, {OP_CODE_LIST_CONTROLLER}}},
     ""},
    {"FlashAllPurgesBeforeAndAfter",
     false,
     {OP_CODE_CHOOSE_ADAP_NUM, OP_CODE_LIST_CONTROLLER, OP_CODE_SILENT_OUTPUT, OP_CODE_FW_FLASH_ALL,
      OP_CODE_FW_FLASH, OP_CODE_UPLOAD_FW, OP_CODE_BIOS_FLASH, OP_CODE_BIOS_FLASH_ALL,
      OP_CODE_FW_FLASH_ALL, OP_CODE_FERROX_VER},
     {VANTIX_CRT_COMMAND_SUCCESS, VANTIX_CRT_COMMAND_SUCCESS, VANTIX_CRT_COMMAND_SUCCESS,
      VANTIX_CRT_COMMAND_SUCCESS, VANTIX_CRT_COMMAND_SUCCESS, VANTIX_CRT_COMMAND_SUCCESS,
      VANTIX_CRT_COMMAND_SUCCESS, VANTIX_CRT_COMMAND_SUCCESS, VANTIX_CRT_COMMAND_DUPLICATE,
      VANTIX_CRT_COMMAND_SUCCESS},
     {{OP_UNARY, {OP_CODE_SILENT_OUTPUT}},
      {OP_FLASH_ALL, {OP_CODE_FW_FLASH_ALL, OP_CODE_BIOS_FLASH_ALL}},
      {OP_NOADAP_NEEDED, {OP_CODE_FERROX_VER}}},
     "\tIgnoring All other commands except for output flags\n"},
    {"NoAdapterModeKeepsOnlyFourCommands",
     true,
     {OP_CODE_DISPLAY_HELP, OP_CODE_ADVANCED_OPS, OP_CODE_LIST_CONTROLLER, OP_CODE_FERROX_VER,
      OP_CODE_DISPLAY_HELP, OP_CODE_CONCAT_NVDATA, OP_CODE_SILENT_OUTPUT},
     {VANTIX_CRT_COMMAND_SUCCESS, VANTIX_CRT_COMMAND_SUCCESS, VANTIX_CRT_COMMAND_FAILURE,
      VANTIX_CRT_COMMAND_SUCCESS, VANTIX_CRT_COMMAND_DUPLICATE, VANTIX_CRT_COMMAND_SUCCESS,
      VANTIX_CRT_COMMAND_FAILURE},
     {{OP_NOADAP_NEEDED,
       {OP_CODE_DISPLAY_HELP, OP_CODE_ADVANCED_OPS, OP_CODE_FERROX_VER, OP_CODE_CONCAT_NVDATA}}},
     "\tERROR: Command Not allowed without an adapter!\n\tERROR: Command Not allowed without an "
     "adapter!\n"},
    {"ClassWithoutListAcceptedNotQueued",
     false,
     {0x09000001u, OP_CODE_INVALID},
     {VANTIX_CRT_COMMAND_SUCCESS, VANTIX_CRT_COMMAND_SUCCESS},
     {},
     ""},
};

class ManagerCreateTest : public ManagerTest, public ::testing::WithParamInterface<CreateCase> {};

TEST_P(ManagerCreateTest, QueuesByOrderClass) {
  const CreateCase& c = GetParam();
  // The mode has to be set before the first command, because CreateCommand decides by it which
  // commands to accept and into which list they go.
  SetNoAdap(c.noAdapter ? TRUE : FALSE);
  // The loop reads both vectors with one index, so different lengths have to stop the test.
  ASSERT_EQ(c.opcodes.size(), c.results.size());
  for (size_t i = 0; i < c.opcodes.size(); ++i) {
    EXPECT_EQ(CreateCommand(c.opcodes[i]), c.results[i]) << "command " << i;
    // A refused node is still the current command, so its parameters can be read into it.
    ASSERT_NE(GetCurrentCommand(), nullptr);
    EXPECT_EQ(GetCurrentCommand()->opcode, c.opcodes[i]);
  }
  for (U32 orderClass : kAllClasses) {
    // Stays empty unless the case names this class, which is how lists that should hold nothing
    // are checked.
    std::vector<U32> expected;
    for (const ListExpectation& list : c.lists) {
      if (list.orderClass == orderClass) expected = list.opcodes;
    }
    EXPECT_EQ(ListOpcodes(orderClass), expected) << "class " << std::hex << orderClass;
  }
  EXPECT_EQ(Output(), c.output);
  // Flash-all mode must be on exactly when the flash-all list holds something.
  EXPECT_EQ(IsFlashAllMode(), !ListOpcodes(OP_FLASH_ALL).empty() ? TRUE : FALSE);
}

INSTANTIATE_TEST_SUITE_P(Classes, ManagerCreateTest, ::testing::ValuesIn(kCreateCases),
                         [](const auto& tpi) { return std::string(tpi.param.name); });

// ---- execution order ----------------------------------------------------------------------

// Marks the implied "-c 0" in an expected order (it is made by GetNextCommand, not queued).
const U32 kImplied = 0xFFFFFFFFu;

struct OrderCase {
  const char* name;
  bool noAdapter;
  bool choiceSelects;  // a handed-out adapter choice selects adapter 0, as its operation would
  std::vector<U32> created;
  std::vector<U32> order;
};
void PrintTo(const OrderCase& c, std::ostream* os) {
  *os << c.name;
}

// In normal mode the classes run as unary, no adapter needed, choice, tertiary, quaternary,
// quinary, last, and within a class the order of creation holds: the boot flash comes before the
// erase because it was created first. In NoAdapterMode all commands share one list, so the version
// stays ahead of help and advanced mode. ImpliedChoiceOnlyOnceWhenItSelectsNothing leaves the
// selection empty after the implied choice, which still must not be made a second time.
const OrderCase kOrderCases[] = {
    {"GivenChoiceRunsBeforeTheRest",
     false,
     true,
     {OP_CODE_LIST_CONTROLLER, OP_CODE_VPD_PROG, OP_CODE_BIOS_FLASH, OP_CODE_FW_FLASH,
      OP_CODE_CHOOSE_ADAP_NUM, OP_CODE_SILENT_OUTPUT, OP_CODE_FERROX_VER, OP_CODE_ADVANCED_OPS,
      OP_CODE_ERASE_FLASH, OP_CODE_LIST_ALL_CNTRLS},
     {OP_CODE_SILENT_OUTPUT, OP_CODE_ADVANCED_OPS, OP_CODE_FERROX_VER, OP_CODE_CHOOSE_ADAP_NUM,
      OP_CODE_FW_FLASH, OP_CODE_BIOS_FLASH, OP_CODE_ERASE_FLASH, OP_CODE_VPD_PROG,
      OP_CODE_LIST_CONTROLLER, OP_CODE_LIST_ALL_CNTRLS}},
    {"ImpliedChoiceBeforeFirstAdapterCommand",
     false,
     true,
     {OP_CODE_LIST_CONTROLLER, OP_CODE_SILENT_OUTPUT, OP_CODE_BIOS_FLASH},
     {OP_CODE_SILENT_OUTPUT, kImplied, OP_CODE_BIOS_FLASH, OP_CODE_LIST_CONTROLLER}},
    {"ImpliedChoiceOnlyOnceWhenItSelectsNothing",
     false,
     false,
     {OP_CODE_LIST_CONTROLLER, OP_CODE_LIST_ALL_CNTRLS},
     {kImplied, OP_CODE_LIST_CONTROLLER, OP_CODE_LIST_ALL_CNTRLS}},
    {"OnlyUnaryNoChoice",
     false,
     true,
     {OP_CODE_DEBUG_OUTPUT, OP_CODE_DISPLAY_HELP},
     {OP_CODE_DEBUG_OUTPUT, OP_CODE_DISPLAY_HELP}},
    {"FlashAllWithoutChoice",
     false,
     true,
     {OP_CODE_FW_FLASH_ALL, OP_CODE_SILENT_OUTPUT, OP_CODE_LIST_CONTROLLER, OP_CODE_RESET_ALL},
     {OP_CODE_SILENT_OUTPUT, OP_CODE_FW_FLASH_ALL, OP_CODE_RESET_ALL}},
    {"NoAdapterMode",
     true,
     true,
     {OP_CODE_FERROX_VER, OP_CODE_DISPLAY_HELP, OP_CODE_ADVANCED_OPS},
     {OP_CODE_FERROX_VER, OP_CODE_DISPLAY_HELP, OP_CODE_ADVANCED_OPS}},
};

class ManagerOrderTest : public ManagerTest, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(ManagerOrderTest, HandsOutInExecutionOrder) {
  const OrderCase& c = GetParam();
  AddAdapter(0x01000001, 0, 0x20000000);
  AddAdapter(0x01000002, 1, 0x20000000);
  SetNoAdap(c.noAdapter ? TRUE : FALSE);
  // Keeps the address of each created node, since an implied choice has the same opcode as a given
  // one and can only be recognised by its address.
  std::vector<const COMMAND_NODE*> createdNodes;
  for (U32 opcode : c.created) {
    ASSERT_EQ(CreateCommand(opcode), VANTIX_CRT_COMMAND_SUCCESS);
    createdNodes.push_back(GetCurrentCommand());
  }

  std::vector<U32> order;
  std::vector<const COMMAND_NODE*> seen;
  // Each successful call makes the node it hands out the current command.
  while (GetNextCommand()) {
    const COMMAND_NODE* node = GetCurrentCommand();
    ASSERT_NE(node, nullptr);
    // The longest expected order has 10 entries, so reaching 20 means the loop would not end by
    // itself.
    ASSERT_LT(order.size(), 20u) << "GetNextCommand does not run dry";
    const bool implied =
        std::find(createdNodes.begin(), createdNodes.end(), node) == createdNodes.end();
    if (implied) {
      EXPECT_EQ(node->opcode, OP_CODE_CHOOSE_ADAP_NUM);
    }
    if (implied) {
      // The implied choice must name adapter 0, so it acts like a typed "-c 0".
      EXPECT_EQ(node->intOneLow, 0u);
    }
    order.push_back(implied ? kImplied : node->opcode);
    for (const COMMAND_NODE* other : seen) EXPECT_NE(other, node) << "a node is handed out twice";
    seen.push_back(node);
    // Nothing is executed here, so the effect of the choice operation is imitated; cases without
    // choiceSelects leave the selection as it is.
    if (node->opcode == OP_CODE_CHOOSE_ADAP_NUM && c.choiceSelects) adapterSelected = adapterList;
    // No choice command is handed out in flash-all mode, yet the first adapter must already be
    // selected when this command arrives.
    if (node->opcode == OP_CODE_FW_FLASH_ALL) {
      EXPECT_EQ(adapterSelected, adapterList);
    }
  }
  EXPECT_EQ(order, c.order);
}

INSTANTIATE_TEST_SUITE_P(Order, ManagerOrderTest, ::testing::ValuesIn(kOrderCases),
                         [](const auto& tpi) { return std::string(tpi.param.name); });

TEST_F(ManagerTest, PurgeKeepsUnaryFlashAllAndVersion) {
  // One command for each class except flash-all, so each list the purge must empty has something
  // in it beforehand.
  for (U32 opcode :
       {OP_CODE_SILENT_OUTPUT, OP_CODE_CHOOSE_ADAP_NUM, OP_CODE_RESET, OP_CODE_ERASE_FLASH,
        OP_CODE_SHOW_VPD, OP_CODE_LIST_CONTROLLER, OP_CODE_FERROX_VER}) {
    ASSERT_EQ(CreateCommand(opcode), VANTIX_CRT_COMMAND_SUCCESS);
  }
  PurgeCommandList();
  for (U32 orderClass : {OP_BINARY, OP_TERTIARY, OP_QUATERNARY, OP_QUINARY, OP_LAST}) {
    EXPECT_EQ(GetCommandList(orderClass), nullptr) << std::hex << orderClass;
  }
  EXPECT_EQ(ListOpcodes(OP_UNARY), std::vector<U32>{OP_CODE_SILENT_OUTPUT});
  EXPECT_EQ(ListOpcodes(OP_NOADAP_NEEDED), std::vector<U32>{OP_CODE_FERROX_VER});
  // Purging by itself must not switch flash-all mode on.
  EXPECT_FALSE(IsFlashAllMode());
}

TEST_F(ManagerTest, TrackedMemoryIsZeroFilledAndReleasedTogether) {
  const U32 sizes[] = {1, 64, 4096};
  for (U32 size : sizes) {
    // The blocks are not freed one by one; they belong to the tracker until CleanMemory releases
    // them, so no pointer may be used after that call.
    const U8* block = static_cast<const U8*>(TrackMem(size));
    ASSERT_NE(block, nullptr);
    for (U32 i = 0; i < size; ++i) ASSERT_EQ(block[i], 0) << "byte " << i << " of " << size;
  }
  // This buffer is not released here either and is left to the same clean-up.
  EXPECT_NE(RequestBuffer(16), nullptr);
  CleanMemory();  // the sanitizer build reports anything left behind
  CleanMemory();  // a second release finds nothing to free
}

}  // namespace
