// SPDX-License-Identifier: Apache-2.0
// The boot-services flash of "-b": the validation of the file (a single image, or a whole region
// checked image by image and against the adapter's device), the upload of the region now in flash,
// the download of the region merged by biosimage.cpp (or of the whole region as it is) and its
// verification, and the BIOS page 3 version update. Every text is OUTPUT_SILENT.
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

// ---- Chains ----

// What the lines call each check of a chain that fails on an image.
struct CHAIN_CHECK_TEXT {
  BIOS_CHAIN_CHECK check;
  const CHAR* text;
};
const CHAIN_CHECK_TEXT kChainCheckTexts[] = {
    {BIOS_CHAIN_ROM_SIGNATURE, "ROM Header Signature is Invalid"},
    {BIOS_CHAIN_PCI_OUTSIDE, "PCI Structure lies outside the Image"},
    {BIOS_CHAIN_PCI_SIGNATURE, "PCI Structure Signature Invalid"},
    {BIOS_CHAIN_LENGTH_ZERO, "Image Length is 0"},
    {BIOS_CHAIN_PAST_END, "Image Length runs past the End of the File"},
    {BIOS_CHAIN_CHECKSUM, "Checksum Failed"},
    {BIOS_CHAIN_NOT_LAST, "Last Image is not Flagged as Last"},
    {BIOS_CHAIN_APP_HEADER, "Header runs past the End of the File"},
    {BIOS_CHAIN_APP_SIZE, "Image Size is Invalid"},
};

// The names of the images' code types in those lines.
struct CODE_TYPE_NAME {
  U16 codeType;
  const CHAR* name;
};
const CODE_TYPE_NAME kCodeTypeNames[] = {
    {ZPI2_PCI_STRUCT_CD_TYPE_X86, "x86"},
    {ZPI2_PCI_STRUCT_CD_TYPE_OPEN_FW, "FCode"},
    {ZPI2_PCI_STRUCT_CD_TYPE_HP_PA_RISC, "PA-RISC"},
    {ZPI2_PCI_STRUCT_CD_TYPE_EFI, "EFI"},
    {ZPI2_PCI_STRUCT_CD_TYPE_VANTIX_ZPI_APP, "Application"},
};

const CHAR* CodeTypeName(U16 codeType) {
  for (const CODE_TYPE_NAME& row : kCodeTypeNames) {
    if (row.codeType == codeType) return row.name;
  }
  return "ROM";
}

VOID SayChainFailure(const BIOS_CHAIN_RESULT& chain) {
  if (chain.check == BIOS_CHAIN_NOT_ERASED) {
    ShowText(OUTPUT_SILENT,
             "\t\tERROR: Boot Services Region: Byte at Offset 0x%08X after the Last Image is not "
             "Erased.\n\n",
             chain.offset);
    return;
  }
  for (const CHAIN_CHECK_TEXT& row : kChainCheckTexts) {
    if (row.check == chain.check) {
      ShowText(OUTPUT_SILENT, "\t\tERROR: Boot Services Image %u (%s) at Offset 0x%08X: %s.\n\n",
               chain.image, CodeTypeName(chain.codeType), chain.offset, row.text);
      return;
    }
  }
}

VOID SayChainDevice(U32 image, U16 codeType, U32 offset, U16 deviceId) {
  ShowText(OUTPUT_SILENT,
           "\t\tERROR: Boot Services Image %u (%s) at Offset 0x%08X is for Device ID 0x%04X.\n\n",
           image, CodeTypeName(codeType), offset, static_cast<unsigned>(deviceId));
  ShowText(OUTPUT_SILENT, "\t\tERROR: BIOS Image not compatible with the SAS Controller.\n\n");
}

