// SPDX-License-Identifier: Apache-2.0
// Fuzz target for kivsim's driver entry point: arbitrary driver records (adapter information,
// controller command, hard reset) and controller messages against a small host. Addresses in a
// command record are replaced by buffers of the sizes the record asks for, so that every length
// the record gives is backed by memory the model may legitimately touch. A request that changes the
// state must have been announced as one that may.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "kivsim_model.h"

namespace {

using kivsim::Bytes;

// One adapter with small regions and every page, built directly (no image builders needed).
kivsim::Host MakeHost() {
  kivsim::Host host;
  kivsim::Adapter a;
  a.regions[kivsim::kRegFirmware] = a.regions[kivsim::kRegBackup] = a.regions[kivsim::kRegRunning] =
      kivsim::Blob::FromBytes(Bytes(0x3000, 0x11));
  a.regions[kivsim::kRegBoot] = kivsim::Blob::FromBytes(Bytes(0x1200, 0x22));
  a.regions[kivsim::kRegMpb] = kivsim::Blob::FromBytes(Bytes(0x80, 0x33));
  for (int k = 0; k < kivsim::kPageCount; ++k) {
    const kivsim::PageKind& kind = kivsim::kPageKinds[k];
    bool ext = kind.type == 0x0F;
    Bytes page(ext ? 40 : 24, 0);
    page[0] = kind.version;
    page[2] = kind.number;
    page[3] = static_cast<uint8_t>(kind.type | (k % 3 == 0 ? 0x20 : k % 3 == 1 ? 0x10 : 0x00));
    if (ext) {
      page[4] = static_cast<uint8_t>(page.size() / 4);
      page[6] = kind.extType;
    } else {
      page[1] = static_cast<uint8_t>(page.size() / 4);
    }
    a.pages[k] = {page, page, page};
  }
  host.adapters.push_back(a);
  kivsim::Adapter b = a;
  b.adapterNumber = 1;
  b.deviceId = 0x97;  // takes the short transfer forms
  host.adapters.push_back(b);
  return host;
}

constexpr uint32_t kMaxBuffer = 1u << 20;

void Put32(uint8_t* p, uint32_t v) {
  std::memcpy(p, &v, 4);
}
void Put64(uint8_t* p, uint64_t v) {
  std::memcpy(p, &v, 8);
}
uint32_t Get32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Points one address field at a buffer of the length field's size (capped). An address with a
// zero length is dropped (it points nowhere); a length without an address stays, and the model
// must refuse that record.
void Back(std::vector<uint8_t>& record, size_t addrAt, size_t lenAt, std::vector<uint8_t>& buffer) {
  uint64_t addr;
  std::memcpy(&addr, &record[addrAt], 8);
  uint32_t len = Get32(&record[lenAt]);
  if (addr == 0 || len == 0) {
    Put64(&record[addrAt], 0);
    return;
  }
  len = len > kMaxBuffer ? kMaxBuffer : len;
  Put32(&record[lenAt], len);
  buffer.assign(len, 0xA5);
  Put64(&record[addrAt], reinterpret_cast<uintptr_t>(buffer.data()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kivsim::Host host = MakeHost();
  size_t at = 0;
  // A sequence of requests: selector byte, device byte, record length byte, record bytes.
  while (at + 3 <= size) {
    uint8_t selector = data[at], device = data[at + 1] % kivsim::kControlDeviceCount;
    size_t len = data[at + 2] * 2u;
    at += 3;
    size_t take = len < size - at ? len : size - at;
    std::vector<uint8_t> record(kivsim::kCommandHeaderSize + 4 * kivsim::kMaxRequestWords + 4, 0);
    std::memcpy(record.data(), data + at, take < record.size() ? take : record.size());
    at += take;
    unsigned long request = selector % 4 == 0   ? kivsim::kIoctlIocInfo
                            : selector % 4 == 1 ? kivsim::kIoctlHardReset
                            : selector % 4 == 2 ? kivsim::kIoctlCommand
                                                : 0xC0384C14UL;
    std::vector<uint8_t> reply, in, out, sense;
    if (request == kivsim::kIoctlCommand) {
      Back(record, 16, 48, reply);
      Back(record, 24, 52, in);
      Back(record, 32, 56, out);
      Back(record, 40, 60, sense);
    }
    // The driver picks its lock by MayChange before the request and waits HoldFor first: a
    // request that changes the state unannounced would be saved under a shared lock.
    bool mayChange = kivsim::Host::MayChange(request, record.data());
    host.HoldFor(device, request, record.data());
    kivsim::CallRecord call;
    bool changed = false;
    host.Ioctl(device, request, record.data(), call, changed);
    if (changed && !mayChange) __builtin_trap();
  }
  return 0;
}
