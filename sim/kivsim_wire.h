// SPDX-License-Identifier: Apache-2.0
// Little-endian field access at explicit offsets for kivsim's records, messages, pages and images.
// Every reader is bounded by its buffer: a field that does not fit reads as 0 and a write that
// does not fit is dropped, so malformed input can never make the simulator touch foreign memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kivsim {

using Bytes = std::vector<uint8_t>;
using ConstBytes = std::span<const uint8_t>;
using MutBytes = std::span<uint8_t>;

inline bool Fits(ConstBytes b, size_t offset, size_t width) {
  return offset <= b.size() && width <= b.size() - offset;
}

inline uint32_t Rd8(ConstBytes b, size_t offset) {
  return Fits(b, offset, 1) ? b[offset] : 0;
}
inline uint32_t Rd16(ConstBytes b, size_t offset) {
  if (!Fits(b, offset, 2)) return 0;
  return uint32_t{b[offset]} | (uint32_t{b[offset + 1]} << 8);
}
inline uint32_t Rd32(ConstBytes b, size_t offset) {
  if (!Fits(b, offset, 4)) return 0;
  return uint32_t{b[offset]} | (uint32_t{b[offset + 1]} << 8) | (uint32_t{b[offset + 2]} << 16) |
         (uint32_t{b[offset + 3]} << 24);
}
inline uint64_t Rd64(ConstBytes b, size_t offset) {
  return uint64_t{Rd32(b, offset)} | (uint64_t{Rd32(b, offset + 4)} << 32);
}

inline void Wr8(MutBytes b, size_t offset, uint32_t v) {
  if (Fits(b, offset, 1)) b[offset] = static_cast<uint8_t>(v);
}
inline void Wr16(MutBytes b, size_t offset, uint32_t v) {
  if (!Fits(b, offset, 2)) return;
  b[offset] = static_cast<uint8_t>(v);
  b[offset + 1] = static_cast<uint8_t>(v >> 8);
}
inline void Wr32(MutBytes b, size_t offset, uint32_t v) {
  if (!Fits(b, offset, 4)) return;
  for (size_t i = 0; i < 4; ++i) b[offset + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void Wr64(MutBytes b, size_t offset, uint64_t v) {
  Wr32(b, offset, static_cast<uint32_t>(v));
  Wr32(b, offset + 4, static_cast<uint32_t>(v >> 32));
}

// Lower-case hexadecimal of a byte run, as the trace writes messages and replies.
inline std::string Hex(ConstBytes b) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  s.reserve(b.size() * 2);
  for (uint8_t v : b) {
    s.push_back(digits[v >> 4]);
    s.push_back(digits[v & 0xF]);
  }
  return s;
}

}  // namespace kivsim
