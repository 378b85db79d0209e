// SPDX-License-Identifier: Apache-2.0
// Configuration messages and pages: page headers, page types and attributes, actions, the
// configuration request and reply, and the layout of every page the tool reads or writes.
// Variable-length pages end in a flexible array; readers bound every index by the page length.
#pragma once

#include "zpi2.h"

// ---- Page headers ----
typedef struct _ZPI2_CONFIG_PAGE_HEADER {
  U8 PageVersion;
  // One byte caps an ordinary page at 255 words, or 1020 bytes. The count takes in this header:
  // the 260-byte manufacturing page 1 is 65 words.
  U8 PageLength;  // in 4-byte words
  U8 PageNumber;
  // Holds two values in one byte, so mask it before comparing. For example 0x29 is type 0x09
  // (manufacturing) with attribute 0x20 (persistent).
  U8 PageType;
} ZPI2_CONFIG_PAGE_HEADER;
// The struct is laid over controller data, so size and offsets are checked at compile time. Added
// padding or a moved field then stops the build instead of shifting every later field.
static_assert(sizeof(ZPI2_CONFIG_PAGE_HEADER) == 4);

// PageNumber and PageType keep the byte positions they have in the ordinary header. Code can
// therefore look at byte 3 first and only then decide which of the two headers it holds.
typedef struct _ZPI2_CONFIG_EXTENDED_PAGE_HEADER {
  U8 PageVersion;
  U8 Reserved1;
  U8 PageNumber;
  U8 PageType;        // ZPI2_CONFIG_PAGETYPE_EXTENDED
  // Sixteen bits, because these pages can outgrow the one-byte length. SAS IO unit page 0 with 64
  // phys takes 16 + 20 * 64 = 1296 bytes, or 324 words, which is more than 255.
  U16 ExtPageLength;  // in 4-byte words
  U8 ExtPageType;
  U8 Reserved2;
} ZPI2_CONFIG_EXTENDED_PAGE_HEADER;
static_assert(sizeof(ZPI2_CONFIG_EXTENDED_PAGE_HEADER) == 8);
static_assert(offsetof(ZPI2_CONFIG_EXTENDED_PAGE_HEADER, ExtPageLength) == 4);
static_assert(offsetof(ZPI2_CONFIG_EXTENDED_PAGE_HEADER, ExtPageType) == 6);

// This mask and the next split PageType into its low and high four bits and together cover the
// whole byte.
#define ZPI2_CONFIG_PAGETYPE_MASK (0x0F)
#define ZPI2_CONFIG_PAGEATTR_MASK (0xF0)
// The value is zero, so a bitwise AND with it can never succeed. Test for it by comparing the byte
// masked with ZPI2_CONFIG_PAGEATTR_MASK to this value.
#define ZPI2_CONFIG_PAGEATTR_READ_ONLY (0x00)
#define ZPI2_CONFIG_PAGEATTR_CHANGEABLE (0x10)
#define ZPI2_CONFIG_PAGEATTR_PERSISTENT (0x20)

// Zero is a real type here, so a header that was only cleared reads as IO unit page 0 and not as
// an empty one.
#define ZPI2_CONFIG_PAGETYPE_IO_UNIT (0x00)
#define ZPI2_CONFIG_PAGETYPE_IOC (0x01)
#define ZPI2_CONFIG_PAGETYPE_BIOS (0x02)
#define ZPI2_CONFIG_PAGETYPE_RAID_VOLUME (0x08)
#define ZPI2_CONFIG_PAGETYPE_MANUFACTURING (0x09)
#define ZPI2_CONFIG_PAGETYPE_RAID_PHYSDISK (0x0A)
// The highest value the four type bits can hold. It only says that the extended header applies;
// the actual type is then in ExtPageType.
#define ZPI2_CONFIG_PAGETYPE_EXTENDED (0x0F)

