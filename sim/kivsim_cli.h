// SPDX-License-Identifier: Apache-2.0
// The `kivsim` command: every verb (init, show, add, set, region, page, fault, image, run). The
// kivsim executable is Main; tests call Verb in process for everything but `run`.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace kivsim::cli {

// Exit statuses of kivsim's own verbs; `run` returns its command's status instead.
inline constexpr int kOk = 0, kFailed = 1, kUsage = 2, kRunFailed = 125, kExecFailed = 127;

// args[0] is the verb. Output goes to `out`, messages to `err`.
int Verb(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int Main(int argc, char** argv);

}  // namespace kivsim::cli
