// SPDX-License-Identifier: Apache-2.0
// Loading and saving the state folder (see kivsim_state.h and sim/README.md for the layout). Every
// field read from state.json is checked, and a fault names the file and the field path.
#include "kivsim_state.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

namespace kivsim {
namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kFormat = "kivsim-state";
constexpr int kFormatVersion = 1;

// Gives each fault the form "file: field: what". Being noreturn, it lets callers go on after a
// failed check without a return of their own.
[[noreturn]] void Fail(const std::string& file, const std::string& field, const std::string& what) {
  throw StateError(file + ": " + field + ": " + what);
}

// `path` is the prefix of the key, with its final dot, or empty at the top level; it serves only
// the message. The reference points into `obj`.
const Json& Member(const Json& obj, const char* key, const std::string& file,
                   const std::string& path) {
  if (!obj.is_object() || !obj.contains(key)) Fail(file, path + key, "missing");
  return obj.at(key);
}

uint64_t Number(const Json& v, uint64_t max, const std::string& file, const std::string& field) {
  // The unsigned test also refuses negative numbers, fractions and whole numbers written like 3.0,
  // which would otherwise be converted silently.
  if (!v.is_number_unsigned() || v.get<uint64_t>() > max)
    Fail(file, field, "expected an integer from 0 to " + std::to_string(max));
  return v.get<uint64_t>();
}

std::string Text(const Json& v, size_t maxLength, const std::string& file,
                 const std::string& field) {
  if (!v.is_string() || v.get<std::string>().size() > maxLength)
    Fail(file, field, "expected a text of at most " + std::to_string(maxLength) + " characters");
  return v.get<std::string>();
}

// Data files are named by the state and must stay inside data/.
std::string DataName(const Json& v, const std::string& file, const std::string& field) {
  std::string name = Text(v, 200, file, field);
  bool ok = name.rfind("data/", 0) == 0 && name.size() > 5;
  for (char ch : name.substr(5))
    ok = ok && (isalnum(static_cast<unsigned char>(ch)) || ch == '-' || ch == '.' || ch == '_');
  // A slash is not among the characters allowed after the prefix, so the name cannot lead into a
  // subfolder, and ".." is refused as well.
  if (!ok || name.find("..") != std::string::npos)
    Fail(file, field, "expected a file name under data/");
  return name;
}

Bytes ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw StateError(path + ": cannot be read");
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Checks that the file exists and has the stated size, but leaves its contents unread until they
// are needed. A truncated file is thus noticed while loading and not at some later command.
BlobPtr LoadBlobRef(const std::string& dir, const Json& v, const std::string& file,
                    const std::string& field, std::map<std::string, BlobPtr>& shared) {
  std::string name = DataName(Member(v, "file", file, field + "."), file, field + ".file");
  uint64_t size = Number(Member(v, "size", file, field + "."), UINT32_MAX, file, field + ".size");
  std::string path = dir + "/" + name;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    throw StateError(path + ": missing (named by " + field + ".file)");
  if (static_cast<uint64_t>(st.st_size) != size)
    throw StateError(path + ": holds " + std::to_string(st.st_size) + " bytes, " + field +
                     ".size says " + std::to_string(size));
  // Regions and adapters that name the same file get the same Blob, which keeps the sharing set up
  // by the presets across a save and a load.
  auto it = shared.find(name);
  if (it != shared.end()) return it->second;
  return shared[name] = Blob::FromFile(path, name, size);
}

// All page copies of an adapter lie in one file; "copies" gives an offset and length in it for
// each page and copy. Copies that are not listed stay unset in the adapter.
void LoadPages(const std::string& dir, const Json& v, Adapter& a, const std::string& file,
               const std::string& field) {
  std::string name = DataName(Member(v, "file", file, field + "."), file, field + ".file");
  Bytes pack = ReadWhole(dir + "/" + name);
  const Json& copies = Member(v, "copies", file, field + ".");
  if (!copies.is_object()) Fail(file, field + ".copies", "expected an object");
  for (auto it = copies.begin(); it != copies.end(); ++it) {
    std::string pfield = field + ".copies." + it.key();
    int kind = FindPageKind(it.key());
    if (kind < 0) Fail(file, pfield, "unknown page");
    if (!it.value().is_object()) Fail(file, pfield, "expected an object");
    for (auto c = it.value().begin(); c != it.value().end(); ++c) {
      std::string cfield = pfield + "." + c.key();
      int copy = -1;
      for (int i = 0; i < kCopyCount; ++i)
        if (c.key() == kCopyNames[i]) copy = i;
      if (copy < 0) Fail(file, cfield, "unknown copy (current, nvram, default)");
      const Json& span = c.value();
      if (!span.is_array() || span.size() != 2) Fail(file, cfield, "expected [offset, length]");
      uint64_t off = Number(span[0], UINT32_MAX, file, cfield + "[0]");
      uint64_t len = Number(span[1], UINT32_MAX, file, cfield + "[1]");
      // Written with a subtraction so that large values cannot wrap: in a pack of 100 bytes,
      // offset 90 with length 20 compares 20 with 10 and is refused.
      if (off > pack.size() || len > pack.size() - off)
        throw StateError(dir + "/" + name + ": too short for " + cfield);
      Bytes page(pack.begin() + static_cast<long>(off),
                 pack.begin() + static_cast<long>(off + len));
      std::string fault = CheckPage(kind, page);
      if (!fault.empty()) Fail(file, cfield, fault);
      a.pages[kind][copy] = std::move(page);
    }
  }
  // The file name and raw bytes are remembered so that SaveHost can compare them with a fresh pack
  // and write a new file only when they differ.
  a.pagesFile = name;
  a.pagesPacked = std::move(pack);
}

Adapter LoadAdapter(const std::string& dir, const Json& v, const std::string& file,
                    const std::string& field, std::map<std::string, BlobPtr>& shared) {
  if (!v.is_object()) Fail(file, field, "expected an object");
  Adapter a;
  std::string cd =
      Text(Member(v, "control_device", file, field + "."), 32, file, field + ".control_device");
  int dev = ControlDeviceIndex(cd);
  if (dev < 0) Fail(file, field + ".control_device", "not a control device: " + cd);
  // Stores the table's full path even if the file gave the short form, so later saves use one
  // spelling.
  a.controlDevice = kControlDevices[dev];
  // 31 characters is what IocInfo can return in its version field with a closing zero.
  a.driverVersion =
      Text(Member(v, "driver_version", file, field + "."), 31, file, field + ".driver_version");
  for (int i = 0; i < kAdapterFieldCount; ++i) {
    const AdapterField& f = kAdapterFields[i];
    a.*f.member = static_cast<uint32_t>(
        Number(Member(v, f.key, file, field + "."), f.max, file, field + "." + f.key));
  }
  const Json& regions = Member(v, "regions", file, field + ".");
  for (const RegionKind& r : kRegionKinds) {
    if (r.stored < 0) continue;
    std::string rfield = field + ".regions." + r.name;
    const Json& entry = Member(regions, r.name, file, field + ".regions.");
    // The key must be present for each stored region; null is the way to say that the region is
    // absent.
    if (!entry.is_null()) a.regions[r.stored] = LoadBlobRef(dir, entry, file, rfield, shared);
  }
  LoadPages(dir, Member(v, "pages", file, field + "."), a, file, field + ".pages");
  const Json& faults = Member(v, "faults", file, field + ".");
  if (!faults.is_array()) Fail(file, field + ".faults", "expected an array");
  for (size_t i = 0; i < faults.size(); ++i) {
    std::string ffield = field + ".faults[" + std::to_string(i) + "]";
    try {
      a.faults.push_back(ParseFaultRule(Text(faults[i], 200, file, ffield)));
    } catch (const std::invalid_argument& e) {
      Fail(file, ffield, e.what());
    }
  }
  return a;
}

// Page copies packed into one file per adapter; identical copies of a page share their bytes.
Json PackPages(const Adapter& a, Bytes& pack) {
  Json copies = Json::object();
  for (int k = 0; k < kPageCount; ++k) {
    Json entry = Json::object();
    // Starts empty for each page, so sharing happens only between the copies of one page. A new
    // adapter has three equal copies, which are stored once and get the same offset and length.
    std::vector<std::pair<size_t, const Bytes*>> placed;
    for (int c = 0; c < kCopyCount; ++c) {
      const auto& page = a.pages[k][c];
      if (!page) continue;
      size_t offset = pack.size();
      bool found = false;
      for (auto& [off, bytes] : placed)
        if (*bytes == *page) offset = off, found = true;
      if (!found) {
        pack.insert(pack.end(), page->begin(), page->end());
        placed.emplace_back(offset, &*page);
      }
      entry[kCopyNames[c]] = Json::array({offset, page->size()});
    }
    if (!entry.empty()) copies[kPageKinds[k].name] = entry;
  }
  return copies;
}

// Writes the whole range or throws. write() may accept only part of the data or be interrupted by
// a signal, hence the loop and the retry on EINTR.
void WriteAll(const std::string& path, ConstBytes bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw StateError(path + ": cannot be written: " + std::strerror(errno));
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Saved first because close() may overwrite errno before the message is made.
      int e = errno;
      ::close(fd);
      throw StateError(path + ": cannot be written: " + std::strerror(e));
    }
    done += static_cast<size_t>(n);
  }
  // Some file systems report a failed write only at close, so its result counts as well.
  if (::close(fd) != 0) throw StateError(path + ": cannot be written: " + std::strerror(errno));
}

