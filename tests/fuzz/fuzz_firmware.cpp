// SPDX-License-Identifier: Apache-2.0
// Fuzz target over the firmware image checks: the extended chain walk with the NVDATA selector,
// the supported-devices check, the NVDATA compatibility rules against a fixed adapter and a fixed
// flash copy (or none), the display choice, the product match and the validation without a
// controller; then the same walks over the image read as a flash region in pieces (fuzz_region.h),
// whose answers must be the whole copy's unless a piece was refused. Input: byte 0 picks the type
// asked for (and the piece size and refused piece of the region), bytes 1..4 the selector, the
// rest is the image.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "adapter.h"
#include "flashval.h"
#include "fuzz_region.h"
#include "linuxpal.h"
#include "linuxpal_testing.h"
#include "palzpi.h"
#include "primitiv.h"
#include "testkit.h"

namespace {

ADAPTER_ENTRY gAdapter;
std::vector<uint8_t> gFlash;

void SetUpOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  // Every text goes to /dev/null: the checks print as they go.
  fuzz::DiscardOutput();
  gAdapter.adapterHandle = 0x01000001;
  gAdapter.deviceID = 0x0072;
  gAdapter.revID = 3;
  gAdapter.ssvID = 0x1590;  // the subsystem rule applies too
  gAdapter.ssID = 0x3020;
  gFlash = testkit::DefaultFirmware(0x0072, 3, 0x1590, 0x3020);
}

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// Pieces of 64 bytes to 4 KiB; with the top bit of type set, one of the first 16 is refused.
U32 PieceSize(uint8_t type) {
  return 64u << (type % 7);
}
U32 RefusedPiece(uint8_t type) {
  return (type & 0x80) ? (type >> 3) & 0xFu : ~0u;
}

// The walks a listing and the validation make over a flash region read in pieces, against the
// same walks over the whole copy.
void CheckRegionWalks(const std::vector<uint8_t>& image, uint8_t type, uint32_t selector) {
  FUZZ_REGION region(image, PieceSize(type), RefusedPiece(type));
  BYTE_SOURCE& pieces = region.Bytes();
  MEMORY_BYTES whole(image.empty() ? nullptr : image.data(), static_cast<U32>(image.size()));
  gNVDATAImageNumber = selector;
  U32 at[2] = {0, 0}, extSize[2] = {0, 0};
  const BOOLEAN found[2] = {GetFirmwareExtendedImage(pieces, &at[0], &extSize[0], type),
                            GetFirmwareExtendedImage(whole, &at[1], &extSize[1], type)};
  gNVDATAImageNumber = 0;
  const BOOLEAN holds[2] = {HoldsFirmwareHeader(pieces), HoldsFirmwareHeader(whole)};
  const U32 version[2] = {GetFWVersion(pieces), GetFWVersion(whole)};
  const U16 product[2] = {GetProdId(pieces), GetProdId(whole)};
  U32 valid[2] = {0, 0};
  const BOOLEAN validFound[2] = {
      GetValidFirmwareExtendedImage(pieces, &valid[0], ZPI2_EXT_IMAGE_TYPE_NVDATA),
      GetValidFirmwareExtendedImage(whole, &valid[1], ZPI2_EXT_IMAGE_TYPE_NVDATA)};
  if (!region.Bytes().FetchFailed()) {
    Check(found[0] == found[1] && (!found[0] || (at[0] == at[1] && extSize[0] == extSize[1])));
    Check(holds[0] == holds[1] && version[0] == version[1] && product[0] == product[1]);
    Check(validFound[0] == validFound[1] && (!validFound[0] || valid[0] == valid[1]));
  }
}

// The validation reads the flash's NVDATA records before it speaks: the check that follows must
// find every piece it needs already fetched.
void CheckPrereadCoversTheCheck(const std::vector<uint8_t>& image, uint8_t type) {
  FUZZ_REGION region(image, PieceSize(type), RefusedPiece(type));
  PrereadFlashNvdata(region.Bytes());
  const size_t fetched = region.Fetches();
  MEMORY_BYTES file(gFlash.data(), static_cast<U32>(gFlash.size()));
  (void)CheckNVDATACompatibility(file, &region.Bytes());
  Check(region.Fetches() == fetched);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetUpOnce();
  if (size < 5) return 0;
  adapterSelected = &gAdapter;
  const uint8_t type = data[0];
  uint32_t selector = 0;
  std::memcpy(&selector, data + 1, 4);
  // The image is its own allocation of exactly its size, so any read past it is caught.
  std::vector<uint8_t> image(data + 5, data + size);
  const U8* bytes = image.empty() ? nullptr : image.data();
  const U32 length = static_cast<U32>(image.size());

  gNVDATAImageNumber = selector;
  const U8* ext = nullptr;
  U32 extSize = 0;
  if (GetFirmwareExtendedImage(bytes, length, &ext, &extSize, type)) {
    fuzz::Check(ext >= bytes && ext + 64 <= bytes + length &&
                    extSize <= static_cast<U32>(bytes + length - ext),
                "extended image outside the file");
  }
  gNVDATAImageNumber = 0;

  (void)FirmwareChecksum(bytes, length);
  (void)DoesImageMatchController(bytes, length);
  gForceMode = (type & 1) ? TRUE : FALSE;
  (void)CheckNVDATACompatibility(bytes, length, gFlash.data(), static_cast<U32>(gFlash.size()));
  (void)CheckNVDATACompatibility(bytes, length, nullptr, 0);
  // The input as the flash copy, against the fixed file.
  (void)CheckNVDATACompatibility(gFlash.data(), static_cast<U32>(gFlash.size()), bytes, length);
  fuzz::Check(gNVDATAImageNumber == 0, "NVDATA selector left set");
  if (GetValidFirmwareExtendedImage(bytes, length, &ext, nullptr, ZPI2_EXT_IMAGE_TYPE_NVDATA)) {
    fuzz::Check(ext >= bytes && ext + 64 <= bytes + length, "NVDATA image outside the file");
  }
  (void)CheckFirmwareProductMatch(bytes, length, gFlash.data(), static_cast<U32>(gFlash.size()));
  U16 status = 0;
  U32 logInfo = 0;
  // Host boot: the adapter is not consulted. Handle 0 is no adapter: it never reads as operational
  // or ready, so there is no flash copy and no controller request.
  (void)ValidateFirmware(bytes, length, 0, TRUE, &status, &logInfo);
  (void)ValidateFirmware(bytes, length, 0, FALSE, &status, &logInfo);
  CheckRegionWalks(image, type, selector);
  CheckPrereadCoversTheCheck(image, type);
  return 0;
}
