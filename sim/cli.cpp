// SPDX-License-Identifier: Apache-2.0
// The verbs of the `kivsim` command over a state folder. Each verb that changes the host takes the
// folder's lock, loads, changes and saves; a verb that only reads shares the lock with other
// readers. `run` checks the state and has supervise.cpp run its command under the preload library,
// whose requests then take the lock one at a time. The verb table drives dispatch and the usage
// text.
#include "kivsim_cli.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>

#include <nlohmann/json.hpp>

#include "kivsim_model.h"
#include "kivsim_presets.h"
#include "kivsim_state.h"
#include "kivsim_supervise.h"
#include "testkit.h"

namespace kivsim::cli {
namespace {

using Json = nlohmann::ordered_json;
using Args = std::vector<std::string>;

// Runs the kivsim verbs, from the argument list to an exit code. Verb looks up the first word in
// the verb table and calls its function, which checks its words, works on a host loaded from the
// state folder and reports trouble by throwing. UsageError marks badly formed words, and Verb
// answers it with the verb's usage line; other standard exceptions become a plain failure message.
// Changing verbs other than init go through Change, where an exception thrown by the edit skips
// the save, so a half-made edit never reaches the folder.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// ---- Helpers ------------------------------------------------------------------------------------

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw StateError(path + ": cannot be read");
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An empty span leaves a zero-length file, which is how Region saves a region that is erased.
void WriteFile(const std::string& path, ConstBytes bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw StateError(path + ": cannot be written");
}

// Text that ParseNumberText refuses is a usage error, while a well-formed index beyond the host's
// adapters is a StateError, so the two end in different exit codes. The returned reference points
// into host.adapters and must not be used after that list grows.
Adapter& AdapterAt(Host& host, const std::string& text) {
  uint64_t n = 0;
  try {
    n = ParseNumberText(text, 1000, "adapter index");
  } catch (const std::invalid_argument& e) {
    throw UsageError(e.what());
  }
  if (n >= host.adapters.size())
    throw StateError("no adapter " + text + " (the host has " +
                     std::to_string(host.adapters.size()) + ")");
  return host.adapters[n];
}

// digits is a minimum width: 0x72 with 4 digits gives 0x0072, and a wider value is not cut. The
// buffer has room for the longest case, 0x with 16 digits and the terminator.
std::string HexText(uint64_t v, int digits) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%0*llX", digits, static_cast<unsigned long long>(v));
  return buf;
}

// Loads DIR under its lock, lets `change` work on the host, saves it.
template <typename Fn>
void Change(const std::string& dir, Fn change) {
  // The lock is held from before the load until after the save, so no other holder of the
  // exclusive lock can change the state in between and have its work overwritten.
  DirLock lock(dir);
  Host host;
  LoadHost(dir, host);
  change(host);
  SaveHost(dir, host);
}

// Numbers are counted per control device, so adapters on different devices may share one. With 0,
// 1 and 3 taken on a device the result is 2; once 0 to 254 are all taken it throws.
uint32_t LowestFreeNumber(const Host& host, const std::string& device) {
  for (uint32_t n = 0; n <= 254; ++n) {
    bool used = false;
    for (const Adapter& a : host.adapters)
      used = used || (a.controlDevice == device && a.adapterNumber == n);
    if (!used) return n;
  }
  throw StateError("no free adapter number on " + device);
}

// The bus is the part of location above the low 8 bits. Locations 0x0100 and 0x0300 give buses 1
// and 3, so the next is 4; an empty host starts at 1. Gaps are not reused.
uint32_t NextBus(const Host& host) {
  uint32_t bus = 0;
  for (const Adapter& a : host.adapters) bus = std::max(bus, a.location >> 8);
  return bus + 1;
}

// Compares each pair once, the later adapter against the earlier ones. The pair of control device
// and adapter number must be unique within a host.
void CheckUnique(const Host& host) {
  for (size_t i = 0; i < host.adapters.size(); ++i)
    for (size_t j = 0; j < i; ++j)
      if (host.adapters[i].controlDevice == host.adapters[j].controlDevice &&
          host.adapters[i].adapterNumber == host.adapters[j].adapterNumber)
        throw StateError("adapters " + std::to_string(j) + " and " + std::to_string(i) +
                         " would share number " + std::to_string(host.adapters[i].adapterNumber) +
                         " on " + host.adapters[i].controlDevice);
}

// ---- init, show, add, set -----------------------------------------------------------------------

int Init(const Args& a, std::ostream&, std::ostream&) {
  // Word 0 is the verb itself here and in the other verbs, so two words mean a folder alone and
  // four add the preset option with its value.
  if (a.size() != 2 && !(a.size() == 4 && a[2] == "--preset"))
    throw UsageError("init DIR [--preset P]");
  const std::string& dir = a[1];
  std::string preset = a.size() == 4 ? a[3] : "default";
  Host host;
  std::string error;
  // The preset is built before the folder is touched, so an unknown preset name creates nothing on
  // disk.
  if (!MakePreset(preset, host, error)) throw UsageError(error);
  std::filesystem::create_directories(dir);
  // A folder with other content is refused, so that state files are not mixed into an unrelated
  // directory. An empty folder or an earlier state folder is accepted.
  if (!HasState(dir) && !std::filesystem::is_empty(dir))
    throw StateError(dir + ": not empty and not a kivsim state folder");
  DirLock lock(dir);
  if (HasState(dir)) {  // a fresh host in an old folder numbers its saves on
    Host old;
    try {
      LoadHost(dir, old);
      host.generation = old.generation;
    } catch (const StateError&) {
    }
  }
  SaveHost(dir, host);
  return kOk;
}

Json Describe(const Adapter& a, size_t index) {
  Json j = {
      {"index", index}, {"control_device", a.controlDevice}, {"driver_version", a.driverVersion}};
  // Each row of the field table pairs a key with a pointer to member, so a field added to the
  // table appears here, in the text form and in SetField without further code.
  for (int i = 0; i < kAdapterFieldCount; ++i)
    j[kAdapterFields[i].key] = a.*kAdapterFields[i].member;
  Json regions = Json::object();
  for (const RegionKind& r : kRegionKinds) {
    // A negative stored index marks a region without bytes of its own: Region composes it from the
    // others on save and splits it on load. There is no size to list for it. Among the stored
    // ones, null means erased.
    if (r.stored < 0) continue;
    if (a.regions[r.stored])
      regions[r.name] = a.regions[r.stored]->size();
    else
      regions[r.name] = nullptr;
  }
  j["regions"] = regions;
  Json pages = Json::object();
  for (int k = 0; k < kPageCount; ++k) {
    Json copies = Json::object();
    for (int c = 0; c < kCopyCount; ++c)
      if (a.pages[k][c]) copies[kCopyNames[c]] = a.pages[k][c]->size();
    // Pages without a single copy are left out of the JSON, whereas the text form of show prints
    // them as absent.
    if (!copies.empty()) pages[kPageKinds[k].name] = copies;
  }
  j["pages"] = pages;
  Json faults = Json::array();
  for (const FaultRule& f : a.faults) faults.push_back(FormatFaultRule(f));
  j["faults"] = faults;
  return j;
}

int Show(const Args& a, std::ostream& out, std::ostream&) {
  if (a.size() != 2 && !(a.size() == 3 && a[2] == "--json")) throw UsageError("show DIR [--json]");
  Host host;
  {
    // The inner block releases the shared lock as soon as the host is in memory, so slow output
    // does not hold up verbs that want to write.
    DirLock lock(a[1], DirLock::kShared);
    LoadHost(a[1], host);
  }
  if (a.size() == 3) {
    Json adapters = Json::array();
    for (size_t i = 0; i < host.adapters.size(); ++i)
      adapters.push_back(Describe(host.adapters[i], i));
    out << Json{{"adapters", adapters}}.dump(2) << "\n";
    return kOk;
  }
  if (host.adapters.empty()) out << "no adapters\n";
  for (size_t i = 0; i < host.adapters.size(); ++i) {
    const Adapter& ad = host.adapters[i];
    out << "adapter " << i << ": " << ad.controlDevice << " number " << ad.adapterNumber << "\n";
    out << "  driver_version \"" << ad.driverVersion << "\"\n";
    // Starts at the table's second row; the JSON form writes the first one too.
    for (int f = 1; f < kAdapterFieldCount; ++f) {
      const AdapterField& field = kAdapterFields[f];
      // The width follows the field's largest permitted value, not the value at hand: a maximum of
      // 0xFFFF gives 4 digits, anything above it 8, and 0xFF or less 2. Columns therefore look
      // alike across adapters.
      int digits = field.max > 0xFFFF ? 8 : field.max > 0xFF ? 4 : 2;
      out << "  " << field.key << " " << HexText(ad.*field.member, digits) << "\n";
    }
    for (const RegionKind& r : kRegionKinds) {
      if (r.stored < 0) continue;
      out << "  region " << r.name << " ";
      if (ad.regions[r.stored])
        out << ad.regions[r.stored]->size() << " bytes\n";
      else
        out << "erased\n";
    }
    for (int k = 0; k < kPageCount; ++k) {
      std::string copies;
      for (int c = 0; c < kCopyCount; ++c)
        if (ad.pages[k][c])
          copies += std::string(" ") + kCopyNames[c] + " " + std::to_string(ad.pages[k][c]->size());
      out << "  page " << kPageKinds[k].name << (copies.empty() ? " absent" : copies) << "\n";
    }
    for (const FaultRule& f : ad.faults) out << "  fault " << FormatFaultRule(f) << "\n";
  }
  return kOk;
}

// `add DIR [--like N] [--count C]`: C adapters (default 1) in one load and one save, so that a host
// of a few hundred adapters is built in one call. New default adapters share one set of images.
int Add(const Args& a, std::ostream& out, std::ostream&) {
  const char* usage = "add DIR [--like N] [--count C]";
  // Options come in pairs after the verb and the folder, so the word count must be even. This also
  // guarantees that a[i + 1] exists in the loop below.
  if (a.size() < 2 || a.size() % 2 != 0) throw UsageError(usage);
  std::optional<std::string> like;
  uint64_t count = 1;
  bool counted = false;
  for (size_t i = 2; i < a.size(); i += 2) {
    // A repeated --like or --count fails its second test and falls through to the usage error.
    if (a[i] == "--like" && !like) {
      like = a[i + 1];
    } else if (a[i] == "--count" && !counted) {
      counted = true;
      try {
        count = ParseNumberText(a[i + 1], 255, "adapter count");
      } catch (const std::invalid_argument& e) {
        throw UsageError(e.what());
      }
      // The parser sets the upper limit of 255; zero has to be refused separately.
      if (count == 0) throw UsageError("adapter count must be a number from 1 to 255");
    } else {
      throw UsageError(usage);
    }
  }
  size_t first = 0;
  // All adapters are added within one Change. If numbers run out partway, the exception skips the
  // save and none of them is kept.
  Change(a[1], [&](Host& host) {
    first = host.adapters.size();
    ImageCache images;
    for (uint64_t n = 0; n < count; ++n) {
      Adapter added;
      if (like) {
        // The index is looked up again on each round because push_back may move the adapters and
        // leave an older reference dangling. New adapters go at the end, so the index keeps naming
        // the same source.
        const Adapter& source = AdapterAt(host, *like);
        added = source;
        // The copy takes over settings, regions, pages and fault rules, but starts with no
        // commands counted, no staged data and no pages file of its source.
        added.commandsSeen = 0;
        added.staging = Staging{};
        added.pagesFile.clear();
        // Gives the copy a new bus and keeps the source's low byte: with a source at 0x0310 and 5
        // as the highest bus, the copy gets 0x0610.
        added.location = (NextBus(host) << 8) | (source.location & 0xFF);
      } else {
        PresetIdentity id = DefaultIdentity(0);
        id.location = NextBus(host) << 8;
        added = MakeAdapter(id, &images);
      }
      // Runs after the control device is settled, since numbers are free or taken per device.
      // Adapters added in earlier rounds are already in the host and count as taken.
      added.adapterNumber = LowestFreeNumber(host, added.controlDevice);
      host.adapters.push_back(std::move(added));
    }
  });
  // Prints the new indexes once the save has succeeded: adding 3 to a host of 2 prints 2, 3 and 4.
  for (size_t i = first; i < first + count; ++i) out << i << "\n";
  return kOk;
}

void SetField(Adapter& ad, const std::string& pair) {
  // Splits at the first equals sign, so a value may contain more of them: driver_version=a=b
  // stores a=b.
  auto eq = pair.find('=');
  if (eq == std::string::npos) throw UsageError("expected KEY=VALUE, not '" + pair + "'");
  std::string key = pair.substr(0, eq), value = pair.substr(eq + 1);
  if (key == "control_device") {
    int dev = ControlDeviceIndex(value);
    if (dev < 0)
      throw UsageError(
          "control_device must be one of /dev/kiv2ctl_sv, /dev/kiv2ctl, /dev/hpvsactl, "
          "/dev/kiv3ctl");
    ad.controlDevice = kControlDevices[dev];
  } else if (key == "driver_version") {
    if (value.size() > 31) throw UsageError("driver_version holds at most 31 characters");
    ad.driverVersion = value;
  } else if (const AdapterField* f = FindAdapterField(key)) {
    try {
      ad.*f->member = static_cast<uint32_t>(ParseNumberText(value, f->max, key));
    } catch (const std::invalid_argument& e) {
      throw UsageError(e.what());
    }
  } else {
    std::string keys = "control_device, driver_version";
    for (int i = 0; i < kAdapterFieldCount; ++i) keys += std::string(", ") + kAdapterFields[i].key;
    throw UsageError("unknown key '" + key + "' (" + keys + ")");
  }
}

int Set(const Args& a, std::ostream&, std::ostream&) {
  if (a.size() < 4) throw UsageError("set DIR N KEY=VALUE...");
  Change(a[1], [&](Host& host) {
    Adapter& ad = AdapterAt(host, a[2]);
    for (size_t i = 3; i < a.size(); ++i) SetField(ad, a[i]);
    // Checked after all pairs are applied, so one call can change both device and number even if
    // the state between the two would clash. A clash at the end throws and nothing is saved.
    CheckUnique(host);
  });
  return kOk;
}

// ---- region, page, fault ------------------------------------------------------------------------

struct FileAction {
  enum { kLoad, kSave, kErase } what;
  std::string file;
};

// The action must end the command line: --erase as the last word, or --load or --save with exactly
// one word after it. The index may lie past the end, as after a --copy with nothing behind it; the
// size tests come first and lead to the usage error.
FileAction ParseAction(const Args& a, size_t at, const char* usage) {
  if (at < a.size() && a[at] == "--erase" && at + 1 == a.size()) return {FileAction::kErase, ""};
  if (at + 2 == a.size() && (a[at] == "--load" || a[at] == "--save"))
    return {a[at] == "--load" ? FileAction::kLoad : FileAction::kSave, a[at + 1]};
  throw UsageError(usage);
}

int Region(const Args& a, std::ostream&, std::ostream&) {
  const char* usage = "region DIR N REGION (--load FILE | --save FILE | --erase)";
  if (a.size() < 5) throw UsageError(usage);
  const RegionKind* region = FindRegion(a[3]);
  if (!region)
    throw UsageError("unknown region '" + a[3] +
                     "' (firmware, boot, backup, mpb, complete, running)");
  FileAction act = ParseAction(a, 4, usage);
  if (act.what == FileAction::kSave) {
    Host host;
    DirLock lock(a[1], DirLock::kShared);  // held until the region's bytes are read
    LoadHost(a[1], host);
    Adapter& ad = AdapterAt(host, a[2]);
    if (region->stored < 0)
      WriteFile(act.file, ComposeFlash(ad));
    else if (ad.regions[region->stored])
      WriteFile(act.file, ad.regions[region->stored]->bytes());
    else
      WriteFile(act.file, {});
    return kOk;
  }
  // The file is read before the folder is locked, so an unreadable file fails without holding up
  // others.
  Bytes bytes = act.what == FileAction::kLoad ? ReadFile(act.file) : Bytes{};
  Change(a[1], [&](Host& host) {
    Adapter& ad = AdapterAt(host, a[2]);
    if (region->stored < 0) {
      if (act.what == FileAction::kErase) {
        // Erasing the complete flash clears the stored regions that have a flash offset; kinds
        // marked 0xFFFFFFFF keep their contents.
        for (const RegionKind& r : kRegionKinds)
          if (r.stored >= 0 && r.flashOffset != 0xFFFFFFFF) ad.regions[r.stored] = nullptr;
        return;
      }
      // SplitFlash works on the loaded host directly. When it reports a fault, the throw drops
      // that host unsaved, whatever had been filled in by then.
      std::string fault = SplitFlash(bytes, ad.regions);
      if (!fault.empty()) throw StateError(act.file + ": not a complete flash image: " + fault);
      return;
    }
    if (act.what == FileAction::kErase) {
      ad.regions[region->stored] = nullptr;
      return;
    }
    // A file of exactly the capacity fits. The test comes before the bytes are moved into the
    // blob, as the message still needs their size.
    if (bytes.size() > region->capacity)
      throw StateError(act.file + ": " + std::to_string(bytes.size()) + " bytes do not fit the " +
                       std::to_string(region->capacity) + "-byte " + region->name + " region");
    // Loading an empty file has the same result as --erase: the region becomes null, never an
    // empty blob.
    ad.regions[region->stored] = bytes.empty() ? nullptr : Blob::FromBytes(std::move(bytes));
  });
  return kOk;
}

int Page(const Args& a, std::ostream&, std::ostream&) {
  const char* usage =
      "page DIR N PAGE [--copy current|nvram|default] (--load FILE | --save FILE | --erase)";
  if (a.size() < 5) throw UsageError(usage);
  int kind = FindPageKind(a[3]);
  if (kind < 0)
    throw UsageError("unknown page '" + a[3] +
                     "' (man0, man1, man2, man5, iounit0, iounit1, iounit7, bios3, sasiounit0, "
                     "sasiounit1, eth0, eth1)");
  size_t at = 4;
  // -1 means that no --copy was given. Saving then takes the current copy, while loading and
  // erasing apply to every copy of the page.
  int copy = -1;
  if (a[at] == "--copy") {
    if (at + 1 >= a.size()) throw UsageError(usage);
    for (int c = 0; c < kCopyCount; ++c)
      if (a[at + 1] == kCopyNames[c]) copy = c;
    if (copy < 0) throw UsageError("--copy takes current, nvram or default");
    at += 2;
  }
  FileAction act = ParseAction(a, at, usage);
  if (act.what == FileAction::kSave) {
    Host host;
    DirLock lock(a[1], DirLock::kShared);
    LoadHost(a[1], host);
    const auto& page = AdapterAt(host, a[2]).pages[kind][copy < 0 ? kCopyCurrent : copy];
    if (!page)
      throw StateError("page " + a[3] + " has no " + kCopyNames[copy < 0 ? kCopyCurrent : copy] +
                       " copy");
    WriteFile(act.file, *page);
    return kOk;
  }
  Bytes bytes;
  if (act.what == FileAction::kLoad) {
    bytes = ReadFile(act.file);
    // The page is checked against its kind before the state is locked or loaded, so a wrong file
    // changes nothing.
    std::string fault = CheckPage(kind, bytes);
    if (!fault.empty()) throw StateError(act.file + ": not a " + a[3] + " page: " + fault);
  }
  Change(a[1], [&](Host& host) {
    PageCopies& copies = AdapterAt(host, a[2]).pages[kind];
    for (int c = 0; c < kCopyCount; ++c) {
      if (copy >= 0 && c != copy) continue;
      if (act.what == FileAction::kErase)
        copies[c].reset();
      else
        copies[c] = bytes;
    }
  });
  return kOk;
}

int Fault(const Args& a, std::ostream&, std::ostream&) {
  if (a.size() < 4) throw UsageError("fault DIR N RULE... | fault DIR N --clear");
  std::vector<FaultRule> rules;
  // --clear counts when it is the sole word after the adapter index; among other words it is
  // parsed as a rule.
  bool clear = a.size() == 4 && a[3] == "--clear";
  if (!clear) {
    // All rules are parsed before the state is opened, so one bad rule means none is added.
    for (size_t i = 3; i < a.size(); ++i) {
      try {
        rules.push_back(ParseFaultRule(a[i]));
      } catch (const std::invalid_argument& e) {
        throw UsageError(e.what());
      }
    }
  }
  Change(a[1], [&](Host& host) {
    Adapter& ad = AdapterAt(host, a[2]);
    if (clear) ad.faults.clear();
    // New rules go behind the existing ones instead of replacing them. With --clear the list of
    // new rules is empty and this adds nothing.
    ad.faults.insert(ad.faults.end(), rules.begin(), rules.end());
  });
  return kOk;
}

// ---- image --------------------------------------------------------------------------------------

int Image(const Args& a, std::ostream&, std::ostream&) {
  if (a.size() < 2) throw UsageError("image firmware|boot -o FILE [OPTION...]");
  // ImageCommand takes writable char pointers, which the constant arguments cannot give. The
  // copies must be complete before their addresses are taken, because growing the vector could
  // move the strings.
  std::vector<std::string> copies(a.begin() + 1, a.end());
  std::vector<char*> argv;
  for (std::string& s : copies) argv.push_back(s.data());
  argv.push_back(nullptr);
  std::cout.flush();
  return testkit::ImageCommand(static_cast<int>(copies.size()), argv.data());
}

// ---- run ----------------------------------------------------------------------------------------

std::string Absolute(const std::string& path) {
  return std::filesystem::absolute(path).lexically_normal().string();
}

// Checks the words, the preload library and the state (under the folder's lock), then runs the
// command under the watchdog (kivsim_supervise.h). The run holds no lock of its own: each request
// of the command takes it, so that runs overlap as processes on one host do and verbs answer
// meanwhile.
int Run(const Args& a, std::ostream&, std::ostream& err) {
  const char* usage = "run DIR [--trace FILE] -- COMMAND [ARG...]";
  size_t at = 2;
  std::string trace;
  if (a.size() > 3 && a[2] == "--trace") {
    // Made absolute here so that a relative path is resolved against the directory kivsim was
    // started in, even if the command later changes its own.
    trace = Absolute(a[3]);
    at = 4;
  }
  // at is the expected place of the double dash: 2 without --trace, 4 with it. At least one word
  // must follow, the command to run.
  if (a.size() < 2 || at >= a.size() || a[at] != "--" || at + 1 >= a.size())
    throw UsageError(usage);
  const std::string& dir = a[1];
  std::string looked;
  std::string preload = PreloadLibrary(looked);
  if (preload.empty()) {
    err << "kivsim: preload library not found (looked for " << looked << ")\n";
    return kRunFailed;
  }
  std::string canon = CanonicalDir(dir);
  try {  // refuse a malformed state before the command runs
    // The lock ends with the try block, before Supervise starts the command. Held any longer, it
    // would block requests of the command that need the lock exclusively.
    DirLock lock(dir, DirLock::kShared);
    Host check;
    LoadHost(canon, check);
  } catch (const StateError& e) {
    err << "kivsim: " << e.what() << "\n";
    return kRunFailed;
  }
  Environment env{canon, trace, PreloadList(preload)};
  // Skips the double dash itself. cmd owns the strings that argv points to, so it has to outlive
  // the Supervise call.
  std::vector<std::string> cmd(a.begin() + static_cast<long>(at) + 1, a.end());
  std::vector<char*> argv;
  for (std::string& s : cmd) argv.push_back(s.data());
  argv.push_back(nullptr);
  return Supervise(env, argv.data(), err);
}

// ---- Verb table ---------------------------------------------------------------------------------

struct VerbRow {
  const char* name;
  // Receives the whole argument list with the verb as word 0, then the output and error streams,
  // and returns the exit code.
  int (*fn)(const Args&, std::ostream&, std::ostream&);
  const char* usage;
  const char* notes;  // shown under the usage by `kivsim VERB -h` ("" for none)
};
// Declared ahead of the table because the table names Help, while Help searches the table through
// FindVerb.
int Help(const Args& a, std::ostream& out, std::ostream&);
const VerbRow kVerbs[] = {
    {"init", Init, "init DIR [--preset default|single|hp|fleet:N|empty]", ""},
    {"show", Show, "show DIR [--json]", ""},
    {"add", Add, "add DIR [--like N] [--count C]", ""},
    {"set", Set, "set DIR N KEY=VALUE...", ""},
    {"region", Region, "region DIR N REGION (--load FILE | --save FILE | --erase)", ""},
    {"page", Page,
     "page DIR N PAGE [--copy current|nvram|default] (--load FILE | --save FILE | --erase)", ""},
    {"fault", Fault, "fault DIR N RULE... | fault DIR N --clear", ""},
    {"image", Image,
     "image firmware -o FILE [OPTION...] | image boot -o FILE [--kind region|efi|fcode] "
     "[OPTION...]",
     "`image boot` builds one x86 image (for ferrox -b) unless --kind says otherwise; --kind\n"
     "region builds a whole boot services region (for `kivsim region DIR N boot --load`).\n"
     "The options of both are listed in kivsim(1), IMAGE OPTIONS.\n"},
    {"run", Run, "run DIR [--trace FILE] -- COMMAND [ARG...]", ""},
    {"help", Help, "help [VERB]", ""},
};

void Usage(std::ostream& to) {
  to << "usage:\n";
  for (const VerbRow& v : kVerbs) to << "  kivsim " << v.usage << "\n";
  to << "  kivsim -h | --help\n";
}

void VerbUsage(const VerbRow& v, std::ostream& out) {
  out << "usage: kivsim " << v.usage << "\n" << v.notes;
}

const VerbRow* FindVerb(const std::string& name) {
  for (const VerbRow& v : kVerbs)
    if (name == v.name) return &v;
  return nullptr;
}

// `help` (also -h and --help alone): the whole usage, or with a verb that verb's, on standard
// output.
int Help(const Args& a, std::ostream& out, std::ostream&) {
  if (a.size() > 2) throw UsageError("help [VERB]");
  if (a.size() == 1) {
    Usage(out);
    return kOk;
  }
  const VerbRow* v = FindVerb(a[1]);
  if (!v) throw UsageError("unknown verb '" + a[1] + "'");
  VerbUsage(*v, out);
  return kOk;
}

// `kivsim VERB ... -h`: -h or --help anywhere before run's "--" asks for the verb's usage.
bool AsksForHelp(const Args& args) {
  // Stops at the double dash so that the command's own options are left alone: in run DIR -- ls -h
  // the -h belongs to ls.
  for (size_t i = 1; i < args.size() && args[i] != "--"; ++i)
    if (args[i] == "-h" || args[i] == "--help") return true;
  return false;
}

}  // namespace

int Verb(const Args& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) {
    Usage(err);
    return kUsage;
  }
  const VerbRow* v = FindVerb(args[0] == "-h" || args[0] == "--help" ? "help" : args[0]);
  if (!v) {
    err << "kivsim: unknown verb '" << args[0] << "'\n";
    Usage(err);
    return kUsage;
  }
  // Tested before the verb sees its arguments, so help works even when required words are missing,
  // and no state is touched.
  if (AsksForHelp(args)) {
    VerbUsage(*v, out);
    return kOk;
  }
  try {
    return v->fn(args, out, err);
  } catch (const UsageError& e) {
    err << "kivsim: " << e.what() << "\nusage: kivsim " << v->usage << "\n";
    return kUsage;
  } catch (const std::exception& e) {
    err << "kivsim: " << e.what() << "\n";
    // run reports its own failures with a separate code, as its normal result is whatever
    // Supervise returns for the command.
    return v->fn == Run ? kRunFailed : kFailed;
  }
}

int Main(int argc, char** argv) {
  // Drops the program name, so that the verb becomes word 0.
  Args args(argv + 1, argv + argc);
  int rc = Verb(args, std::cout, std::cerr);
  std::cout.flush();
  return rc;
}

}  // namespace kivsim::cli
