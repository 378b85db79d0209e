// SPDX-License-Identifier: Apache-2.0
// Linux protected writes: the stop signals are blocked while a section is open, so a signal sent
// then stays pending; closing the section takes whatever is pending with sigtimedwait, so it is
// never delivered, and puts the signal mask back. A signal the process ignores stays ignored.
// The dry run's stop lives here too: it takes the place of a section's start.
#include <signal.h>

#include "palguard.h"
#include "pal_testing.h"
#include "palprint.h"

namespace {

struct GUARD_STATE {
  BOOLEAN open;
  BOOLEAN stopRequested;
  int stopSignal;   // the signal held, once stopRequested
  sigset_t before;  // the mask to put back when the section closes
  BOOLEAN dryRun;
  BOOLEAN dryRunStopped;
};

struct SIGNAL_NAME {
  int signal;
  const CHAR* name;
};

GUARD_STATE gGuard;

const SIGNAL_NAME kStopSignals[] = {
    {SIGINT, "SIGINT"},   {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"},
    {SIGQUIT, "SIGQUIT"}, {SIGPIPE, "SIGPIPE"},
};

sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const SIGNAL_NAME& s : kStopSignals) sigaddset(&set, s.signal);
  return set;
}

}  // namespace

VOID PalBeginProtectedWrite(VOID) {
  if (gGuard.open) return;
  const sigset_t stop = StopSignals();
  sigprocmask(SIG_BLOCK, &stop, &gGuard.before);
  gGuard.open = TRUE;
}

VOID PalEndProtectedWrite(VOID) {
  if (!gGuard.open) return;
  sigset_t pending;
  sigemptyset(&pending);
  sigpending(&pending);
  const struct timespec now = {0, 0};
  for (const SIGNAL_NAME& row : kStopSignals) {
    const int s = row.signal;
    // Only signals this section held: one blocked before it stays the caller's business.
    if (!sigismember(&pending, s) || sigismember(&gGuard.before, s)) continue;
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, s);
    // Linux keeps even an ignored signal pending while it is blocked: taking it is all that an
    // ignored one does, as it would have been discarded outside the section.
    struct sigaction action = {};
    sigaction(s, nullptr, &action);
    if (sigtimedwait(&one, nullptr, &now) == s && action.sa_handler != SIG_IGN &&
        !gGuard.stopRequested) {
      gGuard.stopRequested = TRUE;
      gGuard.stopSignal = s;
    }
  }
  sigprocmask(SIG_SETMASK, &gGuard.before, nullptr);
  gGuard.open = FALSE;
}

BOOLEAN PalStopRequested(VOID) {
  return gGuard.stopRequested;
}

const CHAR* PalStopSignalName(VOID) {
  if (!gGuard.stopRequested) return nullptr;
  for (const SIGNAL_NAME& s : kStopSignals) {
    if (s.signal == gGuard.stopSignal) return s.name;
  }
  return nullptr;
}

VOID PalSetDryRun(BOOLEAN on) {
  gGuard.dryRun = on;
}

BOOLEAN PalDryRun(VOID) {
  return gGuard.dryRun;
}

BOOLEAN PalDryRunStop(VOID) {
  if (!gGuard.dryRun) return FALSE;
  if (!gGuard.dryRunStopped) {
    ShowText(
        OUTPUT_SILENT,
        "\t\tDry run: stopping before the first change to the adapter; nothing was written.\n");
    gGuard.dryRunStopped = TRUE;
  }
  return TRUE;
}

BOOLEAN PalBeginChange(VOID) {
  if (PalDryRunStop()) return FALSE;
  PalBeginProtectedWrite();
  return TRUE;
}

BOOLEAN PalDryRunStopped(VOID) {
  return gGuard.dryRunStopped;
}

VOID PalDryRunResume(VOID) {
  gGuard.dryRunStopped = FALSE;
}

VOID PalResetGuardState(VOID) {
  PalEndProtectedWrite();
  gGuard.stopRequested = FALSE;
  gGuard.stopSignal = 0;
  gGuard.dryRun = FALSE;
  gGuard.dryRunStopped = FALSE;
}
