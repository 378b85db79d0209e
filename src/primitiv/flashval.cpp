// SPDX-License-Identifier: Apache-2.0
// Firmware image checks and the validation run before every firmware flash or host boot: header
// words, word checksum, device families, the extended image chain, supported devices, product and
// personality, and the upload of a flash region. The NVDATA rules are in nvdata.cpp.
#include "flashval.h"

#include <optional>

#include "selected.h"
#include "zpi2.h"
#include "zpi2_ioc.h"

#include "palmemio.h"
#include "palprint.h"
#include "palzpi.h"

// NVDATA image selector; written only by the NVDATA rules, 0 outside them.
U32 gNVDATAImageNumber = 0;

namespace {

// Largest piece a single upload request moves.
constexpr U32 kUploadPiece = 0x10000;

// Device families: adapters of one family run images built for any member of it.
struct DEVICE_FAMILY_RANGE {
  U16 first;
  U16 last;
  U8 family;
};

const DEVICE_FAMILY_RANGE kDeviceFamilies[] = {
    {0x0064, 0x0065, 1},  // Dogwood_1, Dogwood_2
    {0x006E, 0x006E, 2},  // Larch_3
    {0x0080, 0x0087, 2},  // Elmwood_1 .. Elmwood_6, Larch_1, Larch_2
    {0x0074, 0x0074, 3},  // Cedar_1
    {0x0076, 0x0077, 3},  // Cedar_2, Cedar_3
};

U8 DeviceFamilyOf(U16 deviceId) {
  for (const DEVICE_FAMILY_RANGE& row : kDeviceFamilies) {
    if (deviceId >= row.first && deviceId <= row.last) return row.family;
  }
  return 0;
}

// The whole 256-byte main header is needed before any of its words is trusted.
BOOLEAN ReadMainHeader(BYTE_SOURCE& image, ZPI2_FW_IMAGE_HEADER* header) {
  return ReadRecordAt(image, 0, header);
}

BOOLEAN HasValidSignatures(const ZPI2_FW_IMAGE_HEADER& header) {
  // Whole words are compared: the signature mask is deliberately not applied.
  return header.Signature == ZPI2_FW_HEADER_SIGNATURE &&
         header.Signature0 == ZPI2_FW_HEADER_SIGNATURE0 &&
         header.Signature1 == ZPI2_FW_HEADER_SIGNATURE1 &&
         header.Signature2 == ZPI2_FW_HEADER_SIGNATURE2;
}

BOOLEAN HasValidSignatures(const U8* image, U32 imageSize) {
  MEMORY_BYTES bytes(image, imageSize);
  ZPI2_FW_IMAGE_HEADER header;
  return ReadMainHeader(bytes, &header) && HasValidSignatures(header);
}

// The selected adapter's identity; an adapter without a device ID reads as 0 / 0.
VOID ReadAdapterDevice(U16* devId, U8* revId) {
  *devId = 0;
  *revId = 0;
  (void)GetDeviceRevID(devId, revId);
}

// The supported-devices table, only when its fixed part and all its entries lie inside the image.
BOOLEAN FindSupportedDevices(const U8* fwImage, U32 fwImageSize, U32* entriesOffset, U8* count) {
  const U8* ext = nullptr;
  if (!GetFirmwareExtendedImage(fwImage, fwImageSize, &ext, nullptr,
                                ZPI2_EXT_IMAGE_TYPE_SUPPORTED_DEVICES)) {
    return FALSE;
  }
  const U32 dataOffset = static_cast<U32>(ext - fwImage) + ZPI2_EXT_IMAGE_HEADER_SIZE;
  ZPI2_SUPPORTED_DEVICES_DATA data;
  if (dataOffset < ZPI2_EXT_IMAGE_HEADER_SIZE ||
      !LeCopyRecord(fwImage, fwImageSize, dataOffset, &data)) {
    return FALSE;
  }
  const U32 first = dataOffset + sizeof(ZPI2_SUPPORTED_DEVICES_DATA);
  const U32 tableBytes = static_cast<U32>(data.NumberOfDevices) * sizeof(ZPI2_SUPPORTED_DEVICE);
  if (first > fwImageSize || fwImageSize - first < tableBytes) return FALSE;
  *entriesOffset = first;
  *count = data.NumberOfDevices;
  return TRUE;
}

ZPI2_SUPPORTED_DEVICE ReadSupportedDevice(const U8* fwImage, U32 fwImageSize, U32 entriesOffset,
                                          U32 index) {
  ZPI2_SUPPORTED_DEVICE entry{};
  (void)LeCopyRecord(fwImage, fwImageSize, entriesOffset + index * sizeof(ZPI2_SUPPORTED_DEVICE),
                     &entry);
  return entry;
}

VOID PrintDeviceNotSupported(const U8* fwImage, U32 fwImageSize, U32 entriesOffset, U8 count,
                             U16 devId) {
  ShowText(OUTPUT_ERROR,
           "\t\tERROR: Firmware image does not support Target Adapter Device ID (0x%x)\n", devId);
  ShowText(OUTPUT_ERROR, "\t\t       Firmware image Supported Family of Device ID's : ");
  for (U32 i = 0; i < count; ++i) {
    ShowText(OUTPUT_ERROR, "0x%x ",
             ReadSupportedDevice(fwImage, fwImageSize, entriesOffset, i).DeviceID);
  }
  ShowText(OUTPUT_ERROR, "\n\n");
}

// Lists the revision ranges of the entries whose device matched, each distinct range once.
VOID PrintRevisionNotSupported(const U8* fwImage, U32 fwImageSize, U32 entriesOffset, U8 count,
                               U16 devId, U8 revId) {
  ShowText(OUTPUT_ERROR,
           "\t\tERROR: Firmware image does not support Target Adapter Chip Revision (%x)\n", revId);
  ShowText(OUTPUT_ERROR, "\t\t       Firmware image Supported Range of Revision ID's :");
  for (U32 i = 0; i < count; ++i) {
    const ZPI2_SUPPORTED_DEVICE entry = ReadSupportedDevice(fwImage, fwImageSize, entriesOffset, i);
    if (!DeviceIdMatch(entry.DeviceID, devId)) continue;
    BOOLEAN seen = FALSE;
    for (U32 j = 0; j < i && !seen; ++j) {
      const ZPI2_SUPPORTED_DEVICE earlier =
          ReadSupportedDevice(fwImage, fwImageSize, entriesOffset, j);
      seen = DeviceIdMatch(earlier.DeviceID, devId) && earlier.LowPCIRev == entry.LowPCIRev &&
             earlier.HighPCIRev == entry.HighPCIRev;
    }
    if (!seen) ShowText(OUTPUT_ERROR, "%x - %x  ", entry.LowPCIRev, entry.HighPCIRev);
  }
  ShowText(OUTPUT_ERROR, "\n\n");
}

BOOLEAN ValidationFailed(VOID) {
  ShowText(OUTPUT_SILENT, "\t\tFirmware Image Validation Failed! \n\n");
  return FALSE;
}

BOOLEAN FindImage(const U8* fwImage, U32 fwImageSize, U8 type) {
  const U8* ext = nullptr;
  return GetFirmwareExtendedImage(fwImage, fwImageSize, &ext, nullptr, type);
}

// Step 6 of the validation: the flash copy (operational or ready adapters only) and the NVDATA
// rules. *flash stays closed when the adapter's state gives no copy. The copy is read in pieces:
// every record the checks take from it is read before the first of them speaks, so that a piece
// the controller refuses fails the validation silently, as a refused upload of the whole region
// does.
BOOLEAN CheckAgainstFlash(BYTE_SOURCE& file, U32 pciHandle, std::optional<FLASH_REGION>* flash,
                          U16* status, U32* logInfo) {
  const U32 state = GetIOCState(pciHandle) & ZPI2_IOC_STATE_MASK;
  if (state == ZPI2_IOC_STATE_OPERATIONAL || state == ZPI2_IOC_STATE_READY) {
    FLASH_REGION& region = flash->emplace(pciHandle, ZPI2_FW_UPLOAD_ITYPE_FW_FLASH);
    if (region.Opened()) {
      ZPI2_FW_IMAGE_HEADER header;
      (void)ReadMainHeader(region.Bytes(), &header);
      PrereadFlashNvdata(region.Bytes());
    }
    *status = region.Status();
    *logInfo = region.LogInfo();
    if (region.Failed()) return FALSE;
  }
  return CheckNVDATACompatibility(file, flash->has_value() ? &(*flash)->Bytes() : nullptr);
}

}  // namespace

