// SPDX-License-Identifier: Apache-2.0
// Fuzz target over the NVDATA upload's extraction: arbitrary bytes stand for the firmware
// uploaded from flash, and the file the step writes is captured and read back. It must hold
// exactly the first NVDATA image of the chain (ImageSize bytes from its extended header on) when
// such an image lies wholly inside the bytes, and nothing at all otherwise; a reader of its own
// walks the chain to say which.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "linuxpal.h"
#include "linuxpal_testing.h"
#include "upload.h"
#include "zpi2imag.h"

namespace {

using fuzz::Check;

uint32_t Word(const std::vector<uint8_t>& b, size_t off) {
  uint32_t w = 0;
  for (size_t i = 0; i < 4; ++i) w |= static_cast<uint32_t>(b[off + i]) << (8 * i);
  return w;
}

struct Found {
  bool found = false;
  size_t offset = 0;
  uint32_t imageSize = 0;
};

// The first NVDATA header of the chain, read without the product's code: the main header must be
// whole with its four signatures; the walk stops at offset 0, at a header that is not whole inside,
// or after as many headers as 64-byte stretches fit (more would mean a loop).
Found FirstNvdata(const std::vector<uint8_t>& fw) {
  Found none;
  if (fw.size() < sizeof(ZPI2_FW_IMAGE_HEADER)) return none;
  if (Word(fw, offsetof(ZPI2_FW_IMAGE_HEADER, Signature)) != ZPI2_FW_HEADER_SIGNATURE ||
      Word(fw, offsetof(ZPI2_FW_IMAGE_HEADER, Signature0)) != ZPI2_FW_HEADER_SIGNATURE0 ||
      Word(fw, offsetof(ZPI2_FW_IMAGE_HEADER, Signature1)) != ZPI2_FW_HEADER_SIGNATURE1 ||
      Word(fw, offsetof(ZPI2_FW_IMAGE_HEADER, Signature2)) != ZPI2_FW_HEADER_SIGNATURE2) {
    return none;
  }
  uint32_t off = Word(fw, offsetof(ZPI2_FW_IMAGE_HEADER, NextImageHeaderOffset));
  for (size_t visited = 0; off != 0 && visited < fw.size() / 64; ++visited) {
    if (off > fw.size() || fw.size() - off < 64) return none;
    if (fw[off] == ZPI2_EXT_IMAGE_TYPE_NVDATA) return {true, off, Word(fw, off + 8)};
    off = Word(fw, off + 12);
  }
  return none;
}

std::string gPath;

void SetUpOnce() {
  if (!gPath.empty()) return;
  fuzz::DiscardOutput();
  gPath = "/tmp/fuzz_nvdata_upload." + std::to_string(getpid()) + ".bin";
  std::atexit([] { std::remove(gPath.c_str()); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetUpOnce();
  // The upload is its own allocation of exactly its size, so any read past it is caught.
  const std::vector<uint8_t> fw(data, data + size);
  U32 fileSize = 0;
  const U32 file = FileOpen(gPath.c_str(), "wb", &fileSize);
  Check(file != INVALID_FILE);
  const BOOLEAN ok =
      WriteNvdataImage(fw.empty() ? nullptr : fw.data(), static_cast<U32>(fw.size()), file);
  FileClose(file);

  std::vector<uint8_t> written;
  if (std::FILE* in = std::fopen(gPath.c_str(), "rb")) {
    for (int c = std::fgetc(in); c != EOF; c = std::fgetc(in))
      written.push_back(static_cast<uint8_t>(c));
    std::fclose(in);
  }
  const Found nv = FirstNvdata(fw);
  const bool fits = nv.found && nv.imageSize >= 64 && nv.imageSize <= fw.size() - nv.offset;
  Check((ok == TRUE) == fits);
  if (!fits) {
    Check(written.empty());
    return 0;
  }
  Check(written.size() == nv.imageSize);
  Check(written[0] == ZPI2_EXT_IMAGE_TYPE_NVDATA);
  Check(std::memcmp(written.data(), fw.data() + nv.offset, nv.imageSize) == 0);
  return 0;
}
