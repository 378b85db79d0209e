// SPDX-License-Identifier: Apache-2.0
// Process-wide glue between the interposed open/ioctl/close and the controller model: the state
// folder (reloaded when another process has saved it), the descriptor table, the folder's lock
// around each request with the save that must land before it returns, and the trace of every
// intercepted call.
#include "kivsim_driver.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include <nlohmann/json.hpp>

#include "kivsim_model.h"
#include "kivsim_state.h"

namespace kivsim::driver {
namespace {

constexpr int kMaxFd = 4096;

struct Process {
  std::recursive_mutex lock;
  RealCalls real;
  bool configured = false;
  std::string dir;        // state folder, "" = no driver
  std::string traceFile;  // "" = none
  bool traceInMemory = false;
  std::vector<std::string> trace;
  uint64_t seq = 0;         // the last seq this process wrote (or, in memory only, kept)
  struct stat traceEnd {};  // the trace file as this process's last line left it
  bool traceEndKnown = false;
  bool loaded = false;
  struct stat loadedStat {};
  Host host;
  std::string lastError;
  std::string reportedError;
};

// Descriptor table: control-device index + 1 for the descriptors handed out, 0 for all others.
// Lock-free so that every close() of the process can ask it cheaply.
std::atomic<int8_t> gFds[kMaxFd];
// Lock file descriptor + 1 behind each control-device descriptor that was flock'ed, 0 for none.
int gLockFds[kMaxFd];

Process& P() {
  static Process* p = new Process;  // never destroyed: calls may arrive during exit
  return *p;
}

void Configure(Process& p) {
  if (p.configured) return;
  p.configured = true;
  if (const char* d = std::getenv("KIVSIM_STATE")) p.dir = d;
  if (const char* t = std::getenv("KIVSIM_TRACE")) p.traceFile = t;
}

void Report(Process& p, const std::string& error) {
  p.lastError = error;
  if (error != p.reportedError) {
    std::fprintf(stderr, "kivsim: %s\n", error.c_str());
    p.reportedError = error;
  }
}

bool SameStat(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Makes sure the host reflects the folder: loads it on first use and again when another process
// has saved it since. False (errno EIO) when the state cannot be read.
bool Refresh(Process& p) {
  struct stat st {};
  std::string file = p.dir + "/" + kStateFile;
  if (::stat(file.c_str(), &st) != 0) {
    Report(p, file + ": missing (not a kivsim state folder?)");
    p.loaded = false;
    return false;
  }
  if (p.loaded && SameStat(st, p.loadedStat)) return true;
  try {
    Host h;
    LoadHost(p.dir, h);
    p.host = std::move(h);
    p.loaded = true;
    p.loadedStat = st;
    p.lastError.clear();
    return true;
  } catch (const std::exception& e) {
    p.loaded = false;
    Report(p, e.what());
    return false;
  }
}

bool Save(Process& p) {
  try {
    SaveHost(p.dir, p.host);
    ::stat((p.dir + "/" + kStateFile).c_str(), &p.loadedStat);
    return true;
  } catch (const std::exception& e) {
    Report(p, e.what());
    p.loaded = false;  // memory and folder may differ now: read the folder again next time
    return false;
  }
}

// Takes the folder's lock for one request (or an open): false, with the error reported, when the
// folder cannot be locked.
bool Lock(Process& p, DirLock::Mode mode, std::optional<DirLock>& lock) {
  try {
    lock.emplace(p.dir, mode);
    return true;
  } catch (const std::exception& e) {
    Report(p, e.what());
    p.loaded = false;
    return false;
  }
}

// One request, served from the folder as it is now and saved before it returns. The folder's lock
// is held from the refresh to the save, shared for a request that only reads and exclusive for one
// that may change the controller, so that other processes and the verbs see the state before or
// after it and never in between. A delay rule holds the request first with the lock let go, so
// that the host answers everyone else meanwhile; a caller killed then has changed nothing. The
// lock stays with `lock` when this returns, so that the caller traces the request under it too.
int Serve(Process& p, int device, unsigned long request, void* arg, CallRecord& call,
          std::optional<DirLock>& lock) {
  DirLock::Mode mode = Host::MayChange(request, arg) ? DirLock::kExclusive : DirLock::kShared;
  if (!Lock(p, mode, lock) || !Refresh(p)) return -EIO;
  if (uint32_t hold = p.host.HoldFor(device, request, arg)) {
    lock.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(hold));
    if (!Lock(p, mode, lock) || !Refresh(p)) return -EIO;
  }
  bool changed = false;
  int rc = -EIO;
  try {
    rc = p.host.Ioctl(device, request, arg, call, changed);
  } catch (const std::exception& e) {  // a region file that vanished under us
    Report(p, e.what());
    p.loaded = false;
    return -EIO;
  }
  if (changed && !Save(p)) rc = -EIO;
  return rc;
}

// ---- Trace --------------------------------------------------------------------------------------

using Json = nlohmann::ordered_json;

std::string HexNumber(unsigned long v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%08lX", v);
  return buf;
}

bool Tracing(const Process& p) {
  return !p.traceFile.empty() || p.traceInMemory;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size;
}

// The seq of the last trace line in the open file `fd` of `size` bytes (0 when it holds none). It
// is read backwards from the end, a chunk at a time, since other lines may follow the last trace
// line: a caller's own output sent to the same file.
uint64_t LastSeq(int fd, off_t size) {
  static constexpr char kKey[] = "{\"seq\":";
  constexpr size_t kKeyLength = sizeof kKey - 1;
  constexpr off_t kChunk = 65536;
  const auto seqAt = [](const std::string& text, size_t begin) -> std::optional<uint64_t> {
    if (text.compare(begin, kKeyLength, kKey) != 0) return std::nullopt;
    return std::strtoull(text.c_str() + begin + kKeyLength, nullptr, 10);
  };
  std::string text;  // the file from `start` up to the lines already looked at
  for (off_t start = size; start > 0;) {
    off_t from = start > kChunk ? start - kChunk : 0;
    std::string chunk(static_cast<size_t>(start - from), '\0');
    if (::pread(fd, chunk.data(), chunk.size(), from) != static_cast<ssize_t>(chunk.size()))
      return 0;
    text.insert(0, chunk);
    start = from;
    // Every line that begins after a newline in `text` is whole: look at them from the last.
    for (size_t nl = text.rfind('\n'); nl != std::string::npos;
         nl = nl ? text.rfind('\n', nl - 1) : std::string::npos)
      if (auto seq = seqAt(text, nl + 1)) return *seq;
    if (start == 0) return seqAt(text, 0).value_or(0);
    text.erase(std::min(text.find('\n'), text.size()));  // the line that began in an earlier chunk
  }
  return 0;
}

// Appends one line to the trace file under the file's own lock. seq is one counter per file,
// shared by every process that writes to it: the line after the file's last trace line. A process
// knows it without reading when the file is as its own last line left it.
void AppendTraceLine(Process& p, const Json& entry) {
  int fd = p.real.open(p.traceFile.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    Report(p, p.traceFile + ": cannot be opened for the trace: " + std::strerror(errno));
    return;
  }
  ::flock(fd, LOCK_EX);
  struct stat st {};
  ::fstat(fd, &st);
  uint64_t seq = p.traceEndKnown && SameFile(st, p.traceEnd) ? p.seq : LastSeq(fd, st.st_size);
  Json line = {{"seq", seq + 1}, {"pid", ::getpid()}};
  line.update(entry);
  std::string text = line.dump() + "\n";
  if (::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size())) {
    p.seq = seq + 1;
    p.traceEndKnown = ::fstat(fd, &p.traceEnd) == 0;
  } else {
    p.traceEndKnown = false;
  }
  if (p.traceInMemory) p.trace.push_back(line.dump());
  p.real.close(fd);
}

void Trace(Process& p, const Json& entry) {
  if (!Tracing(p)) return;
  if (!p.traceFile.empty()) return AppendTraceLine(p, entry);
  Json line = {{"seq", ++p.seq}, {"pid", ::getpid()}};
  line.update(entry);
  p.trace.push_back(line.dump());
}

int DeviceOf(int fd) {
  return fd >= 0 && fd < kMaxFd ? gFds[fd].load() - 1 : -1;
}

void TraceIoctl(Process& p, int device, unsigned long request, const CallRecord& call, int rc) {
  Json entry = {{"call", "ioctl"},
                {"path", kControlDevices[device]},
                {"request", HexNumber(request)},
                {"adapter_number", call.adapterNumber},
                {"result", rc < 0 ? -1 : rc}};
  if (rc < 0) entry["errno"] = -rc;
  if (call.isCommand) {
    char fn[8];
    std::snprintf(fn, sizeof fn, "0x%02X", call.function);
    entry["function"] = fn;
    entry["message"] = Hex(call.message);
    entry["data_out_length"] = call.dataOutLength;
    if (!call.dataOut.empty()) entry["data_out"] = Hex(call.dataOut);
    entry["data_in_length"] = call.dataInLength;
    entry["reply_length"] = call.reply.size();
    entry["reply"] = Hex(call.reply);
    entry["timeout"] = call.timeout;
  }
  Trace(p, entry);
}

}  // namespace

