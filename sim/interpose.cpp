// SPDX-License-Identifier: Apache-2.0
// The C library entry points kivsim takes over: open and openat (with their 64-bit and fortified
// forms), ioctl, close and flock. Only the four control-device paths and the descriptors handed out
// for them reach the simulated driver; every other call goes straight to the next definition (the C
// library, or a sanitizer runtime in front of it), untouched.
#undef _FORTIFY_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdarg>

#include "kivsim_driver.h"

namespace {

using OpenFn = int (*)(const char*, int, ...);
using OpenatFn = int (*)(int, const char*, int, ...);
using Open2Fn = int (*)(const char*, int);
using Openat2Fn = int (*)(int, const char*, int);
using CloseFn = int (*)(int);
using IoctlFn = int (*)(int, unsigned long, ...);
using FlockFn = int (*)(int, int);

// RTLD_NEXT starts the search after the object that holds this code, so the lookup cannot return
// the interposer's own function and recurse. The result is null when no later object defines the
// name, which is why some callers below test it.
template <typename Fn>
Fn Next(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

// Members are initialised in declaration order before the constructor body runs, so the four
// pointers handed to the driver are already resolved.
struct Real {
  OpenFn open = Next<OpenFn>("open");
  OpenFn open64 = Next<OpenFn>("open64");
  OpenatFn openat = Next<OpenatFn>("openat");
  OpenatFn openat64 = Next<OpenatFn>("openat64");
  Open2Fn open_2 = Next<Open2Fn>("__open_2");
  Open2Fn open64_2 = Next<Open2Fn>("__open64_2");
  Openat2Fn openat_2 = Next<Openat2Fn>("__openat_2");
  Openat2Fn openat64_2 = Next<Openat2Fn>("__openat64_2");
  CloseFn close = Next<CloseFn>("close");
  IoctlFn ioctl = Next<IoctlFn>("ioctl");
  FlockFn flock = Next<FlockFn>("flock");
  Real() { kivsim::driver::SetRealCalls({open, close, ioctl, flock}); }
};

// The first call resolves the table and registers it with the driver; the language makes that
// initialisation happen once even when threads race. The entry points call this before anything
// else, because the driver's Open, Close and Flock call through the registered pointers, which
// start out null.
const Real& R() {
  static const Real* r = new Real;  // never destroyed: calls may arrive during exit
  return *r;
}

bool NeedsMode(int flags) {
  // O_TMPFILE contains the O_DIRECTORY bit, so the whole mask is compared: a plain O_DIRECTORY
  // open gives a nonzero AND but not O_TMPFILE, and rightly counts as having no mode.
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE;
}

unsigned ModeArg(int flags, va_list ap) {
  // Fetching a variadic argument the caller did not pass is undefined, so the flags decide first
  // and 0 stands in.
  return NeedsMode(flags) ? va_arg(ap, unsigned) : 0u;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int open(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  unsigned mode = ModeArg(flags, ap);
  va_end(ap);
  const Real& r = R();
  // The mode is dropped here: the driver backs the descriptor with /dev/null and creates no file
  // for it.
  if (kivsim::driver::IsControlDevice(path)) return kivsim::driver::Open(path, flags);
  return r.open(path, flags, mode);
}

__attribute__((visibility("default"))) int open64(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  unsigned mode = ModeArg(flags, ap);
  va_end(ap);
  const Real& r = R();
  if (kivsim::driver::IsControlDevice(path)) return kivsim::driver::Open(path, flags);
  // Uses plain open when the lookup found no open64.
  return (r.open64 ? r.open64 : r.open)(path, flags, mode);
}

__attribute__((visibility("default"))) int openat(int dirfd, const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  unsigned mode = ModeArg(flags, ap);
  va_end(ap);
  const Real& r = R();
  // dirfd plays no part in the match, since the device paths are absolute; a relative spelling of
  // one is passed on.
  if (kivsim::driver::IsControlDevice(path)) return kivsim::driver::Open(path, flags);
  return r.openat(dirfd, path, flags, mode);
}

__attribute__((visibility("default"))) int openat64(int dirfd, const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  unsigned mode = ModeArg(flags, ap);
  va_end(ap);
  const Real& r = R();
  if (kivsim::driver::IsControlDevice(path)) return kivsim::driver::Open(path, flags);
  return (r.openat64 ? r.openat64 : r.openat)(dirfd, path, flags, mode);
}

__attribute__((visibility("default"))) int __open_2(const char* path, int flags) {
  const Real& r = R();
  if (kivsim::driver::IsControlDevice(path)) return kivsim::driver::Open(path, flags);
  // The fortified forms receive no mode, so the fallback passes none either.
  return r.open_2 ? r.open_2(path, flags) : r.open(path, flags);
}

__attribute__((visibility("default"))) int __open64_2(const char* path, int flags) {
  const Real& r = R();
  if (kivsim::driver::IsControlDevice(path)) return kivsim::driver::Open(path, flags);
  return r.open64_2 ? r.open64_2(path, flags) : r.open(path, flags);
}

__attribute__((visibility("default"))) int __openat_2(int dirfd, const char* path, int flags) {
  const Real& r = R();
  if (kivsim::driver::IsControlDevice(path)) return kivsim::driver::Open(path, flags);
  return r.openat_2 ? r.openat_2(dirfd, path, flags) : r.openat(dirfd, path, flags);
}

__attribute__((visibility("default"))) int __openat64_2(int dirfd, const char* path, int flags) {
  const Real& r = R();
  if (kivsim::driver::IsControlDevice(path)) return kivsim::driver::Open(path, flags);
  return r.openat64_2 ? r.openat64_2(dirfd, path, flags) : r.openat(dirfd, path, flags);
}

__attribute__((visibility("default"))) int ioctl(int fd, unsigned long request, ...) {
  va_list ap;
  va_start(ap, request);
  // Taken as a pointer whatever the request, and forwarded unchanged.
  void* arg = va_arg(ap, void*);
  va_end(ap);
  const Real& r = R();
  if (kivsim::driver::IsOurs(fd)) return kivsim::driver::Ioctl(fd, request, arg);
  return r.ioctl(fd, request, arg);
}

__attribute__((visibility("default"))) int close(int fd) {
  const Real& r = R();
  // A descriptor outside the driver's table, such as -1, is not ours and gets the C library's own
  // error. For ours, the driver clears the table entry before the real close, so a reused number
  // is not mistaken for a control device.
  if (kivsim::driver::IsOurs(fd)) return kivsim::driver::Close(fd);
  return r.close(fd);
}

__attribute__((visibility("default"))) int flock(int fd, int operation) {
  const Real& r = R();
  // The descriptor itself refers to /dev/null, so the driver locks a separate file in the state
  // folder instead.
  if (kivsim::driver::IsOurs(fd)) return kivsim::driver::Flock(fd, operation);
  return r.flock(fd, operation);
}

// Referenced by the link options of kivsim_inproc, so that this object is always linked in.
__attribute__((visibility("default"))) int kivsim_inproc_anchor = 0;

}  // extern "C"
