// SPDX-License-Identifier: Apache-2.0
// The simulated driver as a process sees it: which state folder it serves, the descriptors it has
// handed out for the control devices, the host loaded from the folder and the trace. The libc
// interposer (interpose.cpp) calls in here for the four control-device paths and their
// descriptors only; everything else never reaches this module.
#pragma once

#include <string>
#include <vector>

namespace kivsim::driver {

// The C library's own functions, found by the interposer.
struct RealCalls {
  int (*open)(const char*, int, ...) = nullptr;
  int (*close)(int) = nullptr;
  int (*ioctl)(int, unsigned long, ...) = nullptr;
  int (*flock)(int, int) = nullptr;
};
void SetRealCalls(const RealCalls& calls);

// True when `path` names one of the four control devices (exact path).
bool IsControlDevice(const char* path);
// True when `fd` is a control-device descriptor this module handed out.
bool IsOurs(int fd);

// The intercepted calls. Results and errno as the C library's.
int Open(const char* path, int flags);
int Ioctl(int fd, unsigned long request, void* arg);
int Close(int fd);
// flock on a control-device descriptor locks the host's own lock file for that device
// (DIR/<device>.lock), so that locks on one simulated host meet and those of two hosts never do.
int Flock(int fd, int operation);

// Configuration. By default the folder is $KIVSIM_STATE and the trace file $KIVSIM_TRACE; an empty
// folder means no driver (every control device fails to open with ENOENT).
void UseStateFolder(const std::string& dir);
std::string StateFolder();
void UseTraceFile(const std::string& path);  // "" = no trace file
void KeepTraceInMemory(bool keep);
std::vector<std::string> TraceLines();
void ClearTrace();
// Drops the loaded host, so that the next open reads the folder again; returns "" or the
// error that loading reports.
std::string Reload();
// The last error met while loading or saving the state ("" when none).
std::string LastError();

}  // namespace kivsim::driver
