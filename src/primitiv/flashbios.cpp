// The boot-services flash of "-b": the validation of the file, the upload of the region now in
// flash, the download of the region merged by biosimage.cpp and its verification, and the BIOS
// page 3 version update. Every text is OUTPUT_SILENT: shown in every output mode.
#include "flashbios.h"

#include <cstring>

#include "biosimage.h"
#include "cmdparams.h"
#include "flashval.h"
#include "lebytes.h"
#include "operations.h"
#include "palcfg.h"
#include "palmemio.h"
#include "palprint.h"
#include "palzpi.h"
#include "primitiv.h"
#include "selected.h"
#include "zpi2_ioc.h"

namespace {

// PCI device IDs a boot-services file may be built for.
const U16 kBiosDeviceIds[] = {
    0x0064, 0x0065, 0x006E, 0x0070, 0x0072, 0x0074, 0x0076, 0x0077,
    0x0080, 0x0081, 0x0082, 0x0083, 0x0084, 0x0085, 0x0086, 0x0087,
};

const U32 kPciStructSize = sizeof(ZPI2_PCI_DATA_STRUCT);
const U32 kPciStructSignatureOffset = 0;
const U32 kPciStructDeviceIdOffset = offsetof(ZPI2_PCI_DATA_STRUCT, DeviceId);
const U32 kRomPciStructOffsetField = offsetof(ZPI2_PCI_ROM_HEADER, PciStructOffset);
const U32 kBiosPage3Size = 32;
const U32 kBiosPage3VersionOffset = 8;

BOOLEAN IsBiosDeviceId(U16 deviceId) {
  for (U16 id : kBiosDeviceIds) {
    if (id == deviceId) return TRUE;
  }
  return FALSE;
}

}  // namespace

// ---- Validation ----

U8 BIOSChecksum(const U8* fileData, U32 fileSize) {
  U8 sum = 0;
  for (U32 i = 0; i < fileSize; ++i) sum = static_cast<U8>(sum + fileData[i]);
  if (sum == 0) {
    ShowText(OUTPUT_SILENT, "\t\tBIOS Image has a Valid Checksum. \n\n");
  } else {
    ShowText(OUTPUT_SILENT, "\t\tERROR: BIOS Image Checksum Failed: %08X\n\n",
             static_cast<unsigned>(sum));
  }
  return sum;
}

BOOLEAN ValidateBios(U8* checkImage, U32 imageSize, U32 pciHandle, U16* status, U32* logInfo,
                     BOOLEAN alternateBios) {
  (void)pciHandle;
  (void)status;
  (void)logInfo;
  (void)alternateBios;
  ShowText(OUTPUT_SILENT, "\t\tValidating BIOS Image...\n\n");
  U16 signature = 0;
  if (!LeRead16(checkImage, imageSize, 0, &signature) || signature != ZPI2_PCI_ROM_HDR_SIGNATURE) {
    ShowText(OUTPUT_SILENT, "\t\tBIOS Header Signature is Invalid\n\n");
    return FALSE;
  }
  ShowText(OUTPUT_SILENT, "\t\tBIOS Header Signature is Valid\n\n");
  if (BIOSChecksum(checkImage, imageSize) != 0) return FALSE;

  // The PCI data structure must lie wholly inside the file to be read at all.
  U16 pci = 0;
  U32 pciSignature = 0;
  const BOOLEAN pcir =
      LeRead16(checkImage, imageSize, kRomPciStructOffsetField, &pci) &&
      static_cast<uint64_t>(pci) + kPciStructSize <= imageSize &&
      LeRead32(checkImage, imageSize, pci + kPciStructSignatureOffset, &pciSignature) &&
      pciSignature == ZPI2_PCI_STRUCT_SIGNATURE;
  if (!pcir) {
    ShowText(OUTPUT_SILENT, "\t\tBIOS PCI Structure Signature Invalid!\n\n");
    return FALSE;
  }
  ShowText(OUTPUT_SILENT, "\t\tBIOS PCI Structure Signature Valid.\n\n");

  U16 fileDeviceId = 0;
  if (!LeRead16(checkImage, imageSize, pci + kPciStructDeviceIdOffset, &fileDeviceId) ||
      !IsBiosDeviceId(fileDeviceId)) {
    ShowText(OUTPUT_SILENT, "\t\tERROR: BIOS Image not compatible with the SAS Controller.\n\n");
    return FALSE;
  }
  // The ROM carries the adapter's own device ID; without a known adapter ID the file's stays. The
  // field lies inside the structure checked above, so the write cannot miss.
  U16 deviceId = 0;
  U8 revision = 0;
  if (GetDeviceRevID(&deviceId, &revision)) {
    LeWrite16(checkImage, imageSize, pci + kPciStructDeviceIdOffset, deviceId);
  }
  ShowText(OUTPUT_SILENT, "\t\tBIOS Image Compatible with the SAS Controller.\n\n");
  return TRUE;
}

