// SPDX-License-Identifier: Apache-2.0
// Small readers for the testkit tests, written straight from the image and page formats: they
// walk what the builders produce without sharing any code with them (or with the product), so a
// builder that lays a field out wrongly disagrees with its reader.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace tkread {

using Bytes = std::vector<uint8_t>;

// Cases with a `name` print as it in failure messages. A test file takes it into the namespace of
// its case types with `using tkread::operator<<;`, where the test framework's printer finds it.
template <class T>
requires requires(const T& c) {
  c.name;
}
std::ostream& operator<<(std::ostream& os, const T& c) {
  return os << c.name;
}

// Test names of a parameterised suite from the case's `name`.
template <class T>
std::string CaseName(const ::testing::TestParamInfo<T>& p) {
  return p.param.name;
}

inline bool Fits(const Bytes& b, size_t off, size_t width) {
  return off <= b.size() && width <= b.size() - off;
}

// Little-endian fields of up to 4 bytes; a field past the end reads as nullopt.
inline std::optional<uint32_t> Le(const Bytes& b, size_t off, size_t width) {
  if (width > 4 || !Fits(b, off, width)) return std::nullopt;
  uint32_t v = 0;
  for (size_t i = 0; i < width; ++i) v |= uint32_t{b[off + i]} << (8 * i);
  return v;
}
inline uint32_t U8(const Bytes& b, size_t off) {
  return Le(b, off, 1).value_or(0xDEADBEEF);
}
inline uint32_t U16(const Bytes& b, size_t off) {
  return Le(b, off, 2).value_or(0xDEADBEEF);
}
inline uint32_t U32(const Bytes& b, size_t off) {
  return Le(b, off, 4).value_or(0xDEADBEEF);
}
inline std::string Text(const Bytes& b, size_t off, size_t width) {
  std::string s;
  for (size_t i = 0; i < width && off + i < b.size(); ++i) s += static_cast<char>(b[off + i]);
  return s;
}

// Firmware word checksum: (size + 3) / 4 little-endian words, a last partial word zero-completed.
inline uint32_t FirmwareSum(const Bytes& b) {
  uint32_t sum = 0;
  for (size_t w = 0; w < (b.size() + 3) / 4; ++w) {
    uint32_t word = 0;
    for (size_t i = 0; i < 4; ++i) {
      size_t at = 4 * w + i;
      if (at < b.size()) word |= uint32_t{b[at]} << (8 * i);
    }
    sum += word;
  }
  return sum;
}

struct ExtHeader {
  size_t offset;
  uint8_t type;
  uint32_t imageSize;
  uint32_t next;
};

// The extended chain from the main header's NextImageHeaderOffset (at 0x30); every offset is taken
// from the start of the file. Stops at 0, at a header outside the file or after 64 headers.
inline std::vector<ExtHeader> Chain(const Bytes& fw) {
  std::vector<ExtHeader> out;
  uint32_t off = U32(fw, 0x30);
  while (off != 0 && out.size() < 64 && Fits(fw, off, 64)) {
    out.push_back({off, static_cast<uint8_t>(U8(fw, off)), U32(fw, off + 8), U32(fw, off + 12)});
    off = out.back().next;
  }
  return out;
}

inline std::vector<ExtHeader> OfType(const Bytes& fw, uint8_t type) {
  std::vector<ExtHeader> out;
  for (const ExtHeader& h : Chain(fw))
    if (h.type == type) out.push_back(h);
  return out;
}

// Sum of bytes modulo 256 over [from, from + length).
inline uint8_t ByteSum(const Bytes& b, size_t from, size_t length) {
  uint8_t s = 0;
  for (size_t i = from; i < from + length && i < b.size(); ++i) s = static_cast<uint8_t>(s + b[i]);
  return s;
}

struct RomImage {
  size_t offset;
  size_t pcir;      // absolute offset of the PCI data structure
  uint32_t length;  // ImageLength * 512
  uint8_t codeType;
  uint8_t indicator;
  uint8_t pcirRevision;
  uint16_t codeRevision;
  uint16_t deviceId;
};