// A chain is written back without the merge, so nothing rewrites its DeviceIds: the chain must
// already be this adapter's. Its first image is for a device boot-services files are built for,
// as a single image's is. Its main image (the first x86 image, else the first image) is for the
// adapter's own device; a first x86 image may instead be for the device one below when the second
// x86 image is the adapter's (the region "-b" builds when the flash held the image of the device
// below). Any further x86 image is an alternate, which a merge keeps whatever its device.
BOOLEAN ChainFitsAdapter(const BIOS_CHAIN_RESULT& chain) {
  if (!IsBiosDeviceId(chain.firstDeviceId)) {
    SayChainDevice(1, chain.firstCodeType, 0, chain.firstDeviceId);
    return FALSE;
  }
  U16 adapter = 0;
  U8 revision = 0;
  if (!GetDeviceRevID(&adapter, &revision)) return TRUE;
  const BIOS_CHAIN_X86& x86 = chain.x86[0];
  const BIOS_CHAIN_X86& alternate = chain.x86[1];
  const BIOS_CHAIN_X86 main = x86.present ? x86 : BIOS_CHAIN_X86{TRUE, 1, 0, chain.firstDeviceId};
  const BOOLEAN below = x86.present && x86.deviceId == static_cast<U16>(adapter - 1) &&
                        alternate.present && alternate.deviceId == adapter;
  if (main.deviceId == adapter || below) return TRUE;
  SayChainDevice(main.image, x86.present ? ZPI2_PCI_STRUCT_CD_TYPE_X86 : chain.firstCodeType,
                 main.offset, main.deviceId);
  return FALSE;
}

// The checks of a chain after its first ROM signature (which ValidateBios has shown).
BOOLEAN ValidateBiosChain(const U8* checkImage, U32 imageSize) {
  BIOS_CHAIN_RESULT chain;
  if (!CheckBiosChain(checkImage, imageSize, &chain)) {
    SayChainFailure(chain);
    return FALSE;
  }
  ShowText(OUTPUT_SILENT,
           "\t\tBoot Services Region Valid: %u ROM Images, %u Application Images.\n\n",
           chain.romImages, chain.appImages);
  if (!ChainFitsAdapter(chain)) return FALSE;
  ShowText(OUTPUT_SILENT, "\t\tBIOS Image Compatible with the SAS Controller.\n\n");
  return TRUE;
}

}  // namespace

// ---- Validation ----

U8 BIOSChecksum(const U8* fileData, U32 fileSize) {
  const U8 sum = BiosByteSum(fileData, fileSize);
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
  // A whole region (as the region upload writes it) is checked image by image, not as one image.
  if (IsBiosChain(checkImage, imageSize)) return ValidateBiosChain(checkImage, imageSize);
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

// The boot-services region now in flash. A copy that ends inside its first image would make the
// merge drop the images kept in flash, and the flash-all comparison take the flash's version for
// 0: nothing is flashed from it.
BOOLEAN UploadFlashCopy(U32 pciHandle, U8** flash, U32* flashSize, U16* status, U32* logInfo) {
  if (!HandleFirmwareUpload(pciHandle, ZPI2_FW_UPLOAD_ITYPE_BIOS_FLASH, flash, flashSize, 0, status,
                            logInfo)) {
    return FALSE;
  }
  if (BiosCopyCutShort(*flash, *flashSize)) {
    MemFree(*flash);
    *flash = nullptr;
    return FALSE;
  }
  return TRUE;
}

BOOLEAN PlanFlash(const U8* newFile, U32 fileSize, BOOLEAN chain, const U8* flash, U32 flashSize,
                  BIOS_REGION_PLAN* plan) {
  const BOOLEAN flashAll = IsFlashAllMode();
  return chain ? PlanBiosChain(newFile, fileSize, flash, flashSize, flashAll, plan)
               : PlanBiosRegion(newFile, fileSize, flash, flashSize, flashAll, plan);
}

BIOS_FLASH_OUTCOME FlashBiosRegion(U8* newFile, U32 pciHandle, U32 fileSize, U16* status,
                                   U32* logInfo) {
  // A chain replaces the whole region and keeps nothing of it: the region in flash is read only
  // for the flash-all comparison, so a damaged region can still be restored.
  const BOOLEAN chain = IsBiosChain(newFile, fileSize);
  U8* flash = nullptr;
  U32 flashSize = 0;
  if ((!chain || IsFlashAllMode()) &&
      !UploadFlashCopy(pciHandle, &flash, &flashSize, status, logInfo)) {
    return BIOS_FLASH_FAILED;
  }
  BIOS_REGION_PLAN plan;
  BOOLEAN ok = PlanFlash(newFile, fileSize, chain, flash, flashSize, &plan);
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
