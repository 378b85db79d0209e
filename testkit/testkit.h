// SPDX-License-Identifier: Apache-2.0
// testkit: byte builders for the images and pages an adapter holds (firmware images with their
// extended chain and NVDATA, boot-services ROM chains, configuration pages, VPD and Ethernet
// files). Used by kivsim's presets, `kivsim image` and the tests; it shares no code with src/ on
// purpose.
//
// Every builder takes one options struct whose defaults describe a plausible real part, so that a
// test changes only the field its case is about:
//
//     testkit::FirmwareOptions fw = testkit::DefaultFirmwareOptions(0x0072, 3);
//     fw.Ext(testkit::kExtNvdata).nvdata.pciDeviceId = 0x0070;
//     std::vector<uint8_t> image = testkit::BuildFirmware(fw);
//
// All multi-byte fields are written little-endian. Builders never fail on odd values (that is the
// point of them): a count, length, offset or signature can be set to anything, and the bytes are
// laid out as asked. Only impossible layouts (a field outside the buffer being built) throw
// std::invalid_argument.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testkit {

using Bytes = std::vector<uint8_t>;

// Version word: Major in bits 31-24, Minor 23-16, Unit 15-8, Dev 7-0 (bytes Dev, Unit, Minor,
// Major).
constexpr uint32_t MakeVersion(uint8_t major, uint8_t minor, uint8_t unit, uint8_t dev) {
  return (uint32_t{major} << 24) | (uint32_t{minor} << 16) | (uint32_t{unit} << 8) | dev;
}

// ---------------------------------------------------------------------------------------------
// Firmware images
// ---------------------------------------------------------------------------------------------

constexpr uint32_t kFwSignature = 0xEA000000;
constexpr uint32_t kFwSignature0 = 0x5AFAA55A;
constexpr uint32_t kFwSignature1 = 0xA55AFAA5;
constexpr uint32_t kFwSignature2 = 0x5AA55AFA;
constexpr uint32_t kWhatMarker = 0x29232840;  // the bytes 0x40 0x28 0x23 0x29
constexpr uint32_t kFwHeaderSize = 0x100;
constexpr uint32_t kExtHeaderSize = 0x40;

// Extended image types.
constexpr uint8_t kExtUnspecified = 0x00;
constexpr uint8_t kExtFw = 0x01;
constexpr uint8_t kExtNvdata = 0x03;
constexpr uint8_t kExtBootLoader = 0x04;
constexpr uint8_t kExtInitialization = 0x05;
constexpr uint8_t kExtFlashLayout = 0x06;
constexpr uint8_t kExtSupportedDevices = 0x07;
constexpr uint8_t kExtAltan = 0x08;
constexpr uint8_t kExtProductSpecific = 0x80;  // 0x80-0xFF

// Product ID words: type SAS 0x2000 | personality | family 0x13.
constexpr uint16_t kProductIdIt = 0x2213;  // initiator-target firmware
constexpr uint16_t kProductIdIr = 0x2713;  // integrated RAID firmware
constexpr uint16_t kProductIdPlain = 0x2013;

constexpr uint32_t kCfgiDirSignature = 0x566F726C;
constexpr uint32_t kCfgiProdIdSignature = 0x51756962;
constexpr uint32_t kCfgiDirHeaderSize = 36;
constexpr uint32_t kCfgiProdIdSize = 64;

