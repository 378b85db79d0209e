// SPDX-License-Identifier: Apache-2.0
// Status folding of the platform wrappers (see palstatus.h): one rule for every request
// wrapper, so that all of them answer a controller rejection the same way.
#include "palstatus.h"

VOID PalClearIocOutputs(U16* iocStatus, U32* iocLogInfo) {
  if (iocStatus != nullptr) *iocStatus = 0;
  if (iocLogInfo != nullptr) *iocLogInfo = 0;
}

BOOLEAN PalFoldStatus(VANTIX_STATUS libStatus, const KIVLIB2_IOC_STATUS* record, U16* iocStatus,
                      U32* iocLogInfo) {
  PalClearIocOutputs(iocStatus, iocLogInfo);
  if (libStatus != VANTIX_STATUS_SUCCESS) return FALSE;
  if (record == nullptr || (record->Flags & KIVLIB2_IS_FLAGS_VALID_ITEMS_MASK) == 0) return TRUE;
  BOOLEAN answer = TRUE;
  if ((record->Flags & KIVLIB2_IS_FLAGS_VI_IOC_STATUS_VALID) != 0) {
    if (iocStatus != nullptr) *iocStatus = record->IocStatus;
    if (record->IocStatus != 0) answer = FALSE;
  }
  if ((record->Flags & KIVLIB2_IS_FLAGS_VI_IOC_LOG_INFO_VALID) != 0 && iocLogInfo != nullptr) {
    *iocLogInfo = record->IocLogInfo;
  }
  return answer;
}