U32 GetFWVersion(BYTE_SOURCE& image) {
  U32 word = 0;
  (void)ReadRecordAt(image, offsetof(ZPI2_FW_IMAGE_HEADER, FWVersion), &word);
  return word;
}

U16 GetProdId(BYTE_SOURCE& image) {
  U16 word = 0;
  (void)ReadRecordAt(image, offsetof(ZPI2_FW_IMAGE_HEADER, ProductID), &word);
  return word;
}

BOOLEAN HoldsFirmwareHeader(BYTE_SOURCE& image) {
  ZPI2_FW_IMAGE_HEADER header;
  return ReadMainHeader(image, &header);
}

U32 GetFWVersion(const U8* image, U32 imageSize) {
  MEMORY_BYTES bytes(image, imageSize);
  return GetFWVersion(bytes);
}

U16 GetProdId(const U8* image, U32 imageSize) {
  MEMORY_BYTES bytes(image, imageSize);
  return GetProdId(bytes);
}

BOOLEAN HoldsFirmwareHeader(const U8* image, U32 imageSize) {
  MEMORY_BYTES bytes(image, imageSize);
  return HoldsFirmwareHeader(bytes);
}

U32 FirmwareChecksum(const U8* fileData, U32 fileSize) {
  U32 sum = 0;
  const U32 whole = fileSize / 4;
  for (U32 i = 0; i < whole; ++i) {
    U32 word;
    std::memcpy(&word, fileData + static_cast<size_t>(i) * 4, 4);
    sum += word;
  }
  // A final partial word is completed with zero bytes, never with bytes past the buffer.
  if (fileSize % 4 != 0) {
    U8 tail[4] = {0, 0, 0, 0};
    std::memcpy(tail, fileData + static_cast<size_t>(whole) * 4, fileSize % 4);
    U32 word;
    std::memcpy(&word, tail, 4);
    sum += word;
  }
  return sum;
}

