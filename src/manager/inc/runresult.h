// The run-wide result the command manager closes the run with. An operation that carries on after
// a failure of its own (the all-adapter loops) marks the run failed here instead of failing itself.
#pragma once

#include "types.h"

// The run closes with "\tUnable to Process Commands.\n" and exit status 1 however the later
// commands end; the current command's own result, and so the commands after it, are unchanged.
VOID MarkRunFailed(VOID);