// Writes a file under a temporary name in the same folder, then renames it into place.
void WriteAtomic(const std::string& path, ConstBytes bytes) {
  auto slash = path.rfind('/');
  // "dir/data/7-0.bin" is first written as "dir/data/.tmp-PID-7-0.bin". The same folder keeps the
  // rename on one file system. If WriteAll throws, the temporary file stays behind until
  // RemoveUnreferenced finds its ".tmp-" prefix.
  std::string tmp = path.substr(0, slash + 1) + ".tmp-" + std::to_string(::getpid()) + "-" +
                    path.substr(slash + 1);
  WriteAll(tmp, bytes);
  // rename() replaces an existing file in one step, so a reader sees either the old contents or
  // the new ones in full.
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    throw StateError(path + ": cannot be renamed into place: " + std::strerror(e));
  }
}

// Test hook: KIVSIM_TEST_ABORT_SAVE=data|state ends the process in the middle of a save (after
// the data files, or after state.json), as a kill at that moment would.
void AbortPoint(const char* point) {
  const char* want = std::getenv("KIVSIM_TEST_ABORT_SAVE");
  // _exit skips destructors and buffered output, so no clean-up softens the simulated kill.
  if (want && std::strcmp(want, point) == 0) ::_exit(99);
}

// In the state folder itself only temporary files are removed; in data/ everything not listed in
// `keep` goes. Failures to delete are ignored, and the next save tries again.
void RemoveUnreferenced(const std::string& dir, const std::set<std::string>& keep) {
  for (const std::string& sub : {std::string(), std::string("data")}) {
    std::string folder = sub.empty() ? dir : dir + "/" + sub;
    DIR* d = ::opendir(folder.c_str());
    if (!d) continue;
    // Names are collected first and deleted after closedir, because changing a folder while it is
    // being read makes the listing unreliable.
    std::vector<std::string> doomed;
    while (dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      bool stale = name.rfind(".tmp-", 0) == 0;
      if (stale || (!sub.empty() && !keep.count(sub + "/" + name)))
        doomed.push_back(folder + "/" + name);
    }
    ::closedir(d);
    for (const std::string& p : doomed) ::unlink(p.c_str());
  }
}

}  // namespace

