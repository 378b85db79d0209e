// SPDX-License-Identifier: Apache-2.0
// `kivsim run`'s processes: the preload library and the LD_PRELOAD list, and the watchdog between
// kivsim and the command that adopts what the command leaves running and kills it at the end (found
// by a sweep of /proc). The verb itself (arguments, lock, state check) stays in cli.cpp.
#include "kivsim_supervise.h"

#include <dirent.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "kivsim_cli.h"

namespace kivsim::cli {
namespace {

int FindRuntime(dl_phdr_info* info, size_t, void* data) {
  std::string name = info->dlpi_name ? info->dlpi_name : "";
  auto base = name.substr(name.rfind('/') + 1);
  if (base.rfind("libasan.so", 0) == 0 || base.rfind("libclang_rt.asan", 0) == 0) {
    *static_cast<std::string*>(data) = name;
    return 1;
  }
  return 0;
}

// The sanitizer runtime this process was linked with: it must come first among preloaded
// libraries, ahead of the (sanitized) preload library, or it refuses to start.
std::string SanitizerRuntime() {
  std::string found;
  dl_iterate_phdr(FindRuntime, &found);
  return found;
}

volatile sig_atomic_t gParentGone = 0;
void OnParentGone(int) {
  gParentGone = 1;
}

// The whole of a small file read with plain system calls; "" when it cannot be read. A file under
// /proc fails to open or to read (ESRCH) once its process has been reaped, which can happen to any
// process of the machine at any moment of the sweep below.
std::string ReadSmallFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  std::string text;
  char buf[1024];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) text.clear();
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return text;
}

// Kills and reaps everything still below the watchdog, generation by generation.
void ClearDescendants() {
  for (;;) {
    // No child left at all (the usual case): nothing to look for.
    if (::waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD) return;
    std::vector<pid_t> kids = ChildrenIn("/proc", ::getpid());
    if (kids.empty()) return;
    for (pid_t k : kids) ::kill(k, SIGKILL);
    for (pid_t k : kids) ::waitpid(k, nullptr, 0);
  }
}

// The watchdog between kivsim and the command: it starts the command under the preload library,
// adopts whatever the command leaves running, and when the command ends (or kivsim dies) kills
// what is left, so that a run leaves no process behind. Returns the command's exit status.
int Watch(pid_t kivsim, const Environment& env, char** argv) {
  struct sigaction gone {};
  gone.sa_handler = OnParentGone;
  ::sigaction(SIGTERM, &gone, nullptr);
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (::getppid() != kivsim) return kRunFailed;
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  pid_t command = ::fork();
  if (command < 0) return kRunFailed;
  if (command == 0) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig : {SIGINT, SIGQUIT, SIGTERM}) ::sigaction(sig, &dfl, nullptr);
    ::setenv("KIVSIM_STATE", env.state.c_str(), 1);
    if (env.trace.empty())
      ::unsetenv("KIVSIM_TRACE");
    else
      ::setenv("KIVSIM_TRACE", env.trace.c_str(), 1);
    ::setenv("LD_PRELOAD", env.preload.c_str(), 1);
    ::execvp(argv[0], argv);
    std::fprintf(stderr, "kivsim: cannot run %s: %s\n", argv[0], std::strerror(errno));
    ::_exit(kExecFailed);
  }
  int status = 0, result = kRunFailed;
  for (;;) {
    if (gParentGone) ::kill(command, SIGKILL);
    pid_t done = ::waitpid(command, &status, 0);
    if (done == command) break;
    if (done < 0 && errno != EINTR) break;
  }
  if (WIFEXITED(status))
    result = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    result = 128 + WTERMSIG(status);
  ClearDescendants();
  return result;
}

}  // namespace

namespace {

// Where the preload library may be: $KIVSIM_PRELOAD alone when it is set; otherwise beside the
// kivsim binary (the build tree), then the installed library folder, found from the binary's own
// folder so that an installed or unpacked tree works wherever it was put.
std::vector<std::string> PreloadCandidates() {
  if (const char* p = std::getenv("KIVSIM_PRELOAD")) return {p};
  std::error_code ec;
  std::filesystem::path bin = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
  const char* name = "libkivsim_preload.so";
  std::vector<std::string> places{(bin / name).string()};
#ifdef KIVSIM_PRELOAD_FROM_BIN
  places.push_back((bin / KIVSIM_PRELOAD_FROM_BIN / name).lexically_normal().string());
#endif
  return places;
}

}  // namespace

std::string PreloadLibrary(std::string& looked) {
  for (const std::string& place : PreloadCandidates()) {
    if (::access(place.c_str(), R_OK) == 0) return place;
    looked += (looked.empty() ? "" : ", ") + place;
  }
  return "";
}

std::string PreloadList(const std::string& preload) {
  std::string libs = preload;
  std::string runtime = SanitizerRuntime();
  if (!runtime.empty()) libs = runtime + ":" + libs;
  if (const char* old = std::getenv("LD_PRELOAD"); old && *old) libs += std::string(":") + old;
  return libs;
}

std::vector<pid_t> ChildrenIn(const std::string& procRoot, pid_t parent) {
  std::vector<pid_t> kids;
  DIR* proc = ::opendir(procRoot.c_str());
  if (!proc) return kids;
  while (const dirent* e = ::readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    if (!std::isdigit(static_cast<unsigned char>(e->d_name[0])) || *end != '\0' || pid <= 0)
      continue;
    // "PID (COMMAND) STATE PPID ...": the command may hold blanks and parentheses of its own.
    std::string stat = ReadSmallFile(procRoot + "/" + e->d_name + "/stat");
    auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    long ppid = 0;
    if (rest >> state >> ppid && ppid == parent) kids.push_back(static_cast<pid_t>(pid));
  }
  ::closedir(proc);
  return kids;
}

int Supervise(const Environment& env, char** argv, std::ostream& err) {
  std::cout.flush();
  std::cerr.flush();
  // Terminal signals reach the command directly; kivsim and its watchdog only wait.
  struct sigaction ignore {
  }, oldInt{}, oldQuit{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGINT, &ignore, &oldInt);
  ::sigaction(SIGQUIT, &ignore, &oldQuit);
  pid_t parent = ::getpid();
  pid_t watchdog = ::fork();
  if (watchdog < 0) {
    err << "kivsim: cannot start " << argv[0] << ": " << std::strerror(errno) << "\n";
    return kRunFailed;
  }
  if (watchdog == 0) {
    // The watchdog never returns into the verb code: what it would print or flush there belongs to
    // kivsim, and its status must be the command's.
    int result = kRunFailed;
    try {
      result = Watch(parent, env, argv);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "kivsim: watchdog: %s\n", e.what());
    }
    ::_exit(result);
  }
  int status = 0;
  while (::waitpid(watchdog, &status, 0) < 0 && errno == EINTR) {
  }
  ::sigaction(SIGINT, &oldInt, nullptr);
  ::sigaction(SIGQUIT, &oldQuit, nullptr);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return kRunFailed;
}

}  // namespace kivsim::cli