// Extended types start above the four-bit range of the ordinary ones, so the two sets share no
// value. ZPI2_CONFIG_PAGETYPE_MASK must not be applied to them: 0x10 & 0x0F gives 0, the IO unit
// type.
#define ZPI2_CONFIG_EXTPAGETYPE_SAS_IO_UNIT (0x10)
#define ZPI2_CONFIG_EXTPAGETYPE_SAS_EXPANDER (0x11)
#define ZPI2_CONFIG_EXTPAGETYPE_SAS_DEVICE (0x12)
#define ZPI2_CONFIG_EXTPAGETYPE_SAS_PHY (0x13)
#define ZPI2_CONFIG_EXTPAGETYPE_LOG (0x14)
#define ZPI2_CONFIG_EXTPAGETYPE_ENCLOSURE (0x15)
#define ZPI2_CONFIG_EXTPAGETYPE_RAID_CONFIG (0x16)
#define ZPI2_CONFIG_EXTPAGETYPE_DRIVER_MAPPING (0x17)
#define ZPI2_CONFIG_EXTPAGETYPE_SAS_PORT (0x18)
#define ZPI2_CONFIG_EXTPAGETYPE_ETHERNET (0x19)
#define ZPI2_CONFIG_EXTPAGETYPE_EXT_MANUFACTURING (0x1A)

// ---- Actions (the controller's codes) ----
#define ZPI2_CONFIG_ACTION_PAGE_HEADER (0x00)
// The actions are consecutive codes, not bits to combine: 0x03 is an action of its own and not
// 0x01 together with 0x02.
#define ZPI2_CONFIG_ACTION_PAGE_READ_CURRENT (0x01)
#define ZPI2_CONFIG_ACTION_PAGE_WRITE_CURRENT (0x02)
#define ZPI2_CONFIG_ACTION_PAGE_DEFAULT (0x03)
#define ZPI2_CONFIG_ACTION_PAGE_WRITE_NVRAM (0x04)
#define ZPI2_CONFIG_ACTION_PAGE_READ_DEFAULT (0x05)
#define ZPI2_CONFIG_ACTION_PAGE_READ_NVRAM (0x06)
#define ZPI2_CONFIG_ACTION_PAGE_GET_CHANGEABLE (0x07)

// ---- Request (28 bytes) and reply (24 bytes) ----
#define ZPI2_CONFIG_REQUEST_LENGTH (28)
// The 20 bytes of ZPI2_DEFAULT_REPLY followed by a 4-byte page header.
#define ZPI2_CONFIG_REPLY_LENGTH (24)

// Function, MsgFlags, VP_ID and VF_ID sit at bytes 3, 7, 8 and 9, as the ZPI2_MSG_OFFSET values in
// zpi2.h demand of every request. The struct ends at PageAddress and has no field for page data or
// its buffer.
typedef struct _ZPI2_CONFIG_REQUEST {
  U8 Action;
  U8 SGLFlags;
  U8 ChainOffset;
  U8 Function;
  // The length and type of an extended page travel here because Header below is the 4-byte form,
  // which has no 16-bit length and no extended type.
  U16 ExtPageLength;
  U8 ExtPageType;
  U8 MsgFlags;
  U8 VP_ID;
  U8 VF_ID;
  U16 Reserved1;
  U32 Reserved2;
  U32 Reserved3;
  // Same type and same offset (20) as Header in the reply, so a header that came back can be
  // copied as it is into a following request.
  ZPI2_CONFIG_PAGE_HEADER Header;
  U32 PageAddress;
} ZPI2_CONFIG_REQUEST;
static_assert(sizeof(ZPI2_CONFIG_REQUEST) == ZPI2_CONFIG_REQUEST_LENGTH);
static_assert(offsetof(ZPI2_CONFIG_REQUEST, ExtPageLength) == 4);
static_assert(offsetof(ZPI2_CONFIG_REQUEST, ExtPageType) == 6);
static_assert(offsetof(ZPI2_CONFIG_REQUEST, Header) == 20);
static_assert(offsetof(ZPI2_CONFIG_REQUEST, PageAddress) == 24);

