// SPDX-License-Identifier: Apache-2.0
// The host lock: an exclusive flock on the host's first control device, held from start-up to
// the end of the run, so that two processes of the tool never send requests to one host's
// adapters at the same time. Every process takes the same device first, so one lock suffices.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "KivLib2Int.h"

namespace {

// The control device opened for the lock (-1: none yet) and whether the lock is held on it; the
// device stays open while a busy lock is retried.
int gLockFd = -1;
BOOLEAN gLockHeld = FALSE;

}  // namespace

VANTIX_STATUS KivLib2LockHost(U32 discoveryFlags) {
  if (gLockHeld) return VANTIX_STATUS_SUCCESS;
  for (U32 p = 0; gLockFd < 0 && p < KIVLIB2_DEVICE_PATH_COUNT; p++) {
    if (KivLib2FlagsAdmitPath(discoveryFlags, p))
      gLockFd = ::open(gDevicePath[p], O_RDWR | O_CLOEXEC);
  }
  if (gLockFd < 0) return VANTIX_STATUS_SUCCESS;
  int rc;
  do {
    rc = ::flock(gLockFd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) {
    gLockHeld = TRUE;
    return VANTIX_STATUS_SUCCESS;
  }
  return errno == EWOULDBLOCK ? VANTIX_STATUS_ADAPTER_INVALID_STATE : VANTIX_STATUS_FAILED;
}

VOID KivLib2UnlockHost(VOID) {
  // Closing the device drops the lock.
  if (gLockFd >= 0) ::close(gLockFd);
  gLockFd = -1;
  gLockHeld = FALSE;
}