void SetRealCalls(const RealCalls& calls) {
  P().real = calls;
}

bool IsControlDevice(const char* path) {
  if (!path) return false;
  for (const char* dev : kControlDevices)
    if (std::strcmp(path, dev) == 0) return true;
  return false;
}

bool IsOurs(int fd) {
  return DeviceOf(fd) >= 0;
}

int Open(const char* path, int flags) {
  Process& p = P();
  std::lock_guard<std::recursive_mutex> guard(p.lock);
  Configure(p);
  int device = ControlDeviceIndex(path);
  int result = -1, err = 0;
  std::optional<DirLock> lock;
  if (p.dir.empty()) {
    err = ENOENT;
  } else if (!Lock(p, DirLock::kShared, lock) || !Refresh(p)) {
    err = EIO;
  } else if (!p.host.HasDevice(device)) {
    err = ENOENT;
  } else {
    // A descriptor of /dev/null reserves the number, so nothing else in the process can get it.
    int fd = p.real.open("/dev/null", O_RDWR | (flags & O_CLOEXEC));
    if (fd < 0) {
      err = errno;
    } else if (fd >= kMaxFd) {
      p.real.close(fd);
      err = EMFILE;
    } else {
      gFds[fd].store(static_cast<int8_t>(device + 1));
      result = fd;
    }
  }
  if (Tracing(p)) {
    Json entry = {{"call", "open"}, {"path", path}, {"result", result}};
    if (result < 0) entry["errno"] = err;
    Trace(p, entry);
  }
  errno = err ? err : errno;
  return result;
}

