// SPDX-License-Identifier: Apache-2.0
// Command manager: queues the commands of the command line by order class and hands them out in
// the fixed execution order (execute.cpp runs them and reports their failures). Also the modes,
// the operational check of the selected controller and the switch of the adapter in use.
#include "manager.h"

#include <cstring>

#include "adapter.h"
#include "help.h"
#include "manager_testing.h"
#include "mgrstate.h"
#include "opcodes.h"
#include "optiondef.h"
#include "operations.h"
#include "palmemio.h"
#include "palguard.h"
#include "palprint.h"
#include "palzpi.h"
#include "zpi2_init.h"

MANAGER_STATE gManager = {};
CHAR inputBuffer[MAX_INPUT_STRING];

COMMAND_NODE** ManagerListOfClass(U32 orderClass) {
  switch (orderClass & OP_ORDER_MASK) {
    case OP_UNARY:
      return &gManager.unaryOps;
    case OP_BINARY:
      return &gManager.binaryOps;
    case OP_TERTIARY:
      return &gManager.tertiaryOps;
    case OP_QUATERNARY:
      return &gManager.quaternaryOps;
    case OP_QUINARY:
      return &gManager.quinaryOps;
    case OP_LAST:
      return &gManager.lastOps;
    case OP_FLASH_ALL:
      return &gManager.flashAllOps;
    case OP_NOADAP_NEEDED:
      return &gManager.noAdapNecOps;
    default:
      return nullptr;
  }
}

BOOLEAN InitManager(VOID) {
  gManager.FunctionMap = opMapping.data();
  gManager.functionMapRows = static_cast<U32>(opMapping.size());
  gManager.outputFlags = OUTPUT_NORMAL;
  gManager.flashAll = FALSE;
  gManager.NoAdapter = FALSE;
  return TRUE;
}

VOID SetNoAdap(BOOLEAN flagVal) {
  gManager.NoAdapter = flagVal;
}
BOOLEAN IsFlashAllMode(VOID) {
  return gManager.flashAll;
}
BOOLEAN IsAdvancedMode(VOID) {
  return gManager.FunctionMap == opAdvancedMapping.data() ? TRUE : FALSE;
}
U8 GetOutputFlags(VOID) {
  return gManager.outputFlags;
}
VOID SetOutputFlags(U8 mode) {
  gManager.outputFlags = mode;
}

BOOLEAN SetAdvancedMode(U32 pciChip, U16* status, U32* logInfo) {
  (void)pciChip;
  gManager.FunctionMap = opAdvancedMapping.data();
  gManager.functionMapRows = static_cast<U32>(opAdvancedMapping.size());
  *status = 0;
  *logInfo = 0;
  ShowText(OUTPUT_SILENT, "\tAdvanced Mode Set\n\n");
  return TRUE;
}

COMMAND_NODE* GetCurrentCommand(VOID) {
  return gManager.currentCommand;
}

COMMAND_NODE* GetCommandList(U32 orderClass) {
  COMMAND_NODE** list = ManagerListOfClass(orderClass);
  return list ? *list : nullptr;
}

VOID ResetManagerState(VOID) {
  ResetAdapterRegistry();  // its entries live in the tracked memory released here
  CleanMemory();
  gManager = MANAGER_STATE{};
  std::memset(inputBuffer, 0, sizeof(inputBuffer));
  InitManager();
  ResetHelpState();
}

VOID ManagerUseDispatchTable(const OP_FUNCTION_MAP* table, U32 rows) {
  gManager.FunctionMap = table;
  gManager.functionMapRows = rows;
}

// ---- building the lists -------------------------------------------------------------------

BOOLEAN IsDuplicate(const COMMAND_NODE* list, U32 opcode) {
  if (opcode == OP_CODE_BIOS_FLASH) return FALSE;  // several boot images may be flashed in one run
  for (; list != nullptr; list = list->next) {
    if (list->opcode == opcode) return TRUE;
  }
  return FALSE;
}

static VOID AppendToList(COMMAND_NODE** list, COMMAND_NODE* node) {
  while (*list != nullptr) list = &(*list)->next;
  *list = node;
}

