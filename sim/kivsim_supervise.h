// SPDX-License-Identifier: Apache-2.0
// Process supervision for `kivsim run`: where the preload library is, what goes into LD_PRELOAD,
// and the watchdog process that runs the command and leaves nothing of it behind.
#pragma once

#include <sys/types.h>

#include <iosfwd>
#include <string>
#include <vector>

namespace kivsim::cli {

// The preload library: $KIVSIM_PRELOAD when set, else libkivsim_preload.so beside the running
// kivsim binary or in the installed library folder relative to it, whichever is readable first.
// "" when none is, with the places looked at in `looked`.
std::string PreloadLibrary(std::string& looked);

// The LD_PRELOAD list for the command: the sanitizer runtime kivsim was linked with (it insists on
// coming first), then `preload`, then whatever LD_PRELOAD already held.
std::string PreloadList(const std::string& preload);

// What the command runs with: the canonical state folder, the trace file ("" for none) and the
// whole LD_PRELOAD list.
struct Environment {
  std::string state, trace, preload;
};

// Runs argv (null-terminated, argv[0] looked up on the PATH) under a watchdog process and waits for
// it. The watchdog adopts whatever the command leaves running and kills it when the command ends or
// kivsim dies. Returns the command's exit status (128 + the signal when a signal ended it),
// kRunFailed when it could not be started (the reason goes to `err`) and kExecFailed when the
// command itself cannot be run.
int Supervise(const Environment& env, char** argv, std::ostream& err);

// The processes whose parent is `parent`, from the stat files of a /proc-like folder. Entries that
// vanish or cannot be read while it looks are skipped: a process reaped meanwhile is no child.
// The watchdog uses it on /proc to find what the command left behind.
std::vector<pid_t> ChildrenIn(const std::string& procRoot, pid_t parent);

}  // namespace kivsim::cli
