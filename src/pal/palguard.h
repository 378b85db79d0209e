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