// Appends unless the list already holds the opcode.
static U8 QueueUnique(COMMAND_NODE** list, COMMAND_NODE* node) {
  if (IsDuplicate(*list, node->opcode)) return VANTIX_CRT_COMMAND_DUPLICATE;
  AppendToList(list, node);
  return VANTIX_CRT_COMMAND_SUCCESS;
}

static U8 QueueByClass(COMMAND_NODE* node) {
  const U32 orderClass = node->opcode & OP_ORDER_MASK;
  COMMAND_NODE** list = ManagerListOfClass(orderClass);
  switch (orderClass) {
    case OP_BINARY:
      if (*list != nullptr) return VANTIX_CRT_COMMAND_ONE_ADAP;
      *list = node;
      return VANTIX_CRT_COMMAND_SUCCESS;
    case OP_TERTIARY:
      if (*list != nullptr) return VANTIX_CRT_COMMAND_DUPLICATE;
      *list = node;
      return VANTIX_CRT_COMMAND_SUCCESS;
    case OP_FLASH_ALL: {
      const BOOLEAN first = *list == nullptr ? TRUE : FALSE;
      const U8 result = QueueUnique(list, node);
      if (first && result == VANTIX_CRT_COMMAND_SUCCESS) {
        gManager.flashAll = TRUE;
        ShowText(OUTPUT_SILENT, "\tIgnoring All other commands except for output flags\n");
      }
      return result;
    }
    case OP_UNARY:
    case OP_QUATERNARY:
    case OP_QUINARY:
    case OP_LAST:
    case OP_NOADAP_NEEDED:
      return QueueUnique(list, node);
    default:
      return VANTIX_CRT_COMMAND_SUCCESS;  // not a queued class: accepted, never run
  }
}

U8 CreateCommand(U32 opcode) {
  COMMAND_NODE* node = static_cast<COMMAND_NODE*>(TrackMem(sizeof(COMMAND_NODE)));
  gManager.currentCommand = node;
  if (node == nullptr) return VANTIX_CRT_COMMAND_FAILURE;
  node->opcode = opcode;

  U8 result;
  if (gManager.NoAdapter) {
    if (AllowedWithoutAdapter(opcode)) {
      result = QueueUnique(&gManager.noAdapNecOps, node);
    } else {
      ShowText(OUTPUT_SILENT, "\tERROR: Command Not allowed without an adapter!\n");
      result = VANTIX_CRT_COMMAND_FAILURE;
    }
  } else {
    result = QueueByClass(node);
  }
  // Once a flash-all command exists, only output flags, "-ver" and flash-all commands remain.
  if (gManager.flashAll) PurgeCommandList();
  return result;
}

VOID PurgeCommandList(VOID) {
  gManager.binaryOps = nullptr;
  gManager.tertiaryOps = nullptr;
  gManager.quaternaryOps = nullptr;
  gManager.quinaryOps = nullptr;
  gManager.lastOps = nullptr;
}

// ---- handing out the commands -------------------------------------------------------------

static BOOLEAN TakeHead(COMMAND_NODE** list) {
  COMMAND_NODE* node = *list;
  if (node == nullptr) return FALSE;
  *list = node->next;
  node->next = nullptr;
  gManager.currentCommand = node;
  return TRUE;
}

// A command that needs an adapter runs on adapter 0 when no choice was given: hand out "-c 0"
// first and leave the waiting command queued. Only once per run: when that choice selected no
// adapter, the waiting commands run without one rather than asking for adapter 0 for ever.
static BOOLEAN TakeImpliedChoiceOr(COMMAND_NODE** list) {
  if (adapterSelected != nullptr || gManager.impliedChoiceMade) return TakeHead(list);
  COMMAND_NODE* choice = static_cast<COMMAND_NODE*>(TrackMem(sizeof(COMMAND_NODE)));
  if (choice == nullptr) return FALSE;
  choice->opcode = OP_CODE_CHOOSE_ADAP_NUM;
  choice->intOneLow = 0;
  static const CHAR* const kImpliedArgs[] = {"0"};
  choice->optionName = "-c";
  choice->args = kImpliedArgs;
  choice->argCount = 1;
  choice->implied = TRUE;
  gManager.impliedChoiceMade = TRUE;
  gManager.currentCommand = choice;
  return TRUE;
}

