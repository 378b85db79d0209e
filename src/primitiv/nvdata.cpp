// SPDX-License-Identifier: Apache-2.0
// NVDATA rules: which NVDATA image of a firmware file fits the selected adapter (device family,
// chip revision, HP subsystem), the downgrade rule against the NVDATA now in flash with its force
// override, the report of rejected images, and the choice of the flash NVDATA image for listings.
#include "flashval.h"

#include "palprint.h"
#include "primitiv.h"
#include "selected.h"

namespace {

// The records of one NVDATA extended image; a record outside the buffer reads as absent.
struct NVDATA_RECORDS {
  BOOLEAN dirRead;
  BOOLEAN prodRead;
  CFGI_DIR_HEADER dir;
  CFGI_PROD_ID prod;
};

NVDATA_RECORDS ReadNvdataRecords(BYTE_SOURCE& image, U32 extOffset) {
  NVDATA_RECORDS r{};
  const U32 dirOffset = extOffset + ZPI2_EXT_IMAGE_HEADER_SIZE;
  if (dirOffset < ZPI2_EXT_IMAGE_HEADER_SIZE) return r;  // offset arithmetic wrapped: no directory
  r.dirRead = ReadRecordAt(image, dirOffset, &r.dir);
  if (!r.dirRead) return r;
  const U32 prodOffset = dirOffset + static_cast<U32>(r.dir.ProductIdOffset) * 4;
  r.prodRead = prodOffset >= dirOffset && ReadRecordAt(image, prodOffset, &r.prod);
  return r;
}

// The NVDATA images of a file in chain order, in one walk of the chain: each call gives the next.
class NVDATA_IMAGES {
 public:
  explicit NVDATA_IMAGES(BYTE_SOURCE& image, U8 type = ZPI2_EXT_IMAGE_TYPE_NVDATA) : type_(type) {
    started_ = StartExtImageWalk(image, &walk_);
  }
  BOOLEAN Next(U32* extOffset) {
    return started_ && NextExtImage(&walk_, type_, extOffset, nullptr);
  }

