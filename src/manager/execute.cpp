// SPDX-License-Identifier: Apache-2.0
// Runs the queued commands in their execution order through the dispatch table in force, and
// reports each failure in the system's fixed words. A command that finds no operation, one that
// the controller answered with an exception, or an operation that marks the run failed (an
// all-adapter loop that failed on an adapter) does not stop the run but makes it fail. A stop
// signal held while an operation changed an adapter ends the run once that operation is done.
#include "adapter.h"
#include "manager.h"
#include "mgrstate.h"
#include "opcodes.h"
#include "palmemio.h"
#include "palguard.h"
#include "palprint.h"
#include "palreport.h"
#include "palzpi.h"
#include "runresult.h"
#include "zpi2.h"

// The operation of the first row with this opcode in the table in force; null when there is
// none or the row's operation is not built in.
static OP_FUNCTION FindOperation(U32 opcode) {
  if (opcode == OP_CODE_INVALID) return nullptr;
  for (U32 row = 0; row < gManager.functionMapRows; ++row) {
    if (gManager.FunctionMap[row].opcode == opcode)
      return gManager.FunctionMap[row].zpiFunctionCall;
  }
  return nullptr;
}

// Write-mode files were opened without being emptied when the option was read; empty them now
// that their command is about to run, by reopening each in its write mode.
static BOOLEAN EmptyWriteFiles(COMMAND_NODE* node) {
  U32* const handles[3] = {&node->fileOne, &node->fileTwo, &node->fileThree};
  U32* const sizes[3] = {&node->fileOneSize, &node->fileTwoSize, &node->fileThreeSize};
  for (int i = 0; i < 3; ++i) {
    const CHAR* const name = node->writeName[i];
    if (name == nullptr) continue;
    node->writeName[i] = nullptr;
    FileClose(*handles[i]);
    U32 size = 0;
    *handles[i] = FileOpen(name, node->writeMode[i], &size);
    if (*handles[i] == INVALID_FILE) {
      ShowText(OUTPUT_SILENT, "\tERROR: Could not open file: %s:\n", name);
      return FALSE;
    }
    *sizes[i] = size;
  }
  return TRUE;
}

static VOID CloseCommandFiles(const COMMAND_NODE* node) {
  const U32 handles[3] = {node->fileOne, node->fileTwo, node->fileThree};
  for (U32 handle : handles) {
    if (handle != INVALID_FILE && handle != 0) FileClose(handle);
  }
}

static BOOLEAN TakeNextCommand(VOID) {
  if (gManager.deferredCommand != nullptr) {
    gManager.currentCommand = gManager.deferredCommand;
    gManager.deferredCommand = nullptr;
    return TRUE;
  }
  return GetNextCommand();
}

// After a firmware flash: check that the controller came up. When the operator supplied a firmware
// file, its flash (queued and made current by the check) runs now, once, and the command that was
// about to run comes right after it.
static VOID CheckAfterFirmwareFlash(VOID) {
  COMMAND_NODE* const aboutToRun = gManager.currentCommand;
  if (!EnsureIOCOperational(TRUE) && adapterSelected != nullptr) {
    ShowText(OUTPUT_SILENT, "\tController Number %d is not operational\n",
             static_cast<int>(adapterSelected->adapterNum));
  }
  COMMAND_NODE* const current = gManager.currentCommand;
  if (current != aboutToRun && current != nullptr && current == gManager.tertiaryOps) {
    gManager.tertiaryOps = nullptr;
    gManager.deferredCommand = aboutToRun;
  }
}

static VOID PrintFailure(U16 status, U32 logInfo) {
  if (adapterSelected != nullptr) {
    const U32 state = GetIOCState(adapterSelected->adapterHandle);
    if ((state & ZPI2_IOC_STATE_MASK) == ZPI2_IOC_STATE_FAULT) {
      ShowText(OUTPUT_SILENT, "\tFirmware fault occurred. Fault code: %02x\n",
               static_cast<unsigned>(state & ZPI2_DOORBELL_FAULT_CODE_MASK));
    }
  }
  if (status != 0) {
    ShowText(OUTPUT_SILENT, "\tFirmware Returned Exception. IOCStatus=0x%x, IOCLogInfo=0x%x\n",
             static_cast<unsigned>(status), static_cast<unsigned>(logInfo));
  }
  ShowText(OUTPUT_SILENT, "\tDue to error remaining commands will not be executed.\n");
}

// The pass/fail tests: the report gives each one's verdict as a field.
static const U32 kTestOpcodes[] = {
    OP_CODE_CHECK_SSID,      OP_CODE_TEST_FIRMWARE,       OP_CODE_TEST_BIOS,
    OP_CODE_TEST_LINK_STATE, OP_CODE_TEST_LINK_STATE_ALL, OP_CODE_TEST_PRODUCTID,
    OP_CODE_TEST_NVRAM,
};

static VOID ReportBegin(const COMMAND_NODE* command) {
  ReportCommandBegin(command->opcode, command->optionName, command->argCount, command->args,
                     command->implied);
}