bool HasState(const std::string& dir) {
  struct stat st {};
  return ::stat((dir + "/" + kStateFile).c_str(), &st) == 0;
}

// Builds a separate Host and moves it into place at the end, so a fault anywhere leaves the
// caller's `host` unchanged.
void LoadHost(const std::string& dir, Host& host) {
  std::string file = dir + "/" + kStateFile;
  Json root;
  {
    std::ifstream in(file);
    if (!in) throw StateError(file + ": cannot be read (not a kivsim state folder?)");
    try {
      root = Json::parse(in);
    } catch (const std::exception& e) {
      throw StateError(file + ": not valid JSON: " + e.what());
    }
  }
  if (!root.is_object()) Fail(file, "(top level)", "expected an object");
  if (Member(root, "format", file, "") != kFormat)
    Fail(file, "format", std::string("expected \"") + kFormat + "\"");
  if (Number(Member(root, "version", file, ""), 1000, file, "version") != kFormatVersion)
    Fail(file, "version", "expected " + std::to_string(kFormatVersion));
  Host loaded;
  // The limit of half the 64-bit range leaves room for SaveHost to add 1.
  loaded.generation =
      Number(Member(root, "generation", file, ""), UINT64_MAX >> 1, file, "generation");
  const Json& adapters = Member(root, "adapters", file, "");
  if (!adapters.is_array()) Fail(file, "adapters", "expected an array");
  // One map for all adapters, so that files shared across adapters are found too.
  std::map<std::string, BlobPtr> shared;
  for (size_t i = 0; i < adapters.size(); ++i) {
    std::string field = "adapters[" + std::to_string(i) + "]";
    Adapter a = LoadAdapter(dir, adapters[i], file, field, shared);
    // Asked before the adapter is added, or it would find itself. Host::Find returns the first
    // match, so a second adapter with the same device and number could not be reached.
    if (loaded.Find(ControlDeviceIndex(a.controlDevice), a.adapterNumber))
      Fail(file, field + ".adapter_number",
           "another adapter has this number on " + a.controlDevice);
    loaded.adapters.push_back(std::move(a));
  }
  host = std::move(loaded);
}