BOOLEAN UpdateBIOSVersion(U32 pciHandle, U32 biosVersion) {
  U8 page[kBiosPage3Size];
  std::memset(page, 0, sizeof(page));
  U16 status = 0;
  U32 logInfo = 0;
  if (!readBiosPage3(pciHandle, page, &status, &logInfo)) return FALSE;
  if (!LeWrite32(page, sizeof(page), kBiosPage3VersionOffset, biosVersion)) return FALSE;
  return writeBiosPage3(pciHandle, page, &status, &logInfo);
}

// ---- The flash ----

namespace {

// Flash-all mode left the adapter as it was: the two versions compared, then the skip line.
VOID SayNotNewer(const BIOS_REGION_PLAN& plan) {
  const U32 have = plan.flashVersion;
  const U32 want = plan.fileVersion;
  if (plan.compareType == ZPI2_PCI_STRUCT_CD_TYPE_X86) {
    ShowText(OUTPUT_SILENT, "\t\tBIOS Version in flash\t : %02d.%02d.%02d.%02d\n",
             static_cast<int>(have >> 24), static_cast<int>((have >> 16) & 0xFF),
             static_cast<int>((have >> 8) & 0xFF), static_cast<int>(have & 0xFF));
    ShowText(OUTPUT_SILENT, "\t\tBIOS Version from File  : %02d.%02d.%02d.%02d\n",
             static_cast<int>(want >> 24), static_cast<int>((want >> 16) & 0xFF),
             static_cast<int>((want >> 8) & 0xFF), static_cast<int>(want & 0xFF));
  } else {
    ShowText(OUTPUT_SILENT, "\t\tFCODE Version in flash: %08X\n", have);
    ShowText(OUTPUT_SILENT, "\t\tFCODE Version from file: %08X\n", want);
  }
  ShowText(OUTPUT_SILENT,
           "\t\tSkipping flash since file version is not greater than existing.\n\n");
}

BIOS_FLASH_OUTCOME FlashBiosRegion(U8* newFile, U32 pciHandle, U32 fileSize, U16* status,
                                   U32* logInfo) {
  U8* flash = nullptr;
  U32 flashSize = 0;
  if (!HandleFirmwareUpload(pciHandle, ZPI2_FW_UPLOAD_ITYPE_BIOS_FLASH, &flash, &flashSize, 0,
                            status, logInfo)) {
    return BIOS_FLASH_FAILED;
  }
  // A copy that ends inside its first image would make the merge drop the images kept in flash,
  // and the flash-all comparison take the flash's version for 0: nothing is flashed from it.
  if (BiosCopyCutShort(flash, flashSize)) {
    MemFree(flash);
    return BIOS_FLASH_FAILED;
  }
  BIOS_REGION_PLAN plan;
  BOOLEAN ok = PlanBiosRegion(newFile, fileSize, flash, flashSize, IsFlashAllMode(), &plan);
  if (ok && plan.skipped) {
    SayNotNewer(plan);
    MemFree(flash);
    return BIOS_FLASH_NOT_NEWER;
  }
  U8* region = nullptr;
  if (ok) {
    region = static_cast<U8*>(MemAlloc(plan.totalSize));
    ok = region != nullptr;
    if (ok) AssembleBiosRegion(&plan, region);
  }
  MemFree(flash);
  if (!ok) {
    MemFree(region);
    return BIOS_FLASH_FAILED;
  }
  ok = SendFirmwareDownload(pciHandle, ZPI2_FW_DOWNLOAD_ITYPE_BIOS, region, plan.totalSize, 0, TRUE,
                            status, logInfo);
  if (ok) {
    ShowText(OUTPUT_SILENT, "\t\tVerifying Download...\n\n");
    ok = CheckJustFlashed(region, plan.totalSize, pciHandle, status, logInfo,
                          ZPI2_FW_UPLOAD_ITYPE_BIOS_FLASH);
    if (!ok) ShowText(OUTPUT_SILENT, "\t\tERROR: Downloaded Image Corrupt!\n");
  }
  MemFree(region);
  return ok ? BIOS_FLASH_DONE : BIOS_FLASH_FAILED;
}

}  // namespace

