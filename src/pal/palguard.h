// SPDX-License-Identifier: Apache-2.0
// Protected writes: from the first request that changes an adapter (download, clean, page write,
// reset) until the operation that made it has verified and reset the adapter, the stop signals
// (SIGINT, SIGTERM, SIGHUP, SIGQUIT, and SIGPIPE of a vanished reader) are held, not acted on.
#pragma once

#include "types.h"

// Opens the section unless one is open. The platform's wrappers of every changing request call
// it themselves; an operation may open the section earlier, before a step it must not be
// stopped in.
VOID PalBeginProtectedWrite(VOID);
// Closes the section, if one is open: a stop signal held meanwhile is taken (it has no other
// effect) and remembered, and the signals act as before again. Called when an operation has
// returned, and by the all-adapter loops after each adapter.
VOID PalEndProtectedWrite(VOID);
// TRUE once a stop signal was held in a section that has closed: the run does nothing more.
BOOLEAN PalStopRequested(VOID);
// The name of that signal ("SIGTERM"); null while none was held.
const CHAR* PalStopSignalName(VOID);

// The dry run ("-dryrun"): every check and read runs as usual, but no request that would change an
// adapter is sent. The operation stops at its first such request instead.
VOID PalSetDryRun(BOOLEAN on);
BOOLEAN PalDryRun(VOID);
// Called by the wrappers of every changing request before they send it. Outside a dry run it opens
// the protected section (PalBeginProtectedWrite) and answers TRUE; in a dry run it stops the
// operation (PalDryRunStop) and answers FALSE, and the request is not sent.
BOOLEAN PalBeginChange(VOID);
// In a dry run: stops the operation and answers TRUE. The first time, it shows the dry-run line;
// the operation then winds down unseen: until PalDryRunResume no text is shown or logged, every
// prompt reads the end of input, and every change is refused. Outside a dry run: FALSE, nothing
// else. An operation calls it itself before a prompt that only leads to a change.
BOOLEAN PalDryRunStop(VOID);
// TRUE while an operation is stopped by the dry run.
BOOLEAN PalDryRunStopped(VOID);
// Ends the stop once the operation has returned (the command manager, and the all-adapter loops
// after each adapter); the next operation runs as usual until its own first change.
VOID PalDryRunResume(VOID);