int Ioctl(int fd, unsigned long request, void* arg) {
  Process& p = P();
  std::lock_guard<std::recursive_mutex> guard(p.lock);
  int device = DeviceOf(fd);
  CallRecord call;
  std::optional<DirLock> lock;  // let go after the trace line, which so keeps the requests' order
  int rc = Serve(p, device, request, arg, call, lock);
  if (Tracing(p)) TraceIoctl(p, device, request, call, rc);
  if (rc < 0) {
    errno = -rc;
    return -1;
  }
  return rc;
}

int Close(int fd) {
  Process& p = P();
  std::lock_guard<std::recursive_mutex> guard(p.lock);
  int device = DeviceOf(fd);
  gFds[fd].store(0);
  if (gLockFds[fd]) p.real.close(gLockFds[fd] - 1);  // drops the descriptor's lock with it
  gLockFds[fd] = 0;
  int rc = p.real.close(fd);
  int err = errno;
  if (Tracing(p)) Trace(p, {{"call", "close"}, {"path", kControlDevices[device]}, {"result", rc}});
  errno = err;
  return rc;
}

int Flock(int fd, int operation) {
  Process& p = P();
  int lockFd = -1, device = DeviceOf(fd);
  {
    std::lock_guard<std::recursive_mutex> guard(p.lock);
    if (!gLockFds[fd]) {
      std::string file = p.dir + "/" + (kControlDevices[device] + 5) + ".lock";
      int opened = p.real.open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
      if (opened < 0) {
        int err = errno;
        Report(p, file + ": cannot be opened for a lock: " + std::strerror(err));
        errno = err;
        return -1;
      }
      gLockFds[fd] = opened + 1;
    }
    lockFd = gLockFds[fd] - 1;
  }
  // A lock that waits must not hold up the rest of the driver meanwhile.
  int rc = p.real.flock(lockFd, operation);
  int err = errno;
  std::lock_guard<std::recursive_mutex> guard(p.lock);
  if (Tracing(p)) {
    Json entry = {{"call", "flock"},
                  {"path", kControlDevices[device]},
                  {"operation", operation},
                  {"result", rc}};
    if (rc < 0) entry["errno"] = err;
    Trace(p, entry);
  }
  errno = err;
  return rc;
}

void UseStateFolder(const std::string& dir) {
  Process& p = P();
  std::lock_guard<std::recursive_mutex> guard(p.lock);
  Configure(p);
  p.dir = dir;
  p.loaded = false;
  p.lastError.clear();
  p.reportedError.clear();
}

std::string StateFolder() {
  Process& p = P();
  std::lock_guard<std::recursive_mutex> guard(p.lock);
  Configure(p);
  return p.dir;
}

void UseTraceFile(const std::string& path) {
  Process& p = P();
  std::lock_guard<std::recursive_mutex> guard(p.lock);
  Configure(p);
  p.traceFile = path;
  p.traceEndKnown = false;
}

void KeepTraceInMemory(bool keep) {
  Process& p = P();
  std::lock_guard<std::recursive_mutex> guard(p.lock);
  p.traceInMemory = keep;
}

std::vector<std::string> TraceLines() {
  Process& p = P();
  std::lock_guard<std::recursive_mutex> guard(p.lock);
  return p.trace;
}

void ClearTrace() {
  Process& p = P();
  std::lock_guard<std::recursive_mutex> guard(p.lock);
  p.trace.clear();
  if (p.traceFile.empty()) p.seq = 0;
}

std::string Reload() {
  Process& p = P();
  std::lock_guard<std::recursive_mutex> guard(p.lock);
  Configure(p);
  p.loaded = false;
  p.lastError.clear();
  if (p.dir.empty()) return "";
  std::optional<DirLock> lock;
  if (Lock(p, DirLock::kShared, lock)) Refresh(p);
  return p.lastError;
}

std::string LastError() {
  Process& p = P();
  std::lock_guard<std::recursive_mutex> guard(p.lock);
  return p.lastError;
}

}  // namespace kivsim::driver
