// Linux protected writes: the stop signals are blocked while a section is open, so a signal sent
// then stays pending; closing the section takes whatever is pending with sigtimedwait, so it is
// never delivered, and puts the signal mask back. A signal the process ignores stays ignored.
#include <signal.h>

#include "palguard.h"
#include "pal_testing.h"

namespace {

struct GuardState {
  BOOLEAN open;
  BOOLEAN stopRequested;
  sigset_t before;  // the mask to put back when the section closes
};

GuardState gGuard;

const int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kStopSignals) sigaddset(&set, s);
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
  for (int s : kStopSignals) {
    // Only signals this section held: one blocked before it stays the caller's business.
    if (!sigismember(&pending, s) || sigismember(&gGuard.before, s)) continue;
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, s);
    // Linux keeps even an ignored signal pending while it is blocked: taking it is all that an
    // ignored one does, as it would have been discarded outside the section.
    struct sigaction action = {};
    sigaction(s, nullptr, &action);
    if (sigtimedwait(&one, nullptr, &now) == s && action.sa_handler != SIG_IGN)
      gGuard.stopRequested = TRUE;
  }
  sigprocmask(SIG_SETMASK, &gGuard.before, nullptr);
  gGuard.open = FALSE;
}

BOOLEAN PalStopRequested(VOID) {
  return gGuard.stopRequested;
}

VOID PalResetGuardState(VOID) {
  PalEndProtectedWrite();
  gGuard.stopRequested = FALSE;
}
