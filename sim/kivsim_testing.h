// SPDX-License-Identifier: Apache-2.0
// In-process kivsim for unit tests: linking kivsim_inproc into a test executable makes its own
// open/ioctl/close calls on the control devices reach a simulated host, exactly as the preload
// library does for `kivsim run`. Point it at a state folder, change the host with the kivsim
// verbs in process, and read the trace of the calls the code under test made.
#pragma once

#include <string>
#include <vector>

namespace kivsim::testing {

// Creates a fresh state folder with a preset (default, single, hp, fleet:N, empty) under the
// system's temporary folder, points the interposer at it and returns its path ("" on failure).
std::string MakeHost(const std::string& preset = "default");
// Removes a folder made by MakeHost (and points the interposer at no driver if it served it).
void RemoveHost(const std::string& dir);

// Serve this state folder from now on; "" means no driver: every control device fails to open
// with ENOENT, as on a machine without the adapters' driver.
void UseStateFolder(const std::string& dir);
void UseNoDriver();
// Reads the folder again on the next open; returns "" or the error loading it reports.
std::string ReloadState();
// The last state error met by the interposer ("" when none).
std::string LastError();

// Runs a kivsim verb in process: Kivsim({"set", dir, "0", "device_id=0x97"}). Returns its exit
// status (0 success, 1 failure, 2 usage); `out` and `err` receive its output when given.
int Kivsim(const std::vector<std::string>& args, std::string* out = nullptr,
           std::string* err = nullptr);

// One JSON object per intercepted call since the last ClearTrace (the `kivsim run --trace`
// format): seq, pid, call, path, request, adapter_number, result, and for controller commands
// function, message, data_out_length, data_out (page writes), data_in_length, reply_length, reply,
// timeout.
std::vector<std::string> Trace();
void ClearTrace();
// The in-process trace is on from the first UseStateFolder/MakeHost; benchmarks turn it off.
void KeepTrace(bool on);

}  // namespace kivsim::testing