// The first 20 bytes match ZPI2_DEFAULT_REPLY in the fields that matter to common code: MsgLength
// at 2, Function at 3, IOCStatus at 14 and IOCLogInfo at 16. Status handling written for the
// default reply therefore works on this one; moving a field here would break it.
typedef struct _ZPI2_CONFIG_REPLY {
  U8 Action;
  U8 SGLFlags;
  U8 MsgLength;
  U8 Function;
  U16 ExtPageLength;
  U8 ExtPageType;
  U8 MsgFlags;
  U8 VP_ID;
  U8 VF_ID;
  U16 Reserved1;
  U16 Reserved2;
  // Mask with ZPI2_IOCSTATUS_MASK before comparing. 0x8022 is ZPI2_IOCSTATUS_CONFIG_INVALID_PAGE
  // (0x0022) with the log info flag set, and would match no status code unmasked.
  U16 IOCStatus;
  U32 IOCLogInfo;
  ZPI2_CONFIG_PAGE_HEADER Header;
} ZPI2_CONFIG_REPLY;
static_assert(sizeof(ZPI2_CONFIG_REPLY) == ZPI2_CONFIG_REPLY_LENGTH);
static_assert(offsetof(ZPI2_CONFIG_REPLY, IOCStatus) == 14);
static_assert(offsetof(ZPI2_CONFIG_REPLY, Header) == 20);

// ---- Manufacturing page 0 (76 bytes) ----
#define ZPI2_MANUFACTURING0_PAGEVERSION (0x00)
typedef struct _ZPI2_CONFIG_PAGE_MAN_0 {
  ZPI2_CONFIG_PAGE_HEADER Header;
  // This and the other text fields are fixed-size byte arrays. The layout promises no terminating
  // zero, so a reader has to stop at the field size or it runs on into the next field.
  U8 ChipName[16];
  U8 ChipRevision[8];
  U8 BoardName[16];
  U8 BoardAssembly[16];
  U8 BoardTracerNumber[16];
} ZPI2_CONFIG_PAGE_MAN_0;
static_assert(sizeof(ZPI2_CONFIG_PAGE_MAN_0) == 76);
static_assert(offsetof(ZPI2_CONFIG_PAGE_MAN_0, ChipName) == 4);
static_assert(offsetof(ZPI2_CONFIG_PAGE_MAN_0, ChipRevision) == 20);
static_assert(offsetof(ZPI2_CONFIG_PAGE_MAN_0, BoardName) == 28);
static_assert(offsetof(ZPI2_CONFIG_PAGE_MAN_0, BoardAssembly) == 44);
static_assert(offsetof(ZPI2_CONFIG_PAGE_MAN_0, BoardTracerNumber) == 60);

// ---- Manufacturing page 1 (260 bytes) ----
#define ZPI2_MANUFACTURING1_PAGEVERSION (0x00)
#define ZPI2_MAN1_VPD_SIZE (256)
typedef struct _ZPI2_CONFIG_PAGE_MAN_1 {
  ZPI2_CONFIG_PAGE_HEADER Header;
  // Fills the page behind the header: 4 + 256 = 260 bytes. Changing ZPI2_MAN1_VPD_SIZE fails the
  // size check below.
  U8 VPD[ZPI2_MAN1_VPD_SIZE];
} ZPI2_CONFIG_PAGE_MAN_1;
static_assert(sizeof(ZPI2_CONFIG_PAGE_MAN_1) == 260);
static_assert(offsetof(ZPI2_CONFIG_PAGE_MAN_1, VPD) == 4);

// ---- Manufacturing page 2 (variable: hardware setting words up to the page length) ----
#define ZPI2_MANUFACTURING2_PAGEVERSION (0x00)
typedef struct _ZPI2_CHIP_REVISION_ID {
  U16 DeviceID;
  U8 PCIRevisionID;
  U8 Reserved;
} ZPI2_CHIP_REVISION_ID;
static_assert(sizeof(ZPI2_CHIP_REVISION_ID) == 4);

typedef struct _ZPI2_CONFIG_PAGE_MAN_2 {
  ZPI2_CONFIG_PAGE_HEADER Header;
  ZPI2_CHIP_REVISION_ID ChipId;
  // Two words come off for Header and ChipId, so a PageLength of 10 leaves 8 settings. A
  // PageLength below 2 has to be caught before the subtraction, since the result is negative and
  // becomes huge when stored in a U32.
  U32 HwSettings[];  // (PageLength - 2) words
} ZPI2_CONFIG_PAGE_MAN_2;
// A flexible array adds nothing to sizeof, so this is the fixed part only. A buffer for the whole
// page must be sized from the page length.
static_assert(sizeof(ZPI2_CONFIG_PAGE_MAN_2) == 8);
static_assert(offsetof(ZPI2_CONFIG_PAGE_MAN_2, ChipId) == 4);
static_assert(offsetof(ZPI2_CONFIG_PAGE_MAN_2, HwSettings) == 8);