BOOLEAN GetNextCommand(VOID) {
  if (gManager.NoAdapter) return TakeHead(&gManager.noAdapNecOps);
  if (TakeHead(&gManager.unaryOps) || TakeHead(&gManager.noAdapNecOps)) return TRUE;
  if (gManager.flashAllOps != nullptr) {
    adapterSelected = adapterList;
    return TakeHead(&gManager.flashAllOps);
  }
  if (TakeHead(&gManager.binaryOps)) return TRUE;
  COMMAND_NODE** const later[] = {&gManager.tertiaryOps, &gManager.quaternaryOps,
                                  &gManager.quinaryOps, &gManager.lastOps};
  for (COMMAND_NODE** list : later) {
    if (*list != nullptr) return TakeImpliedChoiceOr(list);
  }
  return FALSE;
}

// ---- the adapter in use and its operational state -----------------------------------------

BOOLEAN ConnectDisconnectController(U32 handle) {
  if (handle == gManager.connectedHandle) return TRUE;
  BOOLEAN ok = TRUE;
  if (gManager.connectedHandle != 0) ok = ReconnectController(gManager.connectedHandle);
  if (handle != 0 && !DisconnectController(handle)) ok = FALSE;
  gManager.connectedHandle = handle;
  return ok;
}

BOOLEAN ReadFileOneFromOperator(VOID) {
  GetInputString(inputBuffer);
  if (StrCompare(inputBuffer, QUIT_PROGRAM)) return FALSE;
  return SetFileOne(inputBuffer, "rb");
}

// Asks the operator for a firmware file and queues its flash as the tertiary command (also made
// current). TRUE only when the flash was queued; otherwise the current command is left as it was.
static BOOLEAN QueueFirmwareFromOperator(VOID) {
  // The file asked for here is only ever flashed: a dry run stops before asking for it.
  if (PalDryRunStop()) return FALSE;
  COMMAND_NODE* node = static_cast<COMMAND_NODE*>(TrackMem(sizeof(COMMAND_NODE)));
  if (node == nullptr) return FALSE;
  node->opcode = OP_CODE_FW_FLASH;
  node->optionName = "-f";
  node->implied = TRUE;
  ShowText(OUTPUT_NORMAL,
           "\tController is not operational. A firmware download is required.\n"
           "Enter firmware file name or quit to exit: ");
  COMMAND_NODE* const previous = gManager.currentCommand;
  gManager.currentCommand = node;
  if (!ReadFileOneFromOperator()) {
    gManager.currentCommand = previous;
    return FALSE;
  }
  gManager.tertiaryOps = node;
  return TRUE;
}

BOOLEAN EnsureIOCOperational(BOOLEAN requestFirmwareImage) {
  if (adapterSelected == nullptr) return FALSE;
  const U32 handle = adapterSelected->adapterHandle;
  const U32 state = GetIOCState(handle);
  U16 iocStatus = 0;
  U32 iocLogInfo = 0;
  BOOLEAN ok = FALSE;
  switch (state & ZPI2_IOC_STATE_MASK) {
    case ZPI2_IOC_STATE_READY:
      ok = SendIOCInit(handle, &iocStatus, &iocLogInfo);
      (void)GetIOCState(handle);
      break;
    case ZPI2_IOC_STATE_OPERATIONAL:
      if ((state & ZPI2_DOORBELL_WHO_INIT_MASK) ==
          (static_cast<U32>(ZPI2_WHOINIT_MANUFACTURER) << ZPI2_DOORBELL_WHO_INIT_SHIFT)) {
        return TRUE;
      }
      ok = SendIOCInit(handle, &iocStatus, &iocLogInfo);
      break;
    default:
      ok = FALSE;
      break;
  }
  if (!requestFirmwareImage || ok) return ok;
  // A flash or an erase still to come will bring the controller up.
  if (gManager.tertiaryOps != nullptr || gManager.quaternaryOps != nullptr) return TRUE;
  if (gManager.outputFlags == OUTPUT_SILENT) {
    ShowText(OUTPUT_ERROR,
             "\tERROR: Selected Adapter does not have valid firmware!\n"
             "\tPlease run utility again and flash firmware.\n");
    return ok;
  }
  return QueueFirmwareFromOperator() ? TRUE : ok;
}