// NVDATA image contents (what follows the 64-byte extended header): the configuration directory
// header, the product identification block at productIdOffset * 4 from the directory header, then
// dataSize bytes of configuration data.
struct NvdataOptions {
  // directory header
  uint32_t dirSignature = kCfgiDirSignature;
  uint8_t state = 0xF8;                // valid
  std::optional<uint16_t> totalBytes;  // default: the size of the contents
  uint32_t nvdataVersion = MakeVersion(0x0B, 0x00, 0x02, 0x00);
  uint8_t cdhSize = kCfgiDirHeaderSize / 4, cdeSize = 3, pphSize = 2,
          prodIdSize = kCfgiProdIdSize / 4;
  uint32_t nbrDirEntries = 40, nbrPersistDirEntries = 12;
  uint16_t productIdOffset = kCfgiDirHeaderSize / 4;  // in 4-byte units; 9 = right after the header
  uint16_t dirEntryOffset = (kCfgiDirHeaderSize + kCfgiProdIdSize) / 4;
  uint32_t vendorNvdataVersion = 0;
  // product identification block
  uint32_t prodIdSignature = kCfgiProdIdSignature;
  std::string vendorId = "VANTIX";            // up to 8 characters, blank-padded
  std::string productId = "SAS2 8-Port HBA";  // up to 16 characters, blank-padded
  std::string productRevision = "01";         // up to 4 characters, blank-padded
  uint16_t pciVendorId = 0x1000;              // 0xFFFF: wildcard
  uint16_t pciDeviceId = 0x0072;
  uint16_t pciSubsystemVendorId = 0x1000;
  uint16_t pciSubsystemId = 0x3020;
  uint8_t pciRevisionId = 0x03;  // 0xFF: wildcard; low end of a range
  uint8_t subOemId = 0;
  uint8_t maxPciRevisionId = 0;  // 0: a single revision
  uint32_t dataSize = 0x2000;    // configuration data after the product block
};

struct SupportedDevice {
  uint16_t deviceId = 0x0072;
  uint8_t lowRev = 0;
  uint8_t highRev = 0xFF;
  uint16_t vendorId = 0x1000;
  uint16_t deviceIdMask = 0xFFFF;
};

// One extended image of the chain. What follows the header depends on `type`: 0x03 builds
// `nvdata`, 0x07 builds the supported-devices table from `devices`, anything else is `contentSize`
// bytes of filler. A non-empty `raw` replaces the built contents for any type.
struct ExtImage {
  uint8_t type = kExtUnspecified;
  NvdataOptions nvdata;
  std::vector<SupportedDevice> devices;
  std::optional<uint8_t> numberOfDevices;  // default: devices.size()
  uint32_t contentSize = 0x1000;
  Bytes raw;
  // header fields
  uint32_t checksum = 0;
  uint32_t packageVersion = 0;
  std::string identifyString;
  std::optional<uint32_t> imageSize;  // default: 64 + contents size
  std::optional<uint32_t>
      nextOffset;  // default: offset of the next image in the vector, 0 for the last
  std::optional<uint32_t>
      offset;  // file offset of the header; default: 16-byte aligned after the previous one
};

struct FirmwareOptions {
  uint32_t signature = kFwSignature;
  uint32_t signature0 = kFwSignature0;
  uint32_t signature1 = kFwSignature1;
  uint32_t signature2 = kFwSignature2;
  uint32_t zpiVersion = 0x0200;
  uint32_t fwVersion = MakeVersion(11, 0, 0, 0);
  uint32_t nvdataVersion =
      MakeVersion(0x0B, 0x00, 0x02, 0x00);  // header only; each NVDATA image has its own
  uint32_t packageVersion = MakeVersion(11, 0, 0, 0);
  uint16_t vendorId = 0x1000;
  uint16_t productId = kProductIdIt;
  uint16_t protocolFlags = 0x0003;
  uint32_t iocCapabilities = 0x1285C;
  std::string firmwareName = "VantixFW-IT";
  std::string vendorName = "Vantix";
  std::string packageName = "SAS2 Firmware Package";
  uint32_t mainSize = 0xC0000;  // main image (header + code) before the first extended image
  std::optional<uint32_t> imageSizeField;  // header ImageSize; default: mainSize
  std::optional<uint32_t>
      firstExtOffset;  // header NextImageHeaderOffset; default: first chain image, 0 if none
  std::vector<ExtImage> chain;  // linked in vector order
  uint32_t tailBytes = 0;       // filler appended after the last image (makes odd sizes)
  bool balanceChecksum = true;  // write Checksum so that the word sum comes out as checksumResult
  uint32_t checksumResult = 0;  // word sum the file ends up with; non-zero = deliberately off

  // The nth image of the chain with this type; throws std::out_of_range when there is none.
  ExtImage& Ext(uint8_t type, int nth = 0);
};