 private:
  EXT_IMAGE_WALK walk_;
  BOOLEAN started_;
  U8 type_;
};

struct ADAPTER_IDS {
  U16 devId;
  U8 revId;
  U16 ssvId;
  U16 ssId;
};

ADAPTER_IDS ReadAdapterIds(VOID) {
  ADAPTER_IDS ids{};
  (void)GetDeviceRevID(&ids.devId, &ids.revId);
  (void)GetSubSysID(&ids.ssvId, &ids.ssId);
  return ids;
}

// Chip revision rule shared by the compatibility check and the display choice: 0 when it fits.
U8 RevisionRejection(const CFGI_PROD_ID& prod, U8 revId) {
  if (prod.PCIRevisionID == CFGI_PROD_ID_PCIREVID_WILD) return 0;
  if (prod.MaxPCIRevisionID == 0) return prod.PCIRevisionID != revId ? CHIP_REVISION_ID_INVALID : 0;
  return (revId < prod.PCIRevisionID || revId > prod.MaxPCIRevisionID) ? CHIP_REVISION_RANGE_INVALID
                                                                       : 0;
}

// Reason an image of the file is rejected for this adapter (0: it fits). printMatches prints the
// "verified" lines of the search; the report's second look at an image prints nothing.
U8 FileImageRejection(const NVDATA_RECORDS& r, const ADAPTER_IDS& ids, BOOLEAN printMatches) {
  if (!r.dirRead || r.dir.Signature != CFGI_DIR_HEADER_SIGNATURE) return SIGNATURE_INVALID;
  if (!r.prodRead || r.prod.Signature != CFGI_PROD_ID_SIGNATURE) return PROD_ID_INVALID;
  // With the wildcard vendor the device is not checked at all.
  if (r.prod.PCIVendorID != CFGI_PROD_ID_PCIVENDORID_WILD &&
      !DeviceIdMatch(r.prod.PCIDeviceID, ids.devId)) {
    return DEVICE_ID_INVALID;
  }
  const U8 revision = RevisionRejection(r.prod, ids.revId);
  if (revision != 0) return revision;
  if (printMatches)
    ShowText(OUTPUT_SILENT, "\t\tNVDATA Device ID and Chip Revision match verified.\n");
  if (ids.ssvId == HP_SUB_SYSTEM_VENDOR_ID) {
    if (r.prod.PCISubsystemID != ids.ssId) return SUB_SYSTEM_ID_INVALID;
    if (printMatches)
      ShowText(OUTPUT_SILENT,
               "\t\tNVDATA SubSystem Vendor and SubSystem Device ID match verified.\n");
  }
  return 0;
}

VOID PrintRejection(U8 reason, const CFGI_PROD_ID& prod, const ADAPTER_IDS& ids) {
  switch (reason) {
    case DEVICE_ID_INVALID:
      ShowText(OUTPUT_SILENT,
               "\t\tERROR: NVDATA Image does not match Controller Device ID! \n\t\t       Device "
               "ID - NVDATA:0x%x "
               "Controller:0x%x \n\n",
               prod.PCIDeviceID, ids.devId);
      break;
    case CHIP_REVISION_ID_INVALID:
      ShowText(OUTPUT_SILENT,
               "\t\tERROR: NVDATA Image does not match Controller Chip Revision! \n\t\t       Chip "
               "Revision - "
               "NVDATA:0x%x Controller:0x%x \n\n",
               prod.PCIRevisionID, ids.revId);
      break;
    case CHIP_REVISION_RANGE_INVALID:
      ShowText(OUTPUT_SILENT,
               "\t\tERROR: NVDATA Image does not match Controller Chip Revision! \n\t\t       "
               "NVDATA Chip Revision "
               "Range: 0x%x to 0x%x \n\t\t       Controller Chip Revision: 0x%x \n\n",
               prod.PCIRevisionID, prod.MaxPCIRevisionID, ids.revId);
      break;
    case SUB_SYSTEM_ID_INVALID:
      ShowText(OUTPUT_SILENT,
               "\t\tERROR: NVDATA Image does not match Controller SubSystem ID! \n\t\t       "
               "NVDATA Subsystem ID: "
               "0x%x \n\t\t       Controller Subsystem ID: 0x%x \n\n",
               prod.PCISubsystemID, ids.ssId);
      break;
    default:
      break;
  }
}

// Order in which the per-image lines of the report are grouped.
const U8 kPerImageReasons[] = {DEVICE_ID_INVALID, CHIP_REVISION_ID_INVALID,
                               CHIP_REVISION_RANGE_INVALID, SUB_SYSTEM_ID_INVALID};

// The report of the images rejected during the search: the first `rejected` NVDATA images of the
// file, each looked at again (the rules are pure), so no record of them has to be kept.
VOID ReportRejections(BYTE_SOURCE& file, U32 rejected, U8 mask, const ADAPTER_IDS& ids) {
  if (mask & PROD_ID_INVALID)
    ShowText(OUTPUT_SILENT,
             "\t\tERROR: Invalid NVDATA PROD_ID Signature in Firmware image from File \n\n");
  if (mask & SIGNATURE_INVALID)
    ShowText(OUTPUT_SILENT, "\t\tERROR: Invalid NVDATA Signature in Firmware image from File \n\n");
  for (U8 reason : kPerImageReasons) {
    if ((mask & reason) == 0) continue;
    NVDATA_IMAGES images(file);
    for (U32 k = 0; k < rejected; ++k) {
      U32 ext = 0;
      if (!images.Next(&ext)) break;
      const NVDATA_RECORDS r = ReadNvdataRecords(file, ext);
      if (FileImageRejection(r, ids, FALSE) == reason) PrintRejection(reason, r.prod, ids);
    }
  }
}

// The records of the first NVDATA image of the flash; FALSE when the chain holds none.
BOOLEAN ReadFlashNvdata(BYTE_SOURCE& flash, NVDATA_RECORDS* r) {
  gNVDATAImageNumber = 0;
  U32 ext = 0;
  if (!GetFirmwareExtendedImage(flash, &ext, nullptr, ZPI2_EXT_IMAGE_TYPE_NVDATA)) return FALSE;
  *r = ReadNvdataRecords(flash, ext);
  return TRUE;
}

// Version of the NVDATA in flash, or FALSE after printing why it cannot be had.
BOOLEAN FlashNvdataVersion(BYTE_SOURCE& flash, U32* version) {
  NVDATA_RECORDS r{};
  if (!ReadFlashNvdata(flash, &r)) {
    ShowText(OUTPUT_SILENT, "\t\tERROR: Failed to get valid NVDATA image from Flash! \n\n");
    return FALSE;
  }
  if (!r.dirRead || r.dir.Signature != CFGI_DIR_HEADER_SIGNATURE) {
    ShowText(OUTPUT_SILENT,
             "\t\tERROR: Invalid NVDATA Signature in Firmware image from Flash \n\n");
    return FALSE;
  }
  if (!r.prodRead || r.prod.Signature != CFGI_PROD_ID_SIGNATURE) {
    ShowText(OUTPUT_SILENT,
             "\t\tERROR: Invalid NVDATA PROD_ID Signature in Firmware image from Flash \n\n");
    return FALSE;
  }
  *version = r.dir.NvdataVersion;
  return TRUE;
}

// Outcome of the search over the file's NVDATA images.
struct NVDATA_SEARCH {
  BOOLEAN found;
  U32 examined;     // NVDATA images looked at (the fitting one included when found)
  U8 mask;          // reasons of the rejected ones
  U32 fileVersion;  // NvdataVersion of the last image with a sound directory header
};

NVDATA_SEARCH SearchFileImages(BYTE_SOURCE& file, const ADAPTER_IDS& ids) {
  NVDATA_SEARCH s{};
  NVDATA_IMAGES images(file);
  for (U32 k = 0;; ++k) {
    U32 ext = 0;
    if (!images.Next(&ext)) break;
    s.examined = k + 1;
    const NVDATA_RECORDS r = ReadNvdataRecords(file, ext);
    if (r.dirRead && r.dir.Signature == CFGI_DIR_HEADER_SIGNATURE)
      s.fileVersion = r.dir.NvdataVersion;
    const U8 reason = FileImageRejection(r, ids, TRUE);
    if (reason == 0) {
      s.found = TRUE;
      break;
    }
    s.mask |= reason;
  }
  return s;
}

BOOLEAN CompareVersions(U32 flashVersion, U32 fileVersion) {
  if ((fileVersion & NVDATA_MAJOR_MASK) >= (flashVersion & NVDATA_MAJOR_MASK)) {
    ShowText(OUTPUT_SILENT, "\t\tNVDATA Versions Compatible.\n");
    return TRUE;
  }
  const ZPI2_VERSION_STRUCT from = Zpi2VersionBytes(flashVersion);
  const ZPI2_VERSION_STRUCT to = Zpi2VersionBytes(fileVersion);
  if (gForceMode) {
    ShowText(OUTPUT_SILENT,
             "\t\tNVDATA will be downgraded from version %02x.%02x.%02x.%02x \n\t\t       to "
             "%02x.%02x.%02x.%02x.\n\n",
             from.Major, from.Minor, from.Unit, from.Dev, to.Major, to.Minor, to.Unit, to.Dev);
    return TRUE;
  }
  ShowText(OUTPUT_SILENT,
           "\t\tERROR: Cannot downgrade NVDATA version %02x.%02x.%02x.%02x \n\t\t       to "
           "%02x.%02x.%02x.%02x.\n\n",
           from.Major, from.Minor, from.Unit, from.Dev, to.Major, to.Minor, to.Unit, to.Dev);
  return FALSE;
}

BOOLEAN CheckCompatibility(BYTE_SOURCE& file, BYTE_SOURCE* flash) {
  U32 flashVersion = 0;
  if (flash != nullptr && !FlashNvdataVersion(*flash, &flashVersion)) return FALSE;
  const ADAPTER_IDS ids = ReadAdapterIds();
  const NVDATA_SEARCH s = SearchFileImages(file, ids);
  if (!s.found) {
    ReportRejections(file, s.examined, s.mask, ids);
    if (s.examined == 0) {
      ShowText(OUTPUT_SILENT, "\t\tERROR: Failed to get valid NVDATA image from File! \n\n");
    } else {
      ShowText(OUTPUT_SILENT, "\t\tERROR: No compatible NVDATA Image(s) found! \n\n");
    }
    return FALSE;
  }
  if (flash == nullptr) return TRUE;
  if (CompareVersions(flashVersion, s.fileVersion)) return TRUE;
  // A refused downgrade: the refusal line, then the report of the images rejected before the
  // fitting one, but neither closing line of the report (both say no fitting image was found,
  // and one was), so the report ends with its last rejection line, or is empty.
  ReportRejections(file, s.examined - 1, s.mask, ids);
  return FALSE;
}

}  // namespace

