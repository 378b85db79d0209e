// SPDX-License-Identifier: Apache-2.0
// The hosts `kivsim init` can make (default, single, hp, fleet:N, empty) and the adapter that
// `kivsim add` appends. Region and page contents come from the testkit builders, so that every
// preset adapter carries images and pages like a real part's.
#include "kivsim_presets.h"

#include <map>
#include <stdexcept>
#include <tuple>

#include "testkit.h"

namespace kivsim {
namespace {

// The manufacturing parameter block: "KVMP", version 1, page count, total size, then each
// manufacturing page as type, number, length (2 bytes) and its bytes.
Bytes BuildMpb(const Adapter& a) {
  // Room for the header, which is filled at the end because the page count and total size are
  // known only after the loop.
  Bytes mpb(16, 0);
  uint32_t count = 0;
  for (int k = 0; k < kPageCount; ++k) {
    // The block is made from the NVRAM copies, so the adapter's pages have to be in place before
    // this function is called.
    const auto& page = a.pages[k][kCopyNvram];
    if (kPageKinds[k].type != 0x09 || !page) continue;
    size_t at = mpb.size();
    // The length field covers the page bytes alone: a page of 76 bytes adds 80 to the block.
    mpb.resize(at + 4);
    Wr8(MutBytes(mpb), at, kPageKinds[k].type);
    Wr8(MutBytes(mpb), at + 1, kPageKinds[k].number);
    Wr16(MutBytes(mpb), at + 2, static_cast<uint32_t>(page->size()));
    mpb.insert(mpb.end(), page->begin(), page->end());
    ++count;
  }
  Wr32(MutBytes(mpb), 0, 0x504D564B);
  Wr32(MutBytes(mpb), 4, 1);
  Wr32(MutBytes(mpb), 8, count);
  // The total includes the 16-byte header.
  Wr32(MutBytes(mpb), 12, static_cast<uint32_t>(mpb.size()));
  return mpb;
}

}  // namespace

// Builds one complete adapter. Pass a cache to let several adapters share equal images; with
// nullptr a local cache is used, and the blobs outlive it through the adapter's own pointers.
Adapter MakeAdapter(const PresetIdentity& id, ImageCache* shared) {
  ImageCache local;
  ImageCache& cache = shared ? *shared : local;
  Adapter a;
  a.controlDevice = "/dev/kiv2ctl";
  a.adapterNumber = id.adapterNumber;
  a.deviceId = id.deviceId;
  a.revision = id.revision;
  a.subsystemVendorId = id.subsystemVendorId;
  a.subsystemId = id.subsystemId;
  a.location = id.location;
  // Reduced to eight bits because the state file and the driver record both hold it as one byte.
  a.hostScsiId = id.adapterNumber & 0xFF;
  a.numDevices = 6;

  std::tuple<uint32_t, uint32_t, uint32_t, uint32_t> key{id.deviceId, id.revision,
                                                         id.subsystemVendorId, id.subsystemId};
  // A reference to the map's slot, so assigning a new blob also fills the cache. The key holds all
  // four identity values that go into the image, while the boot region below depends on the device
  // ID alone.
  BlobPtr& fw = cache.firmware[key];
  if (!fw)
    fw = Blob::FromBytes(testkit::DefaultFirmware(
        static_cast<uint16_t>(id.deviceId), static_cast<uint8_t>(id.revision),
        static_cast<uint16_t>(id.subsystemVendorId), static_cast<uint16_t>(id.subsystemId)));
  BlobPtr& boot = cache.boot[id.deviceId];
  if (!boot) boot = Blob::FromBytes(testkit::DefaultBootRegion(static_cast<uint16_t>(id.deviceId)));
  // The three regions share one Blob, so the image is held once in memory and SaveHost writes it
  // to a single file.
  a.regions[kRegFirmware] = a.regions[kRegBackup] = a.regions[kRegRunning] = fw;
  a.regions[kRegBoot] = boot;

  testkit::AdapterIdentity tid;
  tid.deviceId = static_cast<uint16_t>(id.deviceId);
  tid.revision = static_cast<uint8_t>(id.revision);
  tid.subsystemVendorId = static_cast<uint16_t>(id.subsystemVendorId);
  tid.subsystemId = static_cast<uint16_t>(id.subsystemId);
  tid.sasAddress = id.sasAddress;
  for (int k = 0; k < kPageCount; ++k) {
    Bytes page = testkit::DefaultPage(kPageKinds[k].name, tid);
    // A builder page that does not fit its table entry stops here; otherwise it would be saved and
    // then refused by LoadPages.
    std::string fault = CheckPage(k, page);
    if (!fault.empty())
      throw std::runtime_error(std::string("default page ") + kPageKinds[k].name + ": " + fault);
    a.pages[k] = {page, page, page};
  }
  // Must follow the page loop, since BuildMpb reads the pages just stored.
  a.regions[kRegMpb] = Blob::FromBytes(BuildMpb(a));
  // Must follow the assignment of the running region, from which it takes the version, product and
  // capability fields.
  FactsFromFirmware(a);
  return a;
}

PresetIdentity DefaultIdentity(int index) {
  PresetIdentity id;
  if (index == 1) {
    id.adapterNumber = 1;
    id.deviceId = 0x0087;
    id.revision = 5;
    id.subsystemId = 0x3050;
    id.location = 0x00000300;
    id.sasAddress = 0x500605B0012345B0;
  }
  return id;
}

// The host's adapters are dropped before the name is looked at, so the host is empty after a
// failure as well. `error` is set only when the result is false.
bool MakePreset(const std::string& name, Host& host, std::string& error) {
  host.adapters.clear();
  // One cache for the whole preset: all adapters of a fleet have the same identity values and so
  // share one firmware and one boot blob.
  ImageCache cache;
  if (name == "default" || name == "single") {
    host.adapters.push_back(MakeAdapter(DefaultIdentity(0), &cache));
    if (name == "default") host.adapters.push_back(MakeAdapter(DefaultIdentity(1), &cache));
    return true;
  }
  if (name == "hp") {
    PresetIdentity id = DefaultIdentity(0);
    id.subsystemVendorId = 0x1590;
    id.subsystemId = 0x3229;
    host.adapters.push_back(MakeAdapter(id, &cache));
    return true;
  }
  if (name == "empty") return true;
  if (name.rfind("fleet:", 0) == 0) {
    uint64_t n = 0;
    try {
      n = ParseNumberText(name.substr(6), kMaxFleet, "fleet size");
    } catch (const std::invalid_argument& e) {
      error = e.what();
      return false;
    }
    // The parser allows 0, so the lower limit needs a test of its own.
    if (n < 1) {
      error = "fleet size must be a number from 1 to " + std::to_string(kMaxFleet);
      return false;
    }
    for (uint32_t i = 0; i < n; ++i) {
      PresetIdentity id = DefaultIdentity(0);
      id.adapterNumber = i;
      id.location = (i + 1) << 8;  // buses 1 to N, device 0, function 0
      // Addresses lie 0x10 apart: adapter 0 ends in 45A0, adapter 1 in 45B0, adapter 2 in 45C0.
      id.sasAddress = 0x500605B0012345A0 + 0x10ull * i;
      host.adapters.push_back(MakeAdapter(id, &cache));
    }
    return true;
  }
  error = "unknown preset '" + name + "' (default, single, hp, fleet:N, empty)";
  return false;
}

}  // namespace kivsim
