// SPDX-License-Identifier: Apache-2.0
// The uploads: one flash region of the selected adapter copied byte for byte into the command's
// file ("-ufirmware", "-ubios", "-ufwbackup", "-umpb", "-uflash"), and the NVDATA image taken out
// of the uploaded firmware ("-unvdata"). A failed upload leaves the file empty, never a partial
// copy that could pass for a backup.
#include "cmdparams.h"
#include "operations.h"
#include "upload.h"

#include "zpi2_ioc.h"
#include "zpi2imag.h"

#include "bytecursor.h"
#include "flashval.h"
#include "lebytes.h"
#include "palmemio.h"
#include "palprint.h"

namespace {

// Writes all length bytes to the file; on any failure the file is cut back to nothing.
BOOLEAN WriteWholeFile(U32 file, const U8* bytes, U32 length) {
  if (FileWrite(file, length, bytes)) return TRUE;
  ShowText(OUTPUT_ERROR, "\t\tERROR: Unable to write to file.\n");
  (void)FileEmpty(file);
  return FALSE;
}

BOOLEAN WriteCommandFile(const U8* bytes, U32 length) {
  U32 file = 0;
  if (!GetFileOne(&file)) return FALSE;
  return WriteWholeFile(file, bytes, length);
}

// The dispatched upload operations: title, the region upload, the closing line.
BOOLEAN UploadRegion(const CHAR* title, U8 imageType, U32 pciHandle, U16* status, U32* logInfo) {
  *status = 0;
  *logInfo = 0;
  ShowText(OUTPUT_SILENT, "%s", title);
  const BOOLEAN ok = UploadImageToFile(pciHandle, imageType, status, logInfo);
  ShowText(OUTPUT_SILENT, "%s", ok ? "\tUpload Successful!\n\n" : "\tUpload Failed!\n\n");
  return ok;
}

BOOLEAN NvdataUploadFailed(VOID) {
  ShowText(OUTPUT_SILENT, "\tUpload Failed!\n\n");
  return FALSE;
}

}  // namespace

BOOLEAN UploadImageToFile(U32 pciHandle, U8 imageType, U16* status, U32* logInfo) {
  *status = 0;
  *logInfo = 0;
  U8* region = nullptr;
  U32 length = 0;
  if (!HandleFirmwareUpload(pciHandle, imageType, &region, &length, 0, status, logInfo))
    return FALSE;
  // An erased region (size 0) is nothing to back up: the upload fails with the file left empty.
  const BOOLEAN ok = length != 0 && WriteCommandFile(region, length) ? TRUE : FALSE;
  MemFree(region);
  return ok;
}

BOOLEAN WriteNvdataImage(const U8* fwImage, U32 fwImageSize, U32 file) {
  MEMORY_BYTES firmware(fwImage, fwImageSize);
  U32 offset = 0;
  if (!GetFirmwareExtendedImage(firmware, &offset, nullptr, ZPI2_EXT_IMAGE_TYPE_NVDATA)) {
    ShowText(OUTPUT_SILENT, "\t\tERROR: NVDATA Image not found in Firmware Image from Flash.\n\n");
    return FALSE;
  }
  // The image is its ImageSize bytes from its own extended header on. One that claims less than
  // that header or more than the uploaded firmware holds is not written at all: a cut copy would
  // look like a whole one.
  ZPI2_EXT_IMAGE_HEADER header;
  if (!ReadRecordAt(firmware, offset, &header) || header.ImageSize < ZPI2_EXT_IMAGE_HEADER_SIZE ||
      !LeInside(fwImageSize, offset, header.ImageSize)) {
    ShowText(OUTPUT_SILENT,
             "\t\tERROR: NVDATA Image size does not fit the Firmware Image from Flash.\n\n");
    return FALSE;
  }
  return WriteWholeFile(file, fwImage + offset, header.ImageSize);
}

BOOLEAN UploadFWToFile(U32 pciHandle, U16* status, U32* logInfo) {
  return UploadRegion("\tExecuting Operation: Upload Firmware\n\n", ZPI2_FW_UPLOAD_ITYPE_FW_FLASH,
                      pciHandle, status, logInfo);
}

BOOLEAN UploadBIOSToFile(U32 pciHandle, U16* status, U32* logInfo) {
  return UploadRegion("\tExecuting Operation: Upload BIOS\n\n", ZPI2_FW_UPLOAD_ITYPE_BIOS_FLASH,
                      pciHandle, status, logInfo);
}

BOOLEAN UploadFWBackupToFile(U32 pciHandle, U16* status, U32* logInfo) {
  return UploadRegion("\tExecuting Operation: Upload Backup Firmware Area\n\n",
                      ZPI2_FW_UPLOAD_ITYPE_FW_BACKUP, pciHandle, status, logInfo);
}

BOOLEAN UploadMPBToFile(U32 pciHandle, U16* status, U32* logInfo) {
  return UploadRegion("\tExecuting Operation: Upload MPB Region\n\n",
                      ZPI2_FW_UPLOAD_ITYPE_MANUFACTURING, pciHandle, status, logInfo);
}

BOOLEAN UploadFlashToFile(U32 pciHandle, U16* status, U32* logInfo) {
  return UploadRegion("\tExecuting Operation: Upload Full Flash\n\n", ZPI2_FW_UPLOAD_ITYPE_COMPLETE,
                      pciHandle, status, logInfo);
}

BOOLEAN UploadNvdataToFile(U32 pciHandle, U16* status, U32* logInfo) {
  *status = 0;
  *logInfo = 0;
  ShowText(OUTPUT_SILENT, "\tExecuting Operation: Upload NVDATA\n\n");
  U8* firmware = nullptr;
  U32 length = 0;
  if (!HandleFirmwareUpload(pciHandle, ZPI2_FW_UPLOAD_ITYPE_FW_FLASH, &firmware, &length, 0, status,
                            logInfo)) {
    ShowText(OUTPUT_SILENT, "\t\tERROR: Uploading Firmware Image from Flash Failed!\n\n");
    return NvdataUploadFailed();
  }
  U32 file = 0;
  const BOOLEAN ok = GetFileOne(&file) && WriteNvdataImage(firmware, length, file) ? TRUE : FALSE;
  MemFree(firmware);
  if (!ok) return NvdataUploadFailed();
  ShowText(OUTPUT_SILENT, "\tUpload Successful!\n\n");
  return TRUE;
}
