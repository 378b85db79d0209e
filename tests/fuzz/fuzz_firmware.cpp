// Fuzz target over the firmware image checks: the extended chain walk with the NVDATA selector,
// the supported-devices check, the NVDATA compatibility rules against a fixed adapter and a fixed
// flash copy (or none), the display choice, the product match and the validation without a
// controller. Input: byte 0 picks the type asked for, bytes 1..4 the selector, the rest is the
// image.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "adapter.h"
#include "flashval.h"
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
  return 0;
}