// Closes the command's entry of the report once its texts, the failure lines included, are shown.
static VOID ReportEnd(const COMMAND_NODE* command, const CHAR* result, BOOLEAN ran, BOOLEAN passed,
                      U16 status, U32 logInfo) {
  if (ran) {
    for (U32 test : kTestOpcodes) {
      if (command->opcode == test) ReportDataBool("passed", passed);
    }
  }
  const S32 adapter =
      adapterSelected != nullptr ? static_cast<S32>(adapterSelected->adapterNum) : -1;
  ReportCommandEnd(result, adapter, ran, status, logInfo);
}

VOID MarkRunFailed(VOID) {
  gManager.runFailed = TRUE;
}

VISIT_OUTCOME EndAdapterVisit(VISIT_OUTCOME outcome, U16 status, U32 logInfo) {
  static const CHAR* const kNames[] = {"success", "failed", "skipped", "dry_run"};
  if (PalDryRunStopped()) {
    PalDryRunResume();
    outcome = VISIT_DRY_RUN;
    status = 0;
    logInfo = 0;
  }
  if (outcome == VISIT_FAILED) MarkRunFailed();
  ReportVisitEnd(kNames[outcome], status, logInfo);
  return outcome;
}

// The report's name for an operation's outcome, as the lines below show it.
static const CHAR* OutcomeName(BOOLEAN ok, U16 status) {
  if (!ok) return "failed";
  return status != 0 ? "exception" : "success";
}

static BOOLEAN FinishRun(BOOLEAN success) {
  ShowText(OUTPUT_SILENT, success ? "\tFinished Processing Commands Successfully.\n"
                                  : "\tUnable to Process Commands.\n");
  ShowText(OUTPUT_SILENT, "\tExiting Ferrox.\n");
  ConnectDisconnectController(0);
  return success;
}

static BOOLEAN StopRun(VOID) {
  ReportInterrupted(PalStopSignalName());
  ShowText(OUTPUT_SILENT, "\tInterrupted: remaining commands will not be executed.\n");
  ConnectDisconnectController(0);
  return FALSE;
}

BOOLEAN ExecuteCommand(VOID) {
  ConnectDisconnectController(0);
  gManager.deferredCommand = nullptr;
  U32 prevcomm = OP_CODE_INVALID;
  BOOLEAN retVal = TRUE;
  BOOLEAN firstcomm = TRUE;
  // A command without an operation or answered with an exception, or an all-adapter loop that
  // failed on an adapter, fails the run at its end, whatever the commands after it do.
  gManager.runFailed = FALSE;
  // Not cleared between commands: an operation that writes neither leaves those of the one before.
  U16 status = 0;
  U32 logInfo = 0;

  while (TakeNextCommand()) {
    // A dry run flashed nothing: there is no new firmware to check.
    if (!firstcomm && !PalDryRun() &&
        (prevcomm == OP_CODE_FW_FLASH || prevcomm == OP_CODE_FW_FLASH_ALL)) {
      CheckAfterFirmwareFlash();
      // The check may have flashed a file the operator named: that flash is an operation too.
      PalEndProtectedWrite();
      if (PalStopRequested()) return StopRun();
    }

    COMMAND_NODE* const command = gManager.currentCommand;
    ReportBegin(command);
    const OP_FUNCTION operation = FindOperation(command->opcode);
    if (operation == nullptr) {
      ShowText(OUTPUT_SILENT, "\tOperation not found: %08lX.\n",
               static_cast<unsigned long>(command->opcode));
      ReportEnd(command, "not_found", FALSE, FALSE, 0, 0);
      retVal = FALSE;
      MarkRunFailed();
      continue;
    }
    const U32 pciChip = adapterSelected != nullptr ? adapterSelected->adapterHandle : 0;
    retVal = EmptyWriteFiles(command) ? operation(pciChip, &status, &logInfo) : FALSE;
    CloseCommandFiles(command);
    prevcomm = command->opcode;
    firstcomm = FALSE;
    // The operation has verified and reset what it changed; a stop signal held meanwhile ends the
    // run now, once the command's true outcome is reported.
    PalEndProtectedWrite();
    if (PalStopRequested()) {
      ReportEnd(command, OutcomeName(retVal, status), TRUE, retVal && status == 0, status, logInfo);
      return StopRun();
    }

    // The dry run stopped this operation before its first change: whatever it answered after the
    // stop, it got as far as a real run would have gone without changing anything.
    if (PalDryRunStopped()) {
      PalDryRunResume();
      retVal = TRUE;
      status = 0;
      logInfo = 0;
      ReportEnd(command, "dry_run", TRUE, TRUE, status, logInfo);
      continue;
    }

    if (retVal && status != 0) {
      ShowText(OUTPUT_SILENT,
               "\tDue to Exception Command not Executed. IOCStatus=0x%x, IOCLogInfo=0x%x\n",
               static_cast<unsigned>(status), static_cast<unsigned>(logInfo));
      ReportEnd(command, "exception", TRUE, FALSE, status, logInfo);
      MarkRunFailed();
      continue;
    }
    if (!retVal) {
      PrintFailure(status, logInfo);
      ReportEnd(command, "failed", TRUE, FALSE, status, logInfo);
      return FinishRun(FALSE);
    }
    ReportEnd(command, "success", TRUE, TRUE, status, logInfo);
  }
  return FinishRun(retVal && !gManager.runFailed ? TRUE : FALSE);
}
