// SPDX-License-Identifier: Apache-2.0
// Fuzz target over the boot-services walks and the region merge: an arbitrary file and an
// arbitrary flash copy (each in a buffer of its exact size, so any read past it is caught), every
// search and version extraction on both, the chain walk of the file (a whole region), then the
// merge with the download replaced by a capture buffer whose ROM images must come out flagged and
// balanced, or for a chain the plan that must give back the file as it is. The flash copy is also
// read as a region in pieces (fuzz_region.h), whose versions and short-copy answers must be the
// whole copy's unless a piece was refused.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "biosimage.h"
#include "flashbios.h"
#include "fuzz_region.h"

namespace {

using fuzz::Check;

const U8 kCoreTypes[] = {0x00, 0x01, 0x02, 0x03, 0xFF, X86_CODE_TYPE_ALT};
const U8 kClasses[] = {X86_IMAGE_CLASS, FCODE_IMAGE_CLASS, EFI_IMAGE_CLASS};
const U16 kAppTypes[] = {ZPI2_APP_FC_APP_TYPE_BIOS_STRINGS, ZPI2_APP_FC_APP_TYPE_CU,
                         ZPI2_APP_FC_APP_TYPE_CU_STRINGS, ZPI2_APP_FC_APP_TYPE_CU_OPTIONS};
const U8 kVersionTypes[] = {0x00, 0x01, 0x03, FIRST_BIOS_IMAGE};

void Walk(const U8* image, U32 size) {
  for (U8 type : kCoreTypes) {
    U32 offset = 0, length = 0;
    if (GetCoreImage(image, size, &offset, &length, type)) {
      Check(length != 0 && offset <= size && length <= size - offset);
    }
  }
  for (U8 cls : kClasses) {
    for (U16 app : kAppTypes) {
      U32 offset = 0, length = 0;
      if (GetExtendedImage(image, size, &offset, &length, cls, app)) {
        Check(length != 0 && offset <= size && length <= size - offset);
      }
    }
  }
  for (U8 type : kVersionTypes) (void)GetBiosVersion(image, size, type);
}

// Pieces of 64 bytes to 4 KiB chosen by mode; with its top bit set one of the first 16 is refused.
void CheckRegionReads(const std::vector<U8>& flash, U8 mode) {
  FUZZ_REGION region(flash, 64u << (mode % 7), (mode & 0x80) ? (mode >> 3) & 0xFu : ~0u);
  BYTE_SOURCE& pieces = region.Bytes();
  MEMORY_BYTES whole(flash.empty() ? nullptr : flash.data(), static_cast<U32>(flash.size()));
  const BOOLEAN cut[2] = {BiosCopyCutShort(pieces), BiosCopyCutShort(whole)};
  const BOOLEAN holds[2] = {BiosCopyReadable(pieces), BiosCopyReadable(whole)};
  U32 versions[2][sizeof(kVersionTypes)];
  for (U32 i = 0; i < sizeof(kVersionTypes); ++i) {
    versions[0][i] = GetBiosVersion(pieces, kVersionTypes[i]);
    versions[1][i] = GetBiosVersion(whole, kVersionTypes[i]);
  }
  if (region.Bytes().FetchFailed()) return;
  Check(cut[0] == cut[1] && holds[0] == holds[1]);
  Check(std::memcmp(versions[0], versions[1], sizeof(versions[0])) == 0);
}

// The region FlashBiosImage would download, captured instead of sent.
void MergeAndCapture(const U8* file, U32 fileSize, const U8* flash, U32 flashSize,
                     BOOLEAN flashAll) {
  BIOS_REGION_PLAN plan;
  if (!PlanBiosRegion(file, fileSize, flash, flashSize, flashAll, &plan) || plan.skipped) return;
  Check(plan.count >= 1 && plan.count <= BIOS_REGION_MAX_PIECES);
  std::vector<U8> capture(plan.totalSize);
  AssembleBiosRegion(&plan, capture.data());
  U32 pos = 0;
  U32 lastRom = 0;
  for (U32 i = 0; i < plan.count; ++i) {
    if (plan.piece[i].rom) lastRom = i;
  }
  for (U32 i = 0; i < plan.count; ++i) {
    const BIOS_REGION_PIECE& p = plan.piece[i];
    const U8* out = capture.data() + pos;
    if (p.rom) {
      U8 sum = 0;
      for (U32 k = 0; k < p.size; ++k) sum = static_cast<U8>(sum + out[k]);
      Check(sum == 0);
      const U32 indicator = static_cast<U32>(out[24] | (out[25] << 8)) + 21;
      if (indicator + 1 < p.size) Check(out[indicator] == (i == lastRom ? 0x80 : 0x00));
    } else {
      Check(std::memcmp(out, p.data, p.size) == 0);
    }
    pos += p.size;
  }
  Check(pos == plan.totalSize);
}

// A chain that passes is images then erased bytes; one that fails names a place inside the file.
void CheckChain(const U8* file, U32 size) {
  BIOS_CHAIN_RESULT r;
  const BOOLEAN ok = CheckBiosChain(file, size, &r);
  Check((ok != 0) == (r.check == BIOS_CHAIN_VALID));
  if (!ok) {
    Check(r.offset <= size);
    return;
  }
  Check(r.romImages >= 1 && r.imagesEnd <= size);
  for (U32 i = r.imagesEnd; i < size; ++i) Check(file[i] == 0x00 || file[i] == 0xFF);
  for (const BIOS_CHAIN_X86& x86 : r.x86) {
    if (x86.present) Check(x86.image >= 1 && x86.image <= r.romImages && x86.offset < size);
  }
}

void PlanChainAndCapture(const U8* file, U32 fileSize, const U8* flash, U32 flashSize,
                         BOOLEAN flashAll) {
  BIOS_REGION_PLAN plan;
  if (!PlanBiosChain(file, fileSize, flash, flashSize, flashAll, &plan)) return;
  Check(plan.count == 1 && plan.totalSize == fileSize);
  std::vector<U8> capture(plan.totalSize);
  AssembleBiosRegion(&plan, capture.data());
  Check(std::memcmp(capture.data(), file, fileSize) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  // First two bytes: where the file ends and the flash copy begins; third: flash-all mode.
  const size_t split =
      3 + ((static_cast<size_t>(data[0]) | (static_cast<size_t>(data[1]) << 8)) % (size - 2));
  const BOOLEAN flashAll = (data[2] & 1) ? TRUE : FALSE;
  std::vector<U8> file(data + 3, data + split);
  std::vector<U8> flash(data + split, data + size);
  file.shrink_to_fit();
  flash.shrink_to_fit();
  const U32 fileSize = static_cast<U32>(file.size());
  const U32 flashSize = static_cast<U32>(flash.size());
  Walk(file.data(), fileSize);
  Walk(flash.data(), flashSize);
  CheckChain(file.data(), fileSize);
  if (IsBiosChain(file.data(), fileSize)) {
    PlanChainAndCapture(file.data(), fileSize, flash.data(), flashSize, flashAll);
  } else {
    MergeAndCapture(file.data(), fileSize, flash.data(), flashSize, flashAll);
  }
  CheckRegionReads(flash, data[2]);
  return 0;
}