BOOLEAN DeviceIdMatch(U16 FwDeviceID, U16 HwDeviceId) {
  const U8 family = DeviceFamilyOf(HwDeviceId);
  if (family == 0) return FwDeviceID == HwDeviceId;
  return DeviceFamilyOf(FwDeviceID) == family;
}

BOOLEAN StartExtImageWalk(BYTE_SOURCE& fwImage, EXT_IMAGE_WALK* walk) {
  *walk = EXT_IMAGE_WALK{&fwImage, 0, 0};
  ZPI2_FW_IMAGE_HEADER main;
  if (!ReadMainHeader(fwImage, &main) || !HasValidSignatures(main)) return FALSE;
  walk->offset = main.NextImageHeaderOffset;
  return TRUE;
}

BOOLEAN NextExtImage(EXT_IMAGE_WALK* walk, U8 extImageType, U32* extOffset, U32* fwExtImageSize) {
  // The headers of a sound chain occupy distinct 64-byte stretches of the image, so a chain with
  // more headers than that loops: it is cut off there.
  const U32 imageSize = walk->image->Size();
  const U32 maxHeaders = imageSize / ZPI2_EXT_IMAGE_HEADER_SIZE;
  while (walk->offset != 0 && walk->visited < maxHeaders) {
    ZPI2_EXT_IMAGE_HEADER ext;
    const U32 offset = walk->offset;
    if (!ReadRecordAt(*walk->image, offset, &ext)) {
      walk->offset = 0;  // the chain leaves the image: it ends here
      return FALSE;
    }
    walk->offset = ext.NextImageHeaderOffset;
    ++walk->visited;
    if (ext.ImageType != extImageType) continue;
    *extOffset = offset;
    if (fwExtImageSize != nullptr) {
      const U32 available = imageSize - offset;
      *fwExtImageSize = ext.ImageSize < available ? ext.ImageSize : available;
    }
    return TRUE;
  }
  return FALSE;
}

BOOLEAN GetFirmwareExtendedImage(BYTE_SOURCE& fwImage, U32* extOffset, U32* fwExtImageSize,
                                 U8 extImageType) {
  EXT_IMAGE_WALK walk;
  if (!StartExtImageWalk(fwImage, &walk)) return FALSE;
  const BOOLEAN selecting =
      extImageType == ZPI2_EXT_IMAGE_TYPE_NVDATA && (gNVDATAImageNumber & VALID_NVDATA_QUERY) != 0;
  const U32 wanted = selecting ? gNVDATAImageNumber - VALID_NVDATA_QUERY : 0;
  for (U32 k = 0;; ++k) {
    U32 offset = 0;
    U32 size = 0;
    if (!NextExtImage(&walk, extImageType, &offset, &size)) return FALSE;
    if (k == wanted) {
      *extOffset = offset;
      if (fwExtImageSize != nullptr) *fwExtImageSize = size;
      return TRUE;
    }
  }
}

BOOLEAN GetFirmwareExtendedImage(const U8* fwImage, U32 fwImageSize, const U8** fwExtImage,
                                 U32* fwExtImageSize, U8 extImageType) {
  MEMORY_BYTES bytes(fwImage, fwImageSize);
  U32 offset = 0;
  if (!GetFirmwareExtendedImage(bytes, &offset, fwExtImageSize, extImageType)) return FALSE;
  *fwExtImage = fwImage + offset;
  return TRUE;
}