// Chain images with sensible contents.
ExtImage NvdataExt(const NvdataOptions& nvdata);
ExtImage SupportedDevicesExt(std::vector<SupportedDevice> devices);
ExtImage FillerExt(uint8_t type, uint32_t contentSize);

// A real part: IT firmware 11.00.00.00, product ID 0x2213, about 1 MiB, whose chain is, in order,
// supported devices (the device's family, revisions 0 to 0xFF), initialization, boot loader,
// NVDATA for this device, revision and subsystem (version 0b.00.02.00), product-specific 0x81.
FirmwareOptions DefaultFirmwareOptions(uint16_t deviceId = 0x0072, uint8_t revision = 3,
                                       uint16_t subsystemVendorId = 0x1000,
                                       uint16_t subsystemId = 0x3020);
Bytes BuildFirmware(const FirmwareOptions& options);
Bytes BuildNvdataContents(const NvdataOptions& options);  // the bytes after the extended header
Bytes DefaultFirmware(uint16_t deviceId = 0x0072, uint8_t revision = 3,
                      uint16_t subsystemVendorId = 0x1000, uint16_t subsystemId = 0x3020);

// Little-endian word sum over (size + 3) / 4 words, the last one completed with zero bytes.
uint32_t WordSum(const Bytes& bytes);

// ---------------------------------------------------------------------------------------------
// Boot-services images (PCI expansion ROM chains and application images)
// ---------------------------------------------------------------------------------------------

constexpr uint8_t kCodeX86 = 0x00;
constexpr uint8_t kCodeFCode = 0x01;
constexpr uint8_t kCodePaRisc = 0x02;
constexpr uint8_t kCodeEfi = 0x03;
constexpr uint8_t kLastImage = 0x80;

// Application types and file-code parts.
constexpr uint16_t kAppBios = 0x0100, kAppBiosData = 0x0101, kAppBiosStrings = 0x0102,
                   kAppBiosReserved = 0x0103, kAppCu = 0x0110, kAppCuData = 0x0111,
                   kAppCuStrings = 0x0112, kAppCuOptions = 0x0113;
constexpr uint8_t kAppCodeX86 = 0x11, kAppCodeFCode = 0x20, kAppCodeEfi = 0x30;
constexpr uint8_t kFormatPreBoot = 0x10, kFormatFCode = 0x20, kFormatPe = 0x30,
                  kFormatStrings = 0x40, kFormatOptions = 0x41;
constexpr uint32_t MakeFileCode(uint8_t codeType, uint8_t fileFormat, uint16_t appType) {
  return (uint32_t{codeType} << 24) | (uint32_t{fileFormat} << 16) | appType;
}

// One PCI expansion ROM image: ROM header, PCI data structure at pciStructOffset, for x86 the two
// version bytes right after the structure (24 bytes for revision 2 or less, 28 for revision 3), for
// FCode a what-string (marker 0x40 0x28 0x23 0x29 then the text) after that, filler up to `size`
// (rounded up to 512), the last byte balancing the image's byte sum.
struct RomImageOptions {
  uint8_t codeType = kCodeX86;
  uint16_t signature = 0xAA55;
  uint32_t pcirSignature = 0x52494350;  // "PCIR"
  uint16_t pciStructOffset = 0x1C;
  uint16_t vendorId = 0x1000;
  uint16_t deviceId = 0x0072;
  uint8_t pcirRevision = 3;
  uint8_t classCode[3] = {0x00, 0x07, 0x01};  // SAS controller
  uint16_t codeRevision = 0x0715;             // x86: Major.Minor; EFI: packed version
  uint8_t versionBytes[2] = {0x00, 0x00};     // x86: Unit, Dev
  std::string whatString;                     // FCode: the text after the marker; empty = no marker
  uint32_t size = 0x10000;
  std::optional<uint16_t>
      imageLength;                   // PCI structure ImageLength (512-byte units); default size/512
  std::optional<uint8_t> indicator;  // default: 0x80 on the last ROM image, else 0
  bool balance = true;               // last byte balances the sum over imageLength*512
  uint8_t checksumResult = 0;        // byte sum the image ends up with
};