BOOLEAN CheckNVDATACompatibility(BYTE_SOURCE& fwImageFile, BYTE_SOURCE* fwImageFlash) {
  gNVDATAImageNumber = 0;
  ShowText(OUTPUT_SILENT, "\t\tChecking for a compatible NVData image... \n\n");
  const BOOLEAN ok = CheckCompatibility(fwImageFile, fwImageFlash);
  gNVDATAImageNumber = 0;
  return ok;
}

BOOLEAN CheckNVDATACompatibility(const U8* fwImageFile, U32 fileSize, const U8* fwImageFlash,
                                 U32 flashSize) {
  MEMORY_BYTES file(fwImageFile, fileSize);
  MEMORY_BYTES flash(fwImageFlash, flashSize);
  return CheckNVDATACompatibility(file, fwImageFlash != nullptr ? &flash : nullptr);
}

VOID PrereadFlashNvdata(BYTE_SOURCE& fwImageFlash) {
  NVDATA_RECORDS r{};
  (void)ReadFlashNvdata(fwImageFlash, &r);
  gNVDATAImageNumber = 0;
}

BOOLEAN GetValidFirmwareExtendedImage(BYTE_SOURCE& fwImage, U32* extOffset, U8 extImageType) {
  gNVDATAImageNumber = 0;
  U16 devId = 0;
  U8 revId = 0;
  (void)GetDeviceRevID(&devId, &revId);
  BOOLEAN found = FALSE;
  NVDATA_IMAGES images(fwImage, extImageType);
  // Only NVDATA images are stepped through; any other type has just its first image looked at.
  for (U32 k = 0; !found && (k == 0 || extImageType == ZPI2_EXT_IMAGE_TYPE_NVDATA); ++k) {
    U32 ext = 0;
    if (!images.Next(&ext)) break;
    // No signature is checked here; a product block outside the image is passed over.
    const NVDATA_RECORDS r = ReadNvdataRecords(fwImage, ext);
    if (!r.prodRead) continue;
    // Unlike the compatibility check, the wildcard vendor never fits for display.
    if (r.prod.PCIVendorID == CFGI_PROD_ID_PCIVENDORID_WILD ||
        !DeviceIdMatch(r.prod.PCIDeviceID, devId))
      continue;
    if (RevisionRejection(r.prod, revId) != 0) continue;
    *extOffset = ext;
    found = TRUE;
  }
  gNVDATAImageNumber = 0;
  return found;
}

BOOLEAN GetValidFirmwareExtendedImage(const U8* fwImage, U32 fwImageSize, const U8** fwExtImage,
                                      U32* /*fwExtImageSize*/, U8 extImageType) {
  MEMORY_BYTES bytes(fwImage, fwImageSize);
  U32 offset = 0;
  if (!GetValidFirmwareExtendedImage(bytes, &offset, extImageType)) return FALSE;
  *fwExtImage = fwImage + offset;
  return TRUE;
}