// ---- Manufacturing page 5 (16 + 16 * NumPhys bytes) ----
#define ZPI2_MANUFACTURING5_PAGEVERSION (0x03)
typedef struct _ZPI2_MANUFACTURING5_ENTRY {
  U64 WWID;
  U64 DeviceName;
} ZPI2_MANUFACTURING5_ENTRY;
static_assert(sizeof(ZPI2_MANUFACTURING5_ENTRY) == 16);
static_assert(offsetof(ZPI2_MANUFACTURING5_ENTRY, DeviceName) == 8);

typedef struct _ZPI2_CONFIG_PAGE_MAN_5 {
  ZPI2_CONFIG_PAGE_HEADER Header;
  // A count reported in the page, separate from the length in the header, so both limit the loop.
  // Eight phys need 16 + 16 * 8 = 144 bytes, a PageLength of 36; the largest PageLength, 255, has
  // room for 62 entries.
  U8 NumPhys;
  U8 Reserved1;
  U16 Reserved2;
  U32 Reserved3;
  U32 Reserved4;
  ZPI2_MANUFACTURING5_ENTRY Phy[];  // NumPhys entries
} ZPI2_CONFIG_PAGE_MAN_5;
static_assert(sizeof(ZPI2_CONFIG_PAGE_MAN_5) == 16);
static_assert(offsetof(ZPI2_CONFIG_PAGE_MAN_5, NumPhys) == 4);
static_assert(offsetof(ZPI2_CONFIG_PAGE_MAN_5, Reserved3) == 8);
static_assert(offsetof(ZPI2_CONFIG_PAGE_MAN_5, Phy) == 16);

// ---- IO unit page 0 (20 bytes) ----
#define ZPI2_IOUNITPAGE0_PAGEVERSION (0x02)
typedef struct _ZPI2_CONFIG_PAGE_IO_UNIT_0 {
  ZPI2_CONFIG_PAGE_HEADER Header;
  // An 8-byte value at offset 4. With ordinary 8-byte alignment it would move to offset 8 and the
  // page would grow to 24 bytes, so the checks below hold only while U64 or the struct is packed
  // to 4 bytes or less.
  U64 UniqueValue;
  ZPI2_VERSION_UNION NvdataVersionDefault;
  ZPI2_VERSION_UNION NvdataVersionPersistent;
} ZPI2_CONFIG_PAGE_IO_UNIT_0;
static_assert(sizeof(ZPI2_CONFIG_PAGE_IO_UNIT_0) == 20);
static_assert(offsetof(ZPI2_CONFIG_PAGE_IO_UNIT_0, UniqueValue) == 4);
static_assert(offsetof(ZPI2_CONFIG_PAGE_IO_UNIT_0, NvdataVersionDefault) == 12);
static_assert(offsetof(ZPI2_CONFIG_PAGE_IO_UNIT_0, NvdataVersionPersistent) == 16);

// ---- IO unit page 1 (the library reads its first 8 bytes) ----
#define ZPI2_IOUNITPAGE1_PAGEVERSION (0x04)
#define ZPI2_IOUNITPAGE1_DISABLE_IR (0x00000040)
// sizeof gives the part declared here, not the page's own length; for that, use PageLength in the
// header.
typedef struct _ZPI2_CONFIG_PAGE_IO_UNIT_1 {
  ZPI2_CONFIG_PAGE_HEADER Header;
  U32 Flags;
} ZPI2_CONFIG_PAGE_IO_UNIT_1;
static_assert(sizeof(ZPI2_CONFIG_PAGE_IO_UNIT_1) == 8);
static_assert(offsetof(ZPI2_CONFIG_PAGE_IO_UNIT_1, Flags) == 4);