// One application image: a 192-byte header (ROM header, PCI data structure, FileCode, ImageSize,
// what-strings) and filler up to `size`.
struct AppImageOptions {
  uint16_t signature = 0xAA55;
  uint32_t fileCode = MakeFileCode(kAppCodeX86, kFormatStrings, kAppBiosStrings);
  uint32_t size = 0x2000;
  std::optional<uint32_t> imageSize;  // header ImageSize; default size
  uint16_t vendorId = 0x1000;
  uint16_t productId = 0x0072;
  uint32_t appVersion = MakeVersion(7, 21, 0, 0);
  std::string versionName = "7.21.00.00";
  std::string vendorName = "Vantix";
};

struct BootRegionOptions {
  std::vector<RomImageOptions> roms;  // the ROM chain in order
  std::vector<AppImageOptions> apps;  // application images, back to back after the chain
  uint32_t padTo = 0;                 // pad the result with 0xFF to this size (0: no padding)
  // Byte sum of the whole output modulo 256, as a boot-services file is checked (every byte of
  // the file, application images and padding included). Unset: left as the images make it. Set:
  // one byte outside the ROM images is adjusted to reach it, so each ROM image keeps its own sum:
  // the last byte of the last application image, else the last padding byte. When the output ends
  // with its ROM chain the last ROM image's balancing byte is adjusted instead (which changes that
  // image's own sum only when the target is not already the sum of the ROM images). 0 = a valid
  // file; anything else is deliberately off. An empty output cannot reach a non-zero target.
  std::optional<uint8_t> fileSum;
};

// Which images a default region holds. `altX86Device` adds a second x86 image (same version, the
// given device ID) right after the first; with `x86` off it is the only x86 image and there are
// no x86 application images.
struct BootRegionContents {
  bool x86 = true;                       // the x86 image and the four x86 application images
  std::optional<uint16_t> altX86Device;  // a second x86 image for this device ID
  bool efi = true;                       // the EFI image and the four EFI application images
  bool fcode = true;                     // the FCode image
};

// Typical images: x86 BIOS (version word as Major.Minor in CodeRevision, Unit and Dev in the
// version bytes), EFI driver (version packed into CodeRevision: 3/5/4/4 bits), FCode (what-string
// "Vantix SAS2 FCode Version M.mm.uu (2026.01.12)", or M.mm.uu.dd when Dev is not 0).
RomImageOptions X86Rom(uint32_t version = MakeVersion(7, 21, 0, 0), uint16_t deviceId = 0x0072,
                       uint8_t pcirRevision = 3);
RomImageOptions EfiRom(uint32_t version = MakeVersion(7, 1, 4, 5), uint16_t deviceId = 0x0072);
RomImageOptions FCodeRom(uint32_t version = MakeVersion(1, 0, 56, 0), uint16_t deviceId = 0x0072);
uint16_t EfiCodeRevision(uint32_t version);  // Major 15-13, Minor 12-8, Unit 7-4, Dev 3-0
std::string FCodeWhatString(uint32_t version);
AppImageOptions AppImage(uint8_t codeType, uint16_t appType, uint32_t size = 0x2000);

// The four application images of a code kind (x86 or EFI): strings, CU, CU strings, CU options,
// in the region order (x86: strings, CU, CU strings, CU options; EFI: strings, CU strings, CU, CU
// options).
std::vector<AppImageOptions> X86Apps();
std::vector<AppImageOptions> EfiApps();

// The region a real part carries: x86, EFI and FCode images followed by the x86 and EFI application
// images, about 256 KiB; `contents` leaves images out or adds an alternate x86 image, keeping the
// region order (x86, alternate x86, EFI, FCode; x86 then EFI application images). A region leaves
// `fileSum` unset: only its ROM images are balanced.
BootRegionOptions DefaultBootRegionOptions(uint16_t deviceId = 0x0072,
                                           const BootRegionContents& contents = {});
// A boot-services file of one kind: the ROM image of that code type (and, for x86 and EFI, its
// application images), with `fileSum` 0 so that the whole file sums to 0.
BootRegionOptions DefaultBootFileOptions(uint8_t codeType = kCodeX86, uint16_t deviceId = 0x0072);

