// SPDX-License-Identifier: Apache-2.0
// The run-wide result the command manager closes the run with. An operation that carries on after
// a failure of its own (the all-adapter loops) marks the run failed here instead of failing itself,
// and reports each adapter it visits with its own outcome.
#pragma once

#include "types.h"

// The run closes with "\tUnable to Process Commands.\n" and exit status 1 however the later
// commands end; the current command's own result, and so the commands after it, are unchanged.
VOID MarkRunFailed(VOID);

struct ADAPTER_ENTRY;

// The outcome of one adapter of an all-adapter loop. SKIPPED: "-biosall" left it alone, its boot
// services being not older than the file; DRY_RUN: the dry run stopped before the first change.
typedef enum { VISIT_SUCCESS, VISIT_FAILED, VISIT_SKIPPED, VISIT_DRY_RUN } VISIT_OUTCOME;

// Opens the adapter's entry in the report before its first text (manager/listing.cpp: it owns
// the PCI address text).
VOID BeginAdapterVisit(const ADAPTER_ENTRY* adapter);
// Closes it. An adapter at which the dry run stopped is DRY_RUN whatever its operation answered
// after the stop; a FAILED one marks the run failed. Answers the outcome recorded.
VISIT_OUTCOME EndAdapterVisit(VISIT_OUTCOME outcome, U16 status, U32 logInfo);