// ---- IO unit page 7 (the fields the library copies into the adapter information) ----
#define ZPI2_IOUNITPAGE7_PAGEVERSION (0x02)
typedef struct _ZPI2_CONFIG_PAGE_IO_UNIT_7 {
  ZPI2_CONFIG_PAGE_HEADER Header;
  U16 Reserved1;
  U8 PCIeWidth;
  U8 PCIeSpeed;
  U32 ProcessorState;
  U32 Reserved2;
  U16 IOCTemperature;
  U8 IOCTemperatureUnits;
  U8 IOCSpeed;
} ZPI2_CONFIG_PAGE_IO_UNIT_7;
static_assert(sizeof(ZPI2_CONFIG_PAGE_IO_UNIT_7) == 20);
static_assert(offsetof(ZPI2_CONFIG_PAGE_IO_UNIT_7, PCIeWidth) == 6);
static_assert(offsetof(ZPI2_CONFIG_PAGE_IO_UNIT_7, PCIeSpeed) == 7);
static_assert(offsetof(ZPI2_CONFIG_PAGE_IO_UNIT_7, ProcessorState) == 8);
static_assert(offsetof(ZPI2_CONFIG_PAGE_IO_UNIT_7, IOCTemperature) == 16);
static_assert(offsetof(ZPI2_CONFIG_PAGE_IO_UNIT_7, IOCTemperatureUnits) == 18);
static_assert(offsetof(ZPI2_CONFIG_PAGE_IO_UNIT_7, IOCSpeed) == 19);

// ---- BIOS page 3 (32 bytes) ----
#define ZPI2_BIOSPAGE3_PAGEVERSION (0x00)
// Four entries of 4 bytes fill offsets 12 to 27 and put Reserved1 at 28. Another count would fail
// the checks on the page.
#define ZPI2_BIOSPAGE3_NUM_ADAPTERS (4)
typedef struct _ZPI2_BIOS3_ADAPTER_ORDER {
  U8 PciBusNumber;
  U8 PciDeviceAndFunctionNumber;
  U16 AdapterFlags;
} ZPI2_BIOS3_ADAPTER_ORDER;
static_assert(sizeof(ZPI2_BIOS3_ADAPTER_ORDER) == 4);

typedef struct _ZPI2_CONFIG_PAGE_BIOS_3 {
  ZPI2_CONFIG_PAGE_HEADER Header;
  U32 GlobalFlags;
  U32 BiosVersion;
  ZPI2_BIOS3_ADAPTER_ORDER AdapterOrder[ZPI2_BIOSPAGE3_NUM_ADAPTERS];
  U32 Reserved1;
} ZPI2_CONFIG_PAGE_BIOS_3;
static_assert(sizeof(ZPI2_CONFIG_PAGE_BIOS_3) == 32);
static_assert(offsetof(ZPI2_CONFIG_PAGE_BIOS_3, GlobalFlags) == 4);
static_assert(offsetof(ZPI2_CONFIG_PAGE_BIOS_3, BiosVersion) == 8);
static_assert(offsetof(ZPI2_CONFIG_PAGE_BIOS_3, AdapterOrder) == 12);
static_assert(offsetof(ZPI2_CONFIG_PAGE_BIOS_3, Reserved1) == 28);

// ---- SAS IO unit page 0 (extended, 16 + 20 * NumPhys bytes) ----
#define ZPI2_SASIOUNITPAGE0_PAGEVERSION (0x05)
// Entry i starts at 16 + 20 * i in the page, so phy 3 is at byte 76. Page 1 has shorter entries,
// and the two cannot share a stride.
typedef struct _ZPI2_SAS_IO_UNIT0_PHY_DATA {
  U8 Port;
  U8 PortFlags;
  U8 PhyFlags;
  U8 NegotiatedLinkRate;
  U32 ControllerPhyDeviceInfo;
  U16 AttachedDevHandle;
  U16 ControllerDevHandle;
  U32 DiscoveryStatus;
  U32 Reserved;
} ZPI2_SAS_IO_UNIT0_PHY_DATA;
static_assert(sizeof(ZPI2_SAS_IO_UNIT0_PHY_DATA) == 20);
static_assert(offsetof(ZPI2_SAS_IO_UNIT0_PHY_DATA, NegotiatedLinkRate) == 3);
static_assert(offsetof(ZPI2_SAS_IO_UNIT0_PHY_DATA, ControllerPhyDeviceInfo) == 4);
static_assert(offsetof(ZPI2_SAS_IO_UNIT0_PHY_DATA, AttachedDevHandle) == 8);
static_assert(offsetof(ZPI2_SAS_IO_UNIT0_PHY_DATA, ControllerDevHandle) == 10);
static_assert(offsetof(ZPI2_SAS_IO_UNIT0_PHY_DATA, DiscoveryStatus) == 12);
static_assert(offsetof(ZPI2_SAS_IO_UNIT0_PHY_DATA, Reserved) == 16);