BOOLEAN DoesImageMatchController(const U8* fwImage, U32 fwImageSize) {
  U16 devId;
  U8 revId;
  ReadAdapterDevice(&devId, &revId);
  U32 entriesOffset = 0;
  U8 count = 0;
  if (!FindSupportedDevices(fwImage, fwImageSize, &entriesOffset, &count)) {
    ShowText(OUTPUT_ERROR, "\t\tERROR: Failed to find Supported Devices Extended Image \n\n");
    return FALSE;
  }
  BOOLEAN deviceSupported = FALSE;
  BOOLEAN matched = FALSE;
  // Every entry is looked at, even after a match.
  for (U32 i = 0; i < count; ++i) {
    const ZPI2_SUPPORTED_DEVICE entry = ReadSupportedDevice(fwImage, fwImageSize, entriesOffset, i);
    if (!DeviceIdMatch(entry.DeviceID, devId)) continue;
    deviceSupported = TRUE;
    if (entry.LowPCIRev <= revId && revId <= entry.HighPCIRev) matched = TRUE;
  }
  if (matched) return TRUE;
  if (!deviceSupported) {
    PrintDeviceNotSupported(fwImage, fwImageSize, entriesOffset, count, devId);
  } else {
    PrintRevisionNotSupported(fwImage, fwImageSize, entriesOffset, count, devId, revId);
  }
  return FALSE;
}

BOOLEAN CheckFirmwareProductMatch(BYTE_SOURCE& fwImageFile, BYTE_SOURCE& fwImageFlash) {
  ZPI2_FW_IMAGE_HEADER file;
  ZPI2_FW_IMAGE_HEADER flash;
  // A header that is not wholly there cannot be matched: that is a failed vendor/product match.
  const BOOLEAN readable =
      ReadMainHeader(fwImageFile, &file) && ReadMainHeader(fwImageFlash, &flash);
  BOOLEAN ok = readable && (file.VendorID == flash.VendorID || file.ProductID == flash.ProductID);
  if (!ok) ShowText(OUTPUT_ERROR, "\t\tERROR: Product ID and Vendor ID match FAILED.\n\n");
  if (!readable || flash.ProductID == 0) return ok;
  const U16 fileProd = file.ProductID & ZPI2_FW_HEADER_PID_PROD_MASK;
  const U16 flashProd = flash.ProductID & ZPI2_FW_HEADER_PID_PROD_MASK;
  if (fileProd == ZPI2_FW_HEADER_PID_PROD_TARGET_INITIATOR_SCSI &&
      flashProd == ZPI2_FW_HEADER_PID_PROD_IR_SCSI) {
    ShowText(OUTPUT_ERROR, "\t\tERROR: Cannot Flash IT Firmware over IR Firmware!\n\n");
    ok = FALSE;
  } else if (fileProd != ZPI2_FW_HEADER_PID_PROD_TARGET_INITIATOR_SCSI &&
             flashProd == ZPI2_FW_HEADER_PID_PROD_TARGET_INITIATOR_SCSI) {
    ShowText(OUTPUT_ERROR, "\t\tERROR: Cannot Flash IR Firmware over IT Firmware!\n\n");
    ok = FALSE;
  }
  return ok;
}

BOOLEAN CheckFirmwareProductMatch(const U8* fwImageFile, U32 fileSize, const U8* fwImageFlash,
                                  U32 flashSize) {
  MEMORY_BYTES file(fwImageFile, fileSize);
  MEMORY_BYTES flash(fwImageFlash, flashSize);
  return CheckFirmwareProductMatch(file, flash);
}

