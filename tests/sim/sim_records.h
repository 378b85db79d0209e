// SPDX-License-Identifier: Apache-2.0
// Test-side layout of the driver records (IOC information, 64-bit controller command, hard
// reset) and of the controller messages the kivsim tests send, written from the record tables,
// independently of the simulator's own readers.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace simtest {

using Bytes = std::vector<uint8_t>;

constexpr unsigned long kIocInfo = 0xC05C4C11UL, kCommand = 0xC0484C14UL, kHardReset = 0xC00C4C18UL;

inline void Put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
}
inline void Put16(Bytes& b, size_t at, uint32_t v) {
  b.at(at) = static_cast<uint8_t>(v);
  b.at(at + 1) = static_cast<uint8_t>(v >> 8);
}
inline void Put64(Bytes& b, size_t at, uint64_t v) {
  Put32(b, at, static_cast<uint32_t>(v));
  Put32(b, at + 4, static_cast<uint32_t>(v >> 32));
}
inline uint32_t Get32(const Bytes& b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | b.at(at + i);
  return v;
}
inline uint32_t Get16(const Bytes& b, size_t at) {
  return b.at(at) | (uint32_t{b.at(at + 1)} << 8);
}
inline uint64_t Addr(const void* p) {
  return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p));
}

// The 92-byte adapter information record with its header filled.
inline Bytes IocInfoRecord(uint32_t adapterNumber) {
  Bytes r(92, 0);
  Put32(r, 0, adapterNumber);
  Put32(r, 8, 92);
  return r;
}

// A command record: header, timeout, reply/data-in/data-out/sense addresses and sizes, request
// words, request message from 68, four zero bytes at the end.
struct Command {
  Bytes record;
  Bytes reply;
  Command(uint32_t adapterNumber, const Bytes& message, size_t replyBytes, void* dataIn = nullptr,
          uint32_t dataInLength = 0, const void* dataOut = nullptr, uint32_t dataOutLength = 0,
          uint32_t timeout = 10)
      : record(72 + message.size(), 0), reply(replyBytes, 0) {
    Put32(record, 0, adapterNumber);
    Put32(record, 8, 72);
    Put32(record, 12, timeout);
    Put64(record, 16, replyBytes ? Addr(reply.data()) : 0);
    Put64(record, 24, dataInLength ? Addr(dataIn) : 0);
    Put64(record, 32, dataOutLength ? Addr(dataOut) : 0);
    Put32(record, 48, static_cast<uint32_t>(replyBytes));
    Put32(record, 52, dataInLength);
    Put32(record, 56, dataOutLength);
    Put32(record, 64, static_cast<uint32_t>(message.size() / 4));
    std::memcpy(record.data() + 68, message.data(), message.size());
  }
  uint16_t Status() const { return static_cast<uint16_t>(Get16(reply, 14)); }
};

inline Bytes HardResetRecord(uint32_t adapterNumber) {
  Bytes r(12, 0);
  Put32(r, 0, adapterNumber);
  return r;
}

// Controller messages.
inline Bytes Facts() {
  Bytes m(12, 0);
  m[3] = 0x03;
  return m;
}
inline Bytes PortFactsMsg(uint8_t port) {
  Bytes m(12, 0);
  m[3] = 0x05;
  m[6] = port;
  return m;
}
inline Bytes ConfigMsg(uint8_t action, uint8_t type, uint8_t number, uint8_t extType = 0,
                       uint8_t version = 0, uint8_t lengthWords = 0, uint16_t extLength = 0) {
  Bytes m(28, 0);
  m[0] = action;
  m[3] = 0x04;
  Put16(m, 4, extLength);
  m[6] = extType;
  m[20] = version;
  m[21] = lengthWords;
  m[22] = number;
  m[23] = type;
  return m;
}
// ZPI2 form of the firmware download (0x09) and upload (0x12) requests.
inline Bytes TransferMsg(uint8_t function, uint8_t imageType, uint32_t offset, uint32_t size,
                         bool last = false) {
  Bytes m(36, 0);
  m[0] = imageType;
  m[3] = function;
  m[7] = last ? 0x01 : 0x00;
  Put32(m, 12, size);
  m[22] = 12;
  Put32(m, 28, offset);
  Put32(m, 32, size);
  return m;
}
inline Bytes ToolboxClean(uint32_t flags) {
  Bytes m(16, 0);
  m[3] = 0x17;
  Put32(m, 12, flags);
  return m;
}
inline Bytes SasIoUnitControl(uint8_t operation) {
  Bytes m(20, 0);
  m[0] = operation;
  m[3] = 0x1B;
  return m;
}

}  // namespace simtest