typedef struct _ZPI2_CONFIG_PAGE_SASIOUNIT_0 {
  ZPI2_CONFIG_EXTENDED_PAGE_HEADER Header;
  U32 Reserved1;
  U8 NumPhys;
  U8 Reserved2;
  U16 Reserved3;
  ZPI2_SAS_IO_UNIT0_PHY_DATA PhyData[];  // NumPhys entries
} ZPI2_CONFIG_PAGE_SASIOUNIT_0;
static_assert(sizeof(ZPI2_CONFIG_PAGE_SASIOUNIT_0) == 16);
static_assert(offsetof(ZPI2_CONFIG_PAGE_SASIOUNIT_0, Reserved1) == 8);
static_assert(offsetof(ZPI2_CONFIG_PAGE_SASIOUNIT_0, NumPhys) == 12);
static_assert(offsetof(ZPI2_CONFIG_PAGE_SASIOUNIT_0, PhyData) == 16);

// ---- SAS IO unit page 1 (extended, 20 + 12 * NumPhys bytes) ----
#define ZPI2_SASIOUNITPAGE1_PAGEVERSION (0x09)
// Entry i starts at 20 + 12 * i: phy 3 is at byte 56 here but at 76 in page 0. Only the Port,
// PortFlags, PhyFlags and ControllerPhyDeviceInfo fields keep their place within the entry.
typedef struct _ZPI2_SAS_IO_UNIT1_PHY_DATA {
  U8 Port;
  U8 PortFlags;
  U8 PhyFlags;
  U8 MaxMinLinkRate;
  U32 ControllerPhyDeviceInfo;
  U16 MaxTargetPortConnectTime;
  U16 Reserved1;
} ZPI2_SAS_IO_UNIT1_PHY_DATA;
static_assert(sizeof(ZPI2_SAS_IO_UNIT1_PHY_DATA) == 12);
static_assert(offsetof(ZPI2_SAS_IO_UNIT1_PHY_DATA, MaxMinLinkRate) == 3);
static_assert(offsetof(ZPI2_SAS_IO_UNIT1_PHY_DATA, ControllerPhyDeviceInfo) == 4);
static_assert(offsetof(ZPI2_SAS_IO_UNIT1_PHY_DATA, MaxTargetPortConnectTime) == 8);

typedef struct _ZPI2_CONFIG_PAGE_SASIOUNIT_1 {
  ZPI2_CONFIG_EXTENDED_PAGE_HEADER Header;
  U16 ControlFlags;
  U16 SASNarrowMaxQueueDepth;
  U16 AdditionalControlFlags;
  U16 SASWideMaxQueueDepth;
  // At byte 16 here but at byte 12 in page 0, so the count must be read through the struct of the
  // right page. Eight phys make 20 + 12 * 8 = 116 bytes, or 29 words.
  U8 NumPhys;
  U8 SATAMaxQDepth;
  U8 ReportDeviceMissingDelay;
  U8 IODeviceMissingDelay;
  ZPI2_SAS_IO_UNIT1_PHY_DATA PhyData[];  // NumPhys entries
} ZPI2_CONFIG_PAGE_SASIOUNIT_1;
static_assert(sizeof(ZPI2_CONFIG_PAGE_SASIOUNIT_1) == 20);
static_assert(offsetof(ZPI2_CONFIG_PAGE_SASIOUNIT_1, ControlFlags) == 8);
static_assert(offsetof(ZPI2_CONFIG_PAGE_SASIOUNIT_1, SASWideMaxQueueDepth) == 14);
static_assert(offsetof(ZPI2_CONFIG_PAGE_SASIOUNIT_1, NumPhys) == 16);
static_assert(offsetof(ZPI2_CONFIG_PAGE_SASIOUNIT_1, IODeviceMissingDelay) == 19);
static_assert(offsetof(ZPI2_CONFIG_PAGE_SASIOUNIT_1, PhyData) == 20);