Bytes BuildRomImage(const RomImageOptions& options, bool last);
Bytes BuildAppImage(const AppImageOptions& options);
Bytes BuildBootRegion(const BootRegionOptions& options);
Bytes DefaultBootRegion(uint16_t deviceId = 0x0072);

// ---------------------------------------------------------------------------------------------
// Configuration pages, header included, as the controller returns them
// ---------------------------------------------------------------------------------------------

constexpr uint8_t kPageIoUnit = 0x00, kPageIoc = 0x01, kPageBios = 0x02, kPageManufacturing = 0x09,
                  kPageExtended = 0x0F;
constexpr uint8_t kExtPageSasIoUnit = 0x10, kExtPageEthernet = 0x19;
constexpr uint8_t kAttrReadOnly = 0x00, kAttrChangeable = 0x10, kAttrPersistent = 0x20;

// Header of a page. Standard pages write {version, length words, number, type|attribute}; extended
// pages {version, 0, number, 0x0F|attribute, ext length words (2 bytes), ext type, 0}. The length
// is the page's own size unless overridden.
struct PageHeader {
  uint8_t version = 0;
  uint8_t number = 0;
  uint8_t type = 0;       // page type (low nibble)
  uint8_t attribute = 0;  // high nibble
  uint8_t extType = 0;    // extended pages only
  std::optional<uint16_t> lengthWords;
};
constexpr PageHeader MakeHeader(uint8_t version, uint8_t number, uint8_t type, uint8_t attribute,
                                uint8_t extType = 0) {
  PageHeader h;
  h.version = version;
  h.number = number;
  h.type = type;
  h.attribute = attribute;
  h.extType = extType;
  return h;
}

struct ManPage0Options {
  PageHeader header = MakeHeader(0x00, 0, kPageManufacturing, kAttrPersistent);
  std::string chipName = "Birch";
  std::string chipRevision = "B2";
  std::string boardName = "SAS2 8i";
  std::string boardAssembly = "H3-25163-02A";
  std::string boardTracerNumber = "SV91234567";
};

struct ManPage1Options {
  PageHeader header = MakeHeader(0x00, 1, kPageManufacturing, kAttrPersistent);
  Bytes vpd;  // copied to the start of the 256-byte VPD field; default: a programmed VPD block
};

struct ManPage2Options {
  PageHeader header = MakeHeader(0x00, 2, kPageManufacturing, kAttrPersistent);
  uint16_t deviceId = 0x0072;
  uint8_t revision = 3;
  std::vector<uint32_t> hwSettings = std::vector<uint32_t>(16, 0);  // words after ChipId
};

struct ManPage5Options {
  PageHeader header = MakeHeader(0x03, 5, kPageManufacturing, kAttrPersistent);
  uint8_t numPhys = 8;
  std::optional<uint8_t> phyEntries;         // entries laid out; default numPhys
  uint64_t sasAddress = 0x500605B0012345A0;  // phy i gets Low + i (32-bit, no carry)
  uint64_t deviceName = 0;                   // the same for every phy
};

struct IoUnitPage0Options {
  PageHeader header = MakeHeader(0x02, 0, kPageIoUnit, kAttrReadOnly);
  uint64_t uniqueValue = 0x0123456789ABCDEF;
  uint32_t nvdataVersionDefault = MakeVersion(0x0B, 0x00, 0x02, 0x00);
  uint32_t nvdataVersionPersistent = MakeVersion(0x0B, 0x00, 0x02, 0x00);
};

struct IoUnitPage1Options {
  PageHeader header = MakeHeader(0x04, 1, kPageIoUnit, kAttrChangeable);
  uint32_t flags = 0x00000040;  // integrated RAID disabled, as on IT firmware
};

struct IoUnitPage7Options {
  PageHeader header = MakeHeader(0x02, 7, kPageIoUnit, kAttrReadOnly);
  uint8_t pcieWidth = 8;
  uint8_t pcieSpeed = 1;  // 5.0 GT/s
  uint32_t processorState = 0;
  uint32_t powerManagementCapabilities = 0;
  uint16_t temperature = 52;
  uint8_t temperatureUnits = 2;  // Celsius
  uint8_t iocSpeed = 1;
};

