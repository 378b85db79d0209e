// SPDX-License-Identifier: Apache-2.0
// The in-process face of kivsim for unit tests (kivsim_testing.h): folders made from presets, the
// kivsim verbs run in process, and the trace kept in memory.
#include "kivsim_testing.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "kivsim_cli.h"
#include "kivsim_driver.h"

namespace kivsim::testing {

std::string MakeHost(const std::string& preset) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "kivsim-host-XXXXXX").string();
  // mkdtemp fills in the X's in place, so from here on tmpl holds the real folder's path.
  if (!::mkdtemp(tmpl.data())) return "";
  if (Kivsim({"init", tmpl, "--preset", preset}) != 0) {
    std::filesystem::remove_all(tmpl);
    return "";
  }
  // Reached only once init has succeeded: after a failure the driver keeps the folder it had.
  UseStateFolder(tmpl);
  return tmpl;
}

void RemoveHost(const std::string& dir) {
  if (dir.empty()) return;
  // The driver lets go of the folder before it is deleted; if it uses another host's folder, that
  // one stays in use.
  if (driver::StateFolder() == dir) UseNoDriver();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

void UseStateFolder(const std::string& dir) {
  static bool first = true;
  // Only the first call turns the trace on, so a later KeepTrace(false) survives changes of
  // folder, while one made before the first call is overridden.
  if (first) driver::KeepTraceInMemory(true);
  first = false;
  driver::UseStateFolder(dir);
}

void UseNoDriver() {
  UseStateFolder("");
}

std::string ReloadState() {
  return driver::Reload();
}

std::string LastError() {
  return driver::LastError();
}

int Kivsim(const std::vector<std::string>& args, std::string* out, std::string* err) {
  std::ostringstream o, e;
  int rc = cli::Verb(args, o, e);
  // Replaces the caller's text rather than appending; a null pointer drops that stream.
  if (out) *out = o.str();
  if (err) *err = e.str();
  return rc;
}

std::vector<std::string> Trace() {
  return driver::TraceLines();
}

void ClearTrace() {
  driver::ClearTrace();
}

void KeepTrace(bool on) {
  driver::KeepTraceInMemory(on);
}

}  // namespace kivsim::testing