// ---- Ethernet pages 0 and 1 (extended, 156 bytes each) ----
// A 16-byte address: IPv4 in the first 4 bytes, or IPv6 as four 32-bit words.
typedef union _ZPI2_ETHERNET_IP_ADDR {
  // The union does not record which form it holds, and an IPv4 address leaves the other 12 bytes
  // without meaning. The reader has to learn the form from the page's flag words.
  U32 IPv4Addr;
  U32 IPv6Addr[4];
} ZPI2_ETHERNET_IP_ADDR;
static_assert(sizeof(ZPI2_ETHERNET_IP_ADDR) == 16);

#define ZPI2_ETHERNET_HOST_NAME_LENGTH (32)
#define ZPI2_ETHERNET_MAC_ADDRESS_LENGTH (6)

#define ZPI2_ETHERNETPAGE0_PAGEVERSION (0x00)
#define ZPI2_ETHPG0_STATUS_ETH_IF_ENABLED (0x00000001)
#define ZPI2_ETHPG0_STATUS_IPV6_ADDRESSES (0x00000002)
// MediaState packs this bit and a three-bit speed code into one byte: 0x85 is full duplex with
// code 5. Bits 3 to 6 belong to neither mask, so mask before comparing.
#define ZPI2_ETHPG0_MS_FULL_DUPLEX (0x80)
#define ZPI2_ETHPG0_MS_CONNECT_SPEED_MASK (0x07)
typedef struct _ZPI2_CONFIG_PAGE_ETHERNET_0 {
  ZPI2_CONFIG_EXTENDED_PAGE_HEADER Header;
  U8 NumInterfaces;
  U8 Reserved0;
  U16 Reserved1;
  U32 Status;
  U8 MediaState;
  U8 Reserved2;
  U16 Reserved3;
  // Six bytes plus the two reserved ones after them make eight, which keeps IpAddress at offset
  // 28, on a 4-byte boundary.
  U8 MacAddress[ZPI2_ETHERNET_MAC_ADDRESS_LENGTH];
  U8 Reserved4;
  U8 Reserved5;
  // Six addresses of 16 bytes run from 28 to 123, so HostName starts at 124 and the page ends at
  // 156.
  ZPI2_ETHERNET_IP_ADDR IpAddress;
  ZPI2_ETHERNET_IP_ADDR SubnetMask;
  ZPI2_ETHERNET_IP_ADDR GatewayIpAddress;
  ZPI2_ETHERNET_IP_ADDR DNS1IpAddress;
  ZPI2_ETHERNET_IP_ADDR DNS2IpAddress;
  ZPI2_ETHERNET_IP_ADDR DhcpIpAddress;
  U8 HostName[ZPI2_ETHERNET_HOST_NAME_LENGTH];
} ZPI2_CONFIG_PAGE_ETHERNET_0;
static_assert(sizeof(ZPI2_CONFIG_PAGE_ETHERNET_0) == 156);
static_assert(offsetof(ZPI2_CONFIG_PAGE_ETHERNET_0, NumInterfaces) == 8);
static_assert(offsetof(ZPI2_CONFIG_PAGE_ETHERNET_0, Status) == 12);
static_assert(offsetof(ZPI2_CONFIG_PAGE_ETHERNET_0, MediaState) == 16);
static_assert(offsetof(ZPI2_CONFIG_PAGE_ETHERNET_0, MacAddress) == 20);
static_assert(offsetof(ZPI2_CONFIG_PAGE_ETHERNET_0, IpAddress) == 28);
static_assert(offsetof(ZPI2_CONFIG_PAGE_ETHERNET_0, SubnetMask) == 44);
static_assert(offsetof(ZPI2_CONFIG_PAGE_ETHERNET_0, GatewayIpAddress) == 60);
static_assert(offsetof(ZPI2_CONFIG_PAGE_ETHERNET_0, DNS1IpAddress) == 76);
static_assert(offsetof(ZPI2_CONFIG_PAGE_ETHERNET_0, DNS2IpAddress) == 92);
static_assert(offsetof(ZPI2_CONFIG_PAGE_ETHERNET_0, DhcpIpAddress) == 108);
static_assert(offsetof(ZPI2_CONFIG_PAGE_ETHERNET_0, HostName) == 124);

