// SPDX-License-Identifier: Apache-2.0
// kivsim's controller model: a host of simulated adapters behind the driver's control devices, and
// the driver entry points (adapter information, controller command, hard reset) that answer the
// ioctl requests of the interposer. Persistence lives in
// kivsim_state.h, the process glue in kivsim_driver.h.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "kivsim_wire.h"

namespace kivsim {

// ---- Control devices and driver requests --------------------------------------------------------

inline constexpr const char* kControlDevices[] = {"/dev/kiv2ctl_sv", "/dev/kiv2ctl",
                                                  "/dev/hpvsactl", "/dev/kiv3ctl"};
inline constexpr int kControlDeviceCount = 4;
int ControlDeviceIndex(const std::string& pathOrName);  // full path or bare name; -1 if unknown

inline constexpr unsigned long kIoctlIocInfo = 0xC05C4C11UL;
inline constexpr unsigned long kIoctlCommand = 0xC0484C14UL;
inline constexpr unsigned long kIoctlHardReset = 0xC00C4C18UL;

inline constexpr uint32_t kIocInfoSize = 92;
inline constexpr uint32_t kCommandHeaderSize = 72;  // fixed part of the command record
inline constexpr uint32_t kCommandMessageOffset = 68;
inline constexpr uint32_t kHardResetSize = 12;
inline constexpr uint32_t kMaxRequestWords = 32;  // the request frame size the IOC facts announce
inline constexpr uint32_t kMaxTransfer = 64u << 20;  // largest data-in or data-out the driver maps

// ---- Flash regions ------------------------------------------------------------------------------

enum StoredRegion { kRegFirmware, kRegBackup, kRegBoot, kRegMpb, kRegRunning, kStoredRegionCount };

struct RegionKind {
  const char* name;      // CLI and state name
  int stored;            // StoredRegion, or -1 for the composed complete flash
  int uploadType;        // firmware upload image type, -1 if none
  int downloadType;      // firmware download image type, -1 if none
  uint32_t flashOffset;  // slot in the complete flash
  uint32_t capacity;     // slot size in bytes
};
// Catalogue of regions, in the order of the complete flash layout (see sim/README.md).
inline constexpr int kRegionKindCount = 6;
extern const RegionKind kRegionKinds[kRegionKindCount];
inline constexpr uint32_t kFlashSize = 0x400000;
inline constexpr uint32_t kFlashDirectorySize = 0x1000;
const RegionKind* FindRegion(const std::string& name);

// ---- Configuration pages ------------------------------------------------------------------------

struct PageKind {
  const char* name;
  uint8_t type;  // page type (low nibble)
  uint8_t number;
  uint8_t extType;  // extended type for type 0x0F, else 0
  uint8_t version;  // layout version the catalogue gives
};
extern const PageKind kPageKinds[];
inline constexpr int kPageCount = 12;
int FindPageKind(const std::string& name);                        // -1 if unknown
int FindPageKind(uint8_t type, uint8_t number, uint8_t extType);  // -1 if not in the catalogue

enum PageCopy { kCopyCurrent, kCopyNvram, kCopyDefault, kCopyCount };
inline constexpr const char* kCopyNames[] = {"current", "nvram", "default"};
inline constexpr uint8_t kAttrChangeable = 0x10, kAttrPersistent = 0x20;

using PageCopies = std::array<std::optional<Bytes>, kCopyCount>;

// Checks that `bytes` is a well-formed page of the catalogue entry: header type, number and
// extended type as the entry says, header length equal to the byte count. Returns "" or the fault.
std::string CheckPage(int kind, ConstBytes bytes);

// A number in decimal or 0x-hexadecimal, from 0 to `max`; throws std::invalid_argument naming
// `what`.
uint64_t ParseNumberText(const std::string& text, uint64_t max, const std::string& what);

// ---- Fault rules --------------------------------------------------------------------------------

struct FaultRule {
  enum Kind { kFailIoctl, kStatus, kResetFail, kCorruptBackup, kUploadSize, kDelay, kFailFn };
  Kind kind = kFailIoctl;
  uint32_t count = 0;               // fail-ioctl: the K-th command; fail-fn: the K-th of its FN
  uint32_t function = 0;            // status, delay, fail-fn: function code
  std::optional<uint32_t> sub;      // status, fail-fn: image type, action or tool (request byte 0)
  uint32_t iocStatus = 0;           // status
  std::optional<uint32_t> logInfo;  // status
  int region = -1;                  // upload-size: index into kRegionKinds
  uint32_t bytes = 0;               // upload-size
  uint32_t milliseconds = 0;        // delay: the wait before a request of `function` is carried out
  uint32_t seen = 0;                // fail-fn, per process: requests of its function seen so far
};
// Longest wait a delay rule may ask for: ten minutes.
constexpr uint32_t kMaxDelayMilliseconds = 600000;
// Parses one rule of the `kivsim fault` syntax; throws std::invalid_argument with the reason.
FaultRule ParseFaultRule(const std::string& text);
std::string FormatFaultRule(const FaultRule& rule);

// ---- Adapters -----------------------------------------------------------------------------------

// A flash region's bytes, loaded from its state file on first use. Adapters share one Blob when
// their contents are the same (a fleet's firmware), so that it is stored once.
class Blob {
 public:
  static std::shared_ptr<Blob> FromBytes(Bytes bytes);
  static std::shared_ptr<Blob> FromFile(std::string path, std::string name, uint64_t size);
  size_t size() const { return size_; }
  const Bytes& bytes() const;  // throws StateError when the file cannot be read
  const std::string& name() const { return name_; }  // file name in the state folder, "" = unsaved
  const std::string& path() const { return path_; }  // where that file is
  void SetSaved(std::string path, std::string name) {
    path_ = std::move(path);
    name_ = std::move(name);
  }