// The ROM chain from offset 0: 0xAA55 at each image, PCI structure at the word at 24, the next
// image ImageLength * 512 further on, ending after an Indicator with bit 7 set.
inline std::vector<RomImage> RomChain(const Bytes& b, size_t* end = nullptr) {
  std::vector<RomImage> out;
  size_t off = 0;
  while (U16(b, off) == 0xAA55 && out.size() < 16) {
    size_t pcir = off + U16(b, off + 24);
    RomImage r{off,
               pcir,
               U16(b, pcir + 16) * 512u,
               static_cast<uint8_t>(U8(b, pcir + 20)),
               static_cast<uint8_t>(U8(b, pcir + 21)),
               static_cast<uint8_t>(U8(b, pcir + 12)),
               static_cast<uint16_t>(U16(b, pcir + 18)),
               static_cast<uint16_t>(U16(b, pcir + 6))};
    out.push_back(r);
    if (r.length == 0) break;
    off += r.length;
    if (r.indicator & 0x80) break;
  }
  if (end) *end = off;
  return out;
}

struct AppImage {
  size_t offset;
  uint32_t fileCode;
  uint32_t imageSize;
};

// Application images back to back after the ROM chain, each ImageSize long.
inline std::vector<AppImage> Apps(const Bytes& b) {
  std::vector<AppImage> out;
  size_t off = 0;
  RomChain(b, &off);
  while (off < b.size() && U16(b, off) == 0xAA55 && out.size() < 32) {
    AppImage a{off, U32(b, off + 56), U32(b, off + 96)};
    out.push_back(a);
    if (a.imageSize == 0) break;
    off += a.imageSize;
  }
  return out;
}

inline uint32_t HexDigit(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 255;
}

// Version of one ROM image by its code type: x86 from CodeRevision and the two bytes after the PCI
// structure (24 bytes long up to revision 2, 28 from revision 3); EFI from CodeRevision bits
// 15-13/12-8/7-4/3-0; FCode from the what-string after the word Version.
inline uint32_t RomVersion(const Bytes& b, const RomImage& r) {
  if (r.codeType == 0x00) {
    size_t after = r.pcir + (r.pcirRevision <= 2 ? 24 : 28);
    return (uint32_t{r.codeRevision} << 16) | (U8(b, after) << 8) | U8(b, after + 1);
  }
  if (r.codeType == 0x03) {
    uint32_t c = r.codeRevision;
    return ((c >> 13) << 24) | (((c >> 8) & 0x1F) << 16) | (((c >> 4) & 0xF) << 8) | (c & 0xF);
  }
  if (r.codeType != 0x01) return 0xFFFFFFFF;
  size_t L = r.length, i = 0;
  while (i + 3 < L && !(U8(b, r.offset + i) == 0x40 && U8(b, r.offset + i + 1) == 0x28 &&
                        U8(b, r.offset + i + 2) == 0x23 && U8(b, r.offset + i + 3) == 0x29))
    ++i;
  if (i + 3 >= L) return 0xFFFFFFFF;
  size_t text = r.offset + i + 4, end = text;
  auto stop = [&](size_t at) {
    uint32_t c = U8(b, at);
    return c == 0 || c == 0x3E || c == 0x22 || c == 0x0A;
  };
  while (end < r.offset + L && !stop(end)) ++end;
  std::string s = Text(b, text, end - text);
  size_t v = s.find("Version");
  size_t p = v == std::string::npos ? end : text + v + 8;
  uint32_t dev = U8(b, p + 8) == 0x28 ? 0
                                      : 10 * HexDigit(static_cast<uint8_t>(U8(b, p + 8))) +
                                            HexDigit(static_cast<uint8_t>(U8(b, p + 9)));
  uint32_t major = HexDigit(static_cast<uint8_t>(U8(b, p)));
  uint32_t minor = 10 * HexDigit(static_cast<uint8_t>(U8(b, p + 2))) +
                   HexDigit(static_cast<uint8_t>(U8(b, p + 3)));
  uint32_t unit = 10 * HexDigit(static_cast<uint8_t>(U8(b, p + 5))) +
                  HexDigit(static_cast<uint8_t>(U8(b, p + 6)));
  return (major << 24) | ((minor & 0xFF) << 16) | ((unit & 0xFF) << 8) | (dev & 0xFF);
}

// Page size in bytes from its own header: extended pages (type 0x0F in the low nibble) carry the
// length in words at bytes 4-5, standard pages at byte 1.
inline size_t PageBytes(const Bytes& page) {
  if ((U8(page, 3) & 0x0F) == 0x0F) return 4u * U16(page, 4);
  return 4u * U8(page, 1);
}

}  // namespace tkread
