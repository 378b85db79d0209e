// SPDX-License-Identifier: Apache-2.0
// Status folding shared by every platform wrapper around a library request: turns the library
// result and its IOC status record into the wrapper's BOOLEAN and its IOCStatus/IOCLogInfo outputs.
#pragma once

#include "KivLib2.h"

// Zeroes both outputs (each may be null). Wrappers call it before they call the library.
VOID PalClearIocOutputs(U16* iocStatus, U32* iocLogInfo);

// The folding rule:
//   non-zero library status          -> FALSE, both outputs 0;
//   no valid-item bit in the record  -> TRUE, both outputs 0;
//   otherwise TRUE, except that a flagged IOCStatus is copied and makes the answer FALSE when it
//   is not 0; a flagged IOCLogInfo is copied.
// A null record counts as one without valid-item bits. Null outputs are skipped.
BOOLEAN PalFoldStatus(VANTIX_STATUS libStatus, const KIVLIB2_IOC_STATUS* record, U16* iocStatus,
                      U32* iocLogInfo);