struct BiosPage3Options {
  PageHeader header = MakeHeader(0x00, 3, kPageBios, kAttrPersistent | kAttrChangeable);
  uint32_t globalFlags = 0;
  uint32_t biosVersion = MakeVersion(7, 21, 0, 0);
  struct Order {
    uint8_t bus = 0, devFn = 0;
    uint16_t flags = 0;
  } adapterOrder[4];
};

// Negotiated link rates (low and high nibble alike).
constexpr uint8_t kRateUnknown = 0x0, kRateDisabled = 0x1, kRateFailed = 0x2, kRate1_5 = 0x8,
                  kRate3_0 = 0x9, kRate6_0 = 0xA;

struct SasIoUnit0Phy {
  uint8_t port = 0, portFlags = 0, phyFlags = 0;
  uint8_t negotiatedLinkRate = (kRate6_0 << 4) | kRate6_0;
  uint32_t controllerPhyDeviceInfo = 0x00000C0C;  // SSP/STP/SMP initiator
  uint16_t attachedDevHandle = 0, controllerDevHandle = 0;
  uint32_t discoveryStatus = 0;
};

struct SasIoUnitPage0Options {
  PageHeader header = MakeHeader(0x05, 0, kPageExtended, kAttrReadOnly, kExtPageSasIoUnit);
  std::optional<uint8_t> numPhys;   // NumPhys field; default phys.size()
  std::vector<SasIoUnit0Phy> phys;  // default: 8 phys, 6 linked at 6.0 Gbps and 2 down
};

struct SasIoUnit1Phy {
  uint8_t port = 0, portFlags = 0, phyFlags = 0;
  uint8_t maxMinLinkRate = (kRate6_0 << 4) | kRate1_5;
  uint32_t controllerPhyDeviceInfo = 0x00000C0C;
  uint16_t maxTargetPortConnectTime = 0;
};

struct SasIoUnitPage1Options {
  PageHeader header = MakeHeader(0x09, 1, kPageExtended, kAttrChangeable, kExtPageSasIoUnit);
  uint16_t controlFlags = 0, narrowMaxQueueDepth = 32, additionalControlFlags = 0,
           wideMaxQueueDepth = 128;
  std::optional<uint8_t> numPhys;
  uint8_t sataMaxQDepth = 32, reportDeviceMissingDelay = 0, ioDeviceMissingDelay = 0;
  std::vector<SasIoUnit1Phy> phys;  // default: 8 phys, ports 0 to 7
};

// A 16-byte address field: IPv4 in the first word, IPv6 as words [0..3].
struct IpAddress {
  uint32_t word[4] = {0, 0, 0, 0};
};
IpAddress Ipv4(uint8_t a, uint8_t b, uint8_t c, uint8_t d);  // word[0] = a<<24|b<<16|c<<8|d

struct EthPage0Options {
  PageHeader header = MakeHeader(0x00, 0, kPageExtended, kAttrReadOnly, kExtPageEthernet);
  uint8_t numInterfaces = 1;
  uint32_t status = 0x00000001;  // interface enabled, IPv4 addresses
  uint8_t mediaState = 0x83;     // full duplex, 1 Gb/s
  uint8_t macAddress[6] = {0x55, 0x44, 0x33, 0x22, 0x11, 0x00};  // [5] first when shown
  IpAddress ipAddress = Ipv4(192, 168, 1, 10), subnetMask = Ipv4(255, 255, 255, 0),
            gateway = Ipv4(192, 168, 1, 1), dns1 = Ipv4(192, 168, 1, 2),
            dns2 = Ipv4(192, 168, 1, 3), dhcp = Ipv4(0, 0, 0, 0);
  std::string hostName = "vantix-hba0";
};

struct EthPage1Options {
  PageHeader header =
      MakeHeader(0x00, 1, kPageExtended, kAttrPersistent | kAttrChangeable, kExtPageEthernet);
  uint32_t flags = 0x00000005;  // interface and IPv4 enabled
  uint8_t mediaState = 0x00;    // auto
  uint8_t macAddress[6] = {0x55, 0x44, 0x33, 0x22, 0x11, 0x00};
  IpAddress ipAddress = Ipv4(192, 168, 1, 10), subnetMask = Ipv4(255, 255, 255, 0),
            gateway = Ipv4(192, 168, 1, 1), dns1 = Ipv4(192, 168, 1, 2),
            dns2 = Ipv4(192, 168, 1, 3);
  std::string hostName = "vantix-hba0";
};

