// SPDX-License-Identifier: Apache-2.0
// The state folder of a kivsim host: state.json (identities, facts, region and page index, fault
// rules) beside binary region and page files in data/. Saves never leave a half-written state:
// new data files first, then state.json by rename, then the files nobody names any more go.
#pragma once

#include <string>

#include "kivsim_model.h"

namespace kivsim {

inline constexpr const char* kStateFile = "state.json";

// Reads DIR/state.json and checks every field; region contents are read when first used.
// Throws StateError naming the file and the field.
void LoadHost(const std::string& dir, Host& host);
// Saves the host to DIR atomically and advances its generation. Throws StateError on I/O errors.
void SaveHost(const std::string& dir, Host& host);
bool HasState(const std::string& dir);

// A lock on the state folder for as long as the object lives (flock on the folder itself, so
// nothing is left behind): shared while the state is only read, exclusive while it is changed and
// saved. Verbs hold it for their load (and save); the driver for one request at a time, so readers
// always see the state as it was before a request or after it.
class DirLock {
 public:
  enum Mode { kShared, kExclusive };
  explicit DirLock(const std::string& dir, Mode mode = kExclusive);
  ~DirLock();
  DirLock(const DirLock&) = delete;
  DirLock& operator=(const DirLock&) = delete;

 private:
  int fd_ = -1;
};

// The folder's absolute, symlink-free path ("" when it does not exist).
std::string CanonicalDir(const std::string& dir);

}  // namespace kivsim