// Data files are written first under new names, then state.json is replaced, then old files are
// removed. A process that ends before the replacement leaves the earlier state.json with the files
// it names; one that ends after it leaves only surplus files for the next save to remove.
void SaveHost(const std::string& dir, Host& host) {
  uint64_t gen = host.generation + 1;
  std::string data = dir + "/data";
  if (::mkdir(data.c_str(), 0755) != 0 && errno != EEXIST)
    throw StateError(data + ": cannot be created: " + std::strerror(errno));
  std::set<std::string> keep;
  int counter = 0;
  // Names combine the new generation with a running number across all adapters: data/7-0.bin,
  // data/7-1.bin and so on.
  auto newName = [&] {
    return "data/" + std::to_string(gen) + "-" + std::to_string(counter++) + ".bin";
  };
  Json adapters = Json::array();
  for (Adapter& a : host.adapters) {
    Json j = Json::object();
    j["control_device"] = a.controlDevice;
    j["driver_version"] = a.driverVersion;
    for (int i = 0; i < kAdapterFieldCount; ++i)
      j[kAdapterFields[i].key] = a.*kAdapterFields[i].member;
    Json regions = Json::object();
    for (const RegionKind& r : kRegionKinds) {
      if (r.stored < 0) continue;
      BlobPtr& blob = a.regions[r.stored];
      if (!blob) {
        regions[r.name] = nullptr;
        continue;
      }
      // A blob needs writing if it has no file yet or if its file belongs to another folder.
      // Unchanged regions keep the file they have.
      if (blob->name().empty() || blob->path() != dir + "/" + blob->name()) {
        std::string name = newName();
        WriteAtomic(dir + "/" + name, blob->bytes());
        // Marks the blob as stored, so the next region or adapter that shares it skips the write
        // and refers to the same file.
        blob->SetSaved(dir + "/" + name, name);
      }
      keep.insert(blob->name());
      regions[r.name] = {{"file", blob->name()}, {"size", blob->size()}};
    }
    j["regions"] = regions;
    Bytes pack;
    Json copies = PackPages(a, pack);
    if (a.pagesFile.empty() || pack != a.pagesPacked) {
      a.pagesFile = newName();
      WriteAtomic(dir + "/" + a.pagesFile, pack);
      a.pagesPacked = std::move(pack);
    }
    keep.insert(a.pagesFile);
    j["pages"] = {{"file", a.pagesFile}, {"copies", copies}};
    Json faults = Json::array();
    for (const FaultRule& f : a.faults) faults.push_back(FormatFaultRule(f));
    j["faults"] = faults;
    adapters.push_back(j);
  }
  Json root = {{"format", kFormat},
               {"version", kFormatVersion},
               {"generation", gen},
               {"adapters", adapters}};
  std::string text = root.dump(2) + "\n";
  AbortPoint("data");
  // This replacement makes the new state the valid one; every file it names has been written by
  // now.
  WriteAtomic(dir + "/" + kStateFile,
              ConstBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  // Advanced only after state.json is in place, so a failed save does not move the generation on.
  host.generation = gen;
  AbortPoint("state");
  // Has to come last: until the replacement, the old state.json still refers to files that are
  // deleted here.
  RemoveUnreferenced(dir, keep);
}

// Resolves symbolic links and relative parts, so different spellings of one folder compare equal.
// An empty result means that the path could not be resolved.
std::string CanonicalDir(const std::string& dir) {
  char buf[PATH_MAX];
  if (!::realpath(dir.c_str(), buf)) return "";
  return buf;
}

DirLock::DirLock(const std::string& dir, Mode mode) {
  // The lock is taken on the folder itself, so no lock file is needed and replacing state.json
  // does not disturb it. O_CLOEXEC keeps programs started from here from holding the lock on.
  fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) throw StateError(dir + ": cannot be opened: " + std::strerror(errno));
  // Waits until the lock is granted: shared holders may overlap, an exclusive one is alone. A
  // signal only restarts the wait.
  while (::flock(fd_, mode == kShared ? LOCK_SH : LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    int e = errno;
    ::close(fd_);
    // The destructor does not run when a constructor throws, so the descriptor is closed here by
    // hand.
    fd_ = -1;
    throw StateError(dir + ": cannot be locked: " + std::strerror(e));
  }
}

DirLock::~DirLock() {
  // Closing the descriptor gives up the lock; no separate unlock is needed.
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace kivsim