Bytes BuildManPage0(const ManPage0Options& options = {});
Bytes BuildManPage1(const ManPage1Options& options = {});
Bytes BuildManPage2(const ManPage2Options& options = {});
Bytes BuildManPage5(const ManPage5Options& options = {});
Bytes BuildIoUnitPage0(const IoUnitPage0Options& options = {});
Bytes BuildIoUnitPage1(const IoUnitPage1Options& options = {});
Bytes BuildIoUnitPage7(const IoUnitPage7Options& options = {});
Bytes BuildBiosPage3(const BiosPage3Options& options = {});
Bytes BuildSasIoUnitPage0(const SasIoUnitPage0Options& options = {});
Bytes BuildSasIoUnitPage1(const SasIoUnitPage1Options& options = {});
Bytes BuildEthPage0(const EthPage0Options& options = {});
Bytes BuildEthPage1(const EthPage1Options& options = {});

// The adapter a set of default pages is for.
struct AdapterIdentity {
  uint16_t deviceId = 0x0072;
  uint8_t revision = 3;
  uint16_t subsystemVendorId = 0x1000;
  uint16_t subsystemId = 0x3020;
  uint8_t numPhys = 8;
  uint8_t linkedPhys = 6;  // the first ones, at 6.0 Gbps; the rest are down
  uint64_t sasAddress = 0x500605B0012345A0;
  uint32_t biosVersion = MakeVersion(7, 21, 0, 0);
  uint32_t nvdataVersion = MakeVersion(0x0B, 0x00, 0x02, 0x00);
};

// Page names as kivsim knows them, in catalogue order.
extern const char* const kPageNames[12];  // man0 man1 man2 man5 iounit0 iounit1 iounit7 bios3
                                          // sasiounit0 sasiounit1 eth0 eth1
// The default page of that name for the adapter; an unknown name gives an empty vector.
Bytes DefaultPage(const std::string& name, const AdapterIdentity& adapter = {});

// ---------------------------------------------------------------------------------------------
// Manufacturing data files and the binary VPD
// ---------------------------------------------------------------------------------------------

struct VpdKeyword {
  std::string keyword;  // two characters, such as PN or SN
  std::string data;     // the data; ignored for the checksum entry RV
};

// A VPD block: identifier string (tag 0x82), one read-only resource (tag 0x90) of the keywords
// followed by RV with the checksum byte, end tag 0x78. Lengths are computed.
struct VpdOptions {
  std::string productName = "SAS2 8-Port HBA";
  std::vector<VpdKeyword> keywords = {{"PN", "H3-25163-02A"}, {"SN", "SV91234567"}, {"EC", "02A"}};
  bool endTag = true;
};
Bytes BuildVpdBlock(const VpdOptions& options = {});
// The same block as a VPD file of key = value lines.
std::string BuildVpdFile(const VpdOptions& options = {});

struct EthFileOptions {
  std::string hostName = "vantix-hba0";
  std::string macAddress = "00:11:22:33:44:55";
  bool ipv6 = false;
  std::string ipAddress = "192.168.1.10", subnetMask = "255.255.255.0", gateway = "192.168.1.1",
              dns1 = "192.168.1.2", dns2 = "192.168.1.3";
  uint32_t flags = 0x00000005;
  uint8_t mediaState = 0x00;
};
std::string BuildEthFile(const EthFileOptions& options = {});

// ---------------------------------------------------------------------------------------------
// `kivsim image firmware|boot -o FILE [OPTION...]` (options in testkit/README.md)
// ---------------------------------------------------------------------------------------------

// argv[0] is the kind ("firmware" or "boot"), the rest are its options. Writes the image to the
// file named by -o; returns 0 on success, 2 on a usage error (message on stderr), 1 on an I/O
// error.
int ImageCommand(int argc, char** argv);

}  // namespace testkit