#define ZPI2_ETHERNETPAGE1_PAGEVERSION (0x00)
// Each flag is a bit of its own and they are combined with OR: interface, IPv4 and DHCP client
// together are 0x01 | 0x04 | 0x10 = 0x15. To change one, keep the other bits of the word.
#define ZPI2_ETHPG1_FLAG_ENABLE_ETH_IF (0x00000001)
#define ZPI2_ETHPG1_FLAG_USE_IPV6_ADDRESSES (0x00000002)
#define ZPI2_ETHPG1_FLAG_ENABLE_IPV4 (0x00000004)
#define ZPI2_ETHPG1_FLAG_ENABLE_IPV6 (0x00000008)
#define ZPI2_ETHPG1_FLAG_ENABLE_DHCP_CLIENT (0x00000010)
#define ZPI2_ETHPG1_FLAG_ENABLE_SSH2 (0x00000020)
#define ZPI2_ETHPG1_FLAG_ENABLE_TELNET (0x00000040)
#define ZPI2_ETHPG1_FLAG_ENABLE_FW_DOWNLOAD (0x00000080)
#define ZPI2_ETHPG1_FLAG_SET_DEFAULT_IF (0x00000100)
#define ZPI2_ETHPG1_MS_FULL_DUPLEX (0x80)
#define ZPI2_ETHPG1_MS_DATA_RATE_MASK (0x07)
typedef struct _ZPI2_CONFIG_PAGE_ETHERNET_1 {
  ZPI2_CONFIG_EXTENDED_PAGE_HEADER Header;
  // Takes the four bytes that hold NumInterfaces and its reserved neighbours in page 0, so Flags
  // lands at 12, where page 0 has Status.
  U32 Reserved0;
  U32 Flags;
  U8 MediaState;
  U8 Reserved1;
  U16 Reserved2;
  U8 MacAddress[ZPI2_ETHERNET_MAC_ADDRESS_LENGTH];
  U8 Reserved3;
  U8 Reserved4;
  ZPI2_ETHERNET_IP_ADDR StaticIpAddress;
  ZPI2_ETHERNET_IP_ADDR StaticSubnetMask;
  ZPI2_ETHERNET_IP_ADDR StaticGatewayIpAddress;
  ZPI2_ETHERNET_IP_ADDR StaticDNS1IpAddress;
  ZPI2_ETHERNET_IP_ADDR StaticDNS2IpAddress;
  // These four words fill the 16 bytes that DhcpIpAddress occupies in page 0. They keep HostName
  // at 124 in both pages and must stay even though they carry no setting.
  U32 Reserved5;
  U32 Reserved6;
  U32 Reserved7;
  U32 Reserved8;
  U8 HostName[ZPI2_ETHERNET_HOST_NAME_LENGTH];
} ZPI2_CONFIG_PAGE_ETHERNET_1;
static_assert(sizeof(ZPI2_CONFIG_PAGE_ETHERNET_1) == 156);
static_assert(offsetof(ZPI2_CONFIG_PAGE_ETHERNET_1, Flags) == 12);
static_assert(offsetof(ZPI2_CONFIG_PAGE_ETHERNET_1, MediaState) == 16);
static_assert(offsetof(ZPI2_CONFIG_PAGE_ETHERNET_1, MacAddress) == 20);
static_assert(offsetof(ZPI2_CONFIG_PAGE_ETHERNET_1, StaticIpAddress) == 28);
static_assert(offsetof(ZPI2_CONFIG_PAGE_ETHERNET_1, StaticDNS2IpAddress) == 92);
static_assert(offsetof(ZPI2_CONFIG_PAGE_ETHERNET_1, Reserved5) == 108);
static_assert(offsetof(ZPI2_CONFIG_PAGE_ETHERNET_1, Reserved8) == 120);
static_assert(offsetof(ZPI2_CONFIG_PAGE_ETHERNET_1, HostName) == 124);