BOOLEAN FlashBiosImage(U8* newFile, U32 pciHandle, U32 fileSize, U16* status, U32* logInfo) {
  const BIOS_FLASH_OUTCOME outcome = FlashBiosRegion(newFile, pciHandle, fileSize, status, logInfo);
  return outcome == BIOS_FLASH_DONE ? TRUE : FALSE;
}

// ---- The operation ----

BIOS_FLASH_OUTCOME FlashBiosOutcome(U32 pciHandle, U16* status, U32* logInfo,
                                    BOOLEAN alternateBios) {
  U32 file = 0;
  if (!GetFileOne(&file)) return BIOS_FLASH_FAILED;
  const U32 size = GetFileSize(file);
  if (size == 0) return BIOS_FLASH_FAILED;
  U8* image = static_cast<U8*>(MemAlloc(size));
  if (image == nullptr) return BIOS_FLASH_FAILED;
  BIOS_FLASH_OUTCOME outcome = BIOS_FLASH_FAILED;
  if (GetFileBuf(file, image) == FILE_SUCCESS &&
      ValidateBios(image, size, pciHandle, status, logInfo, alternateBios)) {
    ShowText(OUTPUT_SILENT, "\t\tAttempting to Flash BIOS Image...\n\n");
    outcome = FlashBiosRegion(image, pciHandle, size, status, logInfo);
    if (outcome != BIOS_FLASH_DONE) ShowText(OUTPUT_SILENT, "\t\tFlash BIOS Image Failed!\n\n");
  }
  if (outcome == BIOS_FLASH_DONE) {
    ShowText(OUTPUT_SILENT, "\t\tFlash BIOS Image Successful.\n\n");
    if (UpdateBIOSVersion(pciHandle, GetBiosVersion(image, size, FIRST_BIOS_IMAGE))) {
      ShowText(OUTPUT_SILENT, "\t\tUpdated BIOS Version in BIOS Page 3.\n\n");
    } else {
      ShowText(OUTPUT_SILENT, "\t\tError: Failed updating BIOS Version in BIOS Page 3.\n\n");
      outcome = BIOS_FLASH_FAILED;
    }
  }
  MemFree(image);
  return outcome;
}

BOOLEAN FlashBios(U32 pciHandle, U16* status, U32* logInfo, BOOLEAN alternateBios) {
  const BIOS_FLASH_OUTCOME outcome = FlashBiosOutcome(pciHandle, status, logInfo, alternateBios);
  return outcome == BIOS_FLASH_DONE ? TRUE : FALSE;
}

BOOLEAN FlashNormalBios(U32 pciHandle, U16* status, U32* logInfo) {
  ShowText(OUTPUT_SILENT, "\tExecuting Operation: Flash BIOS Image\n\n");
  return FlashBios(pciHandle, status, logInfo, FALSE);
}
