// SPDX-License-Identifier: Apache-2.0
// Little-endian byte writing for the testkit builders: every field is placed at an explicit offset
// of a growing buffer, and a field that would fall outside the buffer is a builder error.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace testkit::detail {

class Writer {
 public:
  explicit Writer(std::vector<uint8_t>& bytes) : bytes_(bytes) {}

  void Put8(size_t off, uint8_t v) {
    Check(off, 1);
    bytes_[off] = v;
  }
  void Put16(size_t off, uint16_t v) { PutLe(off, v, 2); }
  void Put32(size_t off, uint32_t v) { PutLe(off, v, 4); }
  void Put64(size_t off, uint64_t v) { PutLe(off, v, 8); }
  // Text in a fixed-width field: cut to the width, the rest filled with `pad`.
  void PutText(size_t off, const std::string& text, size_t width, uint8_t pad = 0) {
    Check(off, width);
    for (size_t i = 0; i < width; ++i)
      bytes_[off + i] = i < text.size() ? static_cast<uint8_t>(text[i]) : pad;
  }
  void PutBytes(size_t off, const std::vector<uint8_t>& src) {
    Check(off, src.size());
    for (size_t i = 0; i < src.size(); ++i) bytes_[off + i] = src[i];
  }

 private:
  void Check(size_t off, size_t width) const {
    if (off > bytes_.size() || width > bytes_.size() - off)
      throw std::invalid_argument("testkit: field at offset " + std::to_string(off) + " (" +
                                  std::to_string(width) + " bytes) outside a buffer of " +
                                  std::to_string(bytes_.size()));
  }
  void PutLe(size_t off, uint64_t v, size_t width) {
    Check(off, width);
    for (size_t i = 0; i < width; ++i) bytes_[off + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  std::vector<uint8_t>& bytes_;
};

inline uint32_t Get32(const std::vector<uint8_t>& b, size_t off) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4 && off + i < b.size(); ++i) v |= uint32_t{b[off + i]} << (8 * i);
  return v;
}

// Deterministic filler that looks like code: a linear congruential sequence seeded per image, so
// that two builds of the same options give the same bytes and a flipped byte shows.
inline void Fill(std::vector<uint8_t>& b, size_t from, size_t to, uint32_t seed) {
  uint32_t x = seed * 2654435761u + 0x9E3779B9u;
  for (size_t i = from; i < to && i < b.size(); ++i) {
    x = x * 1664525u + 1013904223u;
    b[i] = static_cast<uint8_t>(x >> 24);
  }
}

inline size_t AlignUp(size_t v, size_t a) {
  return (v + a - 1) / a * a;
}

}  // namespace testkit::detail