 private:
  std::string path_, name_;
  size_t size_ = 0;
  mutable bool loaded_ = false;
  mutable Bytes bytes_;
};
using BlobPtr = std::shared_ptr<Blob>;

struct StateError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Staging {  // a firmware download that has not seen its last segment yet (per process)
  int imageType = -1;
  Bytes bytes;
};

struct Adapter {
  // identity: control device, driver record, IOC facts (every numeric field is in kAdapterFields)
  std::string controlDevice = "/dev/kiv2ctl";
  std::string driverVersion = "kiv2sas 20.00.01.00";
  uint32_t adapterNumber = 0, deviceId = 0x72, revision = 3, subsystemVendorId = 0x1000,
           subsystemId = 0x3020, location = 0x100, adapterType = 2, portNumber = 0, numDevices = 0,
           zpiVersion = 0x0200, hostScsiId = 0;
  uint32_t msgVersion = 0x0200, iocCapabilities = 0, productId = 0, fwVersion = 0,
           numberOfPorts = 1, iocExceptions = 0, whoInit = 4, factsFail = 0;
  std::array<BlobPtr, kStoredRegionCount> regions{};  // null = erased
  std::array<PageCopies, kPageCount> pages{};
  std::vector<FaultRule> faults;
  // where the pages were last stored (for saves that leave them unchanged)
  std::string pagesFile;
  Bytes pagesPacked;
  // per process: commands seen (fail-ioctl), pending download
  uint32_t commandsSeen = 0;
  Staging staging;
};

struct AdapterField {
  const char* key;
  uint32_t Adapter::*member;
  uint32_t max;
};
inline constexpr int kAdapterFieldCount = 19;
extern const AdapterField kAdapterFields[kAdapterFieldCount];
const AdapterField* FindAdapterField(const std::string& key);

// The facts a running firmware image announces (header FWVersion, ProductID, IOCCapabilities);
// an image without the header signatures runs nothing and announces zeros (result false).
bool FactsFromFirmware(Adapter& adapter);

// ---- Complete flash -----------------------------------------------------------------------------

Bytes ComposeFlash(const Adapter& adapter);
// Bytes [offset, offset + out.size()) of the complete flash, without composing the rest: only the
// regions that overlap the range are read. Bytes beyond the flash's end read as erased (0xFF).
void ComposeFlashRange(const Adapter& adapter, size_t offset, MutBytes out);
// Splits a complete flash image into its regions; "" or the reason it is malformed.
std::string SplitFlash(ConstBytes image, std::array<BlobPtr, kStoredRegionCount>& regions);

// ---- Message level ------------------------------------------------------------------------------

struct Exchange {
  Bytes reply;               // the controller's reply message
  size_t dataInWritten = 0;  // bytes written into the data-in buffer
  bool changed = false;      // persistent state changed: save before the ioctl returns
};

// One controller message to one adapter: request bytes, data moved to the controller, and the
// data-in buffer the controller may fill. Never reads or writes outside the spans.
Exchange ProcessMessage(Adapter& adapter, ConstBytes message, ConstBytes dataOut, MutBytes dataIn);
// Whether a message may change what the state folder keeps: a download (its last segment commits
// the image), a page write or restore of defaults, a toolbox clean. Reads only the message.
bool MessageMayChange(ConstBytes message);
// Restarts the adapter; false when a reset-fail rule refuses it.
bool HardReset(Adapter& adapter);

// ---- Driver level -------------------------------------------------------------------------------

// What the trace records of one driver request.
struct CallRecord {
  int adapterNumber = -1;
  bool isCommand = false;
  uint32_t function = 0, dataOutLength = 0, dataInLength = 0, timeout = 0;
  Bytes message, reply;
  Bytes dataOut;  // configuration requests only: the page bytes the caller sent
};

class Host {
 public:
  std::vector<Adapter> adapters;
  uint64_t generation = 0;

  bool HasDevice(int device) const;
  Adapter* Find(int device, uint32_t adapterNumber);
  // The three requests on a control device; `arg` is the caller's record. Returns 0 or -errno and
  // sets `changed` when the state must be saved before the request completes. Answers at once:
  // the caller waits HoldFor() first.
  int Ioctl(int device, unsigned long request, void* arg, CallRecord& call, bool& changed);
  // Whether the request may change the state (MessageMayChange, or a hard reset); reads only the
  // caller's record. The driver serves such requests under the folder's exclusive lock.
  static bool MayChange(unsigned long request, const void* arg);
  // How long the delay rules hold this request before it is carried out, in milliseconds: 0 for
  // none, and for a command that a driver-side rule will fail. Counts nothing, so the request
  // itself is then served as if this had not been asked.
  uint32_t HoldFor(int device, unsigned long request, const void* arg);

 private:
  int IocInfo(int device, uint8_t* record, CallRecord& call);
  int Command(int device, uint8_t* record, CallRecord& call, bool& changed);
  int Reset(int device, uint8_t* record, CallRecord& call, bool& changed);
};

}  // namespace kivsim