BOOLEAN ValidateFirmware(const U8* fwImageFile, U32 imageSize, U32 pciHandle, BOOLEAN hostBoot,
                         U16* status, U32* logInfo) {
  if (!HasValidSignatures(fwImageFile, imageSize)) {
    ShowText(OUTPUT_ERROR, "\t\tERROR: Firmware Image does not have a Valid Signature.\n\n");
    return ValidationFailed();
  }
  const U32 sum = FirmwareChecksum(fwImageFile, imageSize);
  if (sum != 0) {
    ShowText(OUTPUT_SILENT, "\t\tERROR: Firmware Image Checksum Failed: %08X\n\n", sum);
    return ValidationFailed();
  }
  const ZPI2_VERSION_STRUCT fw = Zpi2VersionBytes(GetFWVersion(fwImageFile, imageSize));
  ShowText(OUTPUT_SILENT, "\t\tFirmware Image has a Valid Checksum. \n");
  ShowText(OUTPUT_SILENT, "\t\tFirmware Version %02d.%02d.%02d.%02d\n", fw.Major, fw.Minor, fw.Unit,
           fw.Dev);

  if (!DoesImageMatchController(fwImageFile, imageSize)) return ValidationFailed();
  ShowText(OUTPUT_SILENT, "\t\tFirmware Image compatible with Controller. \n\n");

  if (!FindImage(fwImageFile, imageSize, ZPI2_EXT_IMAGE_TYPE_NVDATA)) {
    ShowText(OUTPUT_SILENT, "\t\tERROR: Firmware Image does not have a valid NVDATA image! \n\n");
    return ValidationFailed();
  }
  MEMORY_BYTES file(fwImageFile, imageSize);
  ZPI2_FW_IMAGE_HEADER header;
  (void)ReadMainHeader(file, &header);
  const ZPI2_VERSION_STRUCT nv = Zpi2VersionBytes(header.NVDATAVersion);
  ShowText(OUTPUT_SILENT, "\t\tValid NVDATA Image found. \n");
  ShowText(OUTPUT_SILENT, "\t\tNVDATA Version %02x.%02x.%02x.%02x \n", nv.Major, nv.Minor, nv.Unit,
           nv.Dev);

  // A host boot is about to run the image: the adapter is not looked at (no state, no flash copy).
  std::optional<FLASH_REGION> flash;
  BOOLEAN ok = TRUE;
  if (!hostBoot) ok = CheckAgainstFlash(file, pciHandle, &flash, status, logInfo);

  if (ok && !FindImage(fwImageFile, imageSize, ZPI2_EXT_IMAGE_TYPE_INITIALIZATION)) {
    ShowText(OUTPUT_SILENT,
             "\t\tERROR: Firmware Image does not have a valid Initialization image.\n");
    ok = FALSE;
  } else if (ok) {
    ShowText(OUTPUT_SILENT, "\t\tValid Initialization Image verified.\n");
  }
  if (ok && !FindImage(fwImageFile, imageSize, ZPI2_EXT_IMAGE_TYPE_BOOTLOADER)) {
    ShowText(OUTPUT_SILENT, "\t\tERROR: Firmware Image does not have a valid BootLoader image.\n");
    ok = FALSE;
  } else if (ok) {
    ShowText(OUTPUT_SILENT, "\t\tValid BootLoader Image verified.\n\n");
  }
  if (ok && flash.has_value()) ok = CheckFirmwareProductMatch(file, flash->Bytes());
  return ok ? TRUE : ValidationFailed();
}

BOOLEAN HandleFirmwareUpload(U32 handle, U8 imageType, U8** address, U32* length, U32 offset,
                             U16* iocStatus, U32* iocLogInfo) {
  *address = nullptr;
  *length = 0;
  U32 size = 0;
  if (!SendFirmwareUpload(handle, imageType, nullptr, 0, offset, &size, iocStatus, iocLogInfo)) {
    ShowText(OUTPUT_ERROR, "\tERROR: Failed to Upload Image!\n");
    return FALSE;
  }
  // An empty region still hands back a real (one-byte) buffer, so callers can always free it.
  U8* buffer = static_cast<U8*>(MemAlloc(size != 0 ? size : 1));
  if (buffer == nullptr) return FALSE;
  for (U32 done = 0; done < size;) {
    const U32 piece = size - done < kUploadPiece ? size - done : kUploadPiece;
    U32 reported = 0;
    if (!SendFirmwareUpload(handle, imageType, buffer + done, piece, offset + done, &reported,
                            iocStatus, iocLogInfo)) {
      MemFree(buffer);
      return FALSE;
    }
    done += piece;
  }
  *address = buffer;
  *length = size;
  return TRUE;
}

FLASH_REGION::FLASH_REGION(U32 handle, U8 imageType)
    : handle_(handle), imageType_(imageType), reader_(0, nullptr, nullptr) {
  U32 size = 0;
  if (!SendFirmwareUpload(handle, imageType, nullptr, 0, 0, &size, &status_, &logInfo_)) {
    ShowText(OUTPUT_ERROR, "\tERROR: Failed to Upload Image!\n");
    return;
  }
  opened_ = TRUE;
  reader_ = PIECE_READER(size, Fetch, this);
}

BOOLEAN FLASH_REGION::Fetch(VOID* context, U32 offset, U32 length, U8* out) {
  auto* region = static_cast<FLASH_REGION*>(context);
  U32 reported = 0;
  return SendFirmwareUpload(region->handle_, region->imageType_, out, length, offset, &reported,
                            &region->status_, &region->logInfo_);
}
