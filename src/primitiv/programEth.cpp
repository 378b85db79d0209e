// SPDX-License-Identifier: Apache-2.0
// Ethernet settings file and Ethernet pages: "-eth" reads key = value settings with the VPD file's
// tokenizer into Ethernet page 1, writes the page to NVRAM and resets the adapter so that it takes
// them; "-showeth" shows what the interface uses now (Ethernet page 0).
#include <cstring>

#include "lebytes.h"
#include "operations.h"
#include "palcfg.h"
#include "palmemio.h"
#include "palprint.h"
#include "palreport.h"
#include "palzpi.h"
#include "parsvpd.h"
#include "programEth_testing.h"

CHAR ethString[MAX_ETH_STR_LEN];

namespace {

// Keys of the settings file.
const CHAR EP_HOST_NAME[] = "EP_HOST_NAME";
const CHAR EP_MAC_ADDR[] = "EP_MAC_ADDRESS";
const CHAR EP_IP_ADDR[] = "EP_STATIC_IP_ADDRESS";
const CHAR EP_SUBNET_MASK[] = "EP_STATIC_SUBNET_MASK";
const CHAR EP_GATEWAY_ADDR[] = "EP_STATIC_GATEWAY_ADDRESS";
const CHAR EP_DNS1[] = "EP_STATIC_DNS1_ADDRESS";
const CHAR EP_DNS2[] = "EP_STATIC_DNS2_ADDRESS";
const CHAR EP_IPV6[] = "EP_IPV6";
const CHAR EP_FLAGS[] = "EP_FLAGS";
const CHAR EP_MEDIASTATE[] = "EP_MEDIASTATE_FLAGS";

// ---- Addresses ----

// The written forms of an address: how many parts, their separator, their base and their range.
typedef struct {
  const CHAR* name;
  CHAR separator;
  U32 parts;
  BOOLEAN hex;
  U32 maxPart;
  const CHAR* expected;
} ADDRESS_FORM;

const U32 kMaxAddressParts = 8;
const ADDRESS_FORM kMacForm = {"MAC", ':',  6,
                               TRUE,  0xFF, "six hexadecimal groups 00-ff separated by colons"};
const ADDRESS_FORM kIpv4Form = {"IPv4", '.',  4,
                                FALSE,  0xFF, "four decimal parts 0-255 separated by dots"};
const ADDRESS_FORM kIpv6Form = {
    "IPv6", ':', 8, TRUE, 0xFFFF, "eight hexadecimal groups 0-ffff separated by colons"};

BOOLEAN RefuseAddress(const ADDRESS_FORM& form) {
  ShowText(OUTPUT_SILENT, "\t\tERROR: Invalid %s address %s: expected %s.\n", form.name, ethString,
           form.expected);
  return FALSE;
}

// A decimal part: digits only (a value above 0xFFFF reads as 0x10000, out of every range).
BOOLEAN ConvertDecimalPart(const CHAR* text, U32* value) {
  U32 number = 0;
  for (const CHAR* p = text; *p != '\0'; p++) {
    if (*p < '0' || *p > '9') {
      ShowText(OUTPUT_SILENT, "\tERROR: String %s is not a valid number\n", text);
      return FALSE;
    }
    number = number * 10 + static_cast<U32>(*p - '0');
    if (number > 0xFFFF) number = 0x10000;
  }
  *value = number;
  return TRUE;
}

// ethString cut into the parts of the form (the last one ends at a blank) and converted. FALSE
// when a part is missing or empty, does not convert or is out of range; the refusal is printed.
BOOLEAN ReadAddressParts(const ADDRESS_FORM& form, U32* values) {
  CHAR text[MAX_ETH_STR_LEN];
  MemCopy(ethString, text, sizeof(text));
  text[sizeof(text) - 1] = '\0';
  CHAR* part[kMaxAddressParts] = {};
  CHAR* p = text;
  for (U32 i = 0; i < form.parts; i++) {
    const BOOLEAN last = i + 1 == form.parts ? TRUE : FALSE;
    CHAR* end = last ? p + std::strcspn(p, " ") : std::strchr(p, form.separator);
    if (end == nullptr) return RefuseAddress(form);
    *end = '\0';
    if (*p == '\0') return RefuseAddress(form);
    part[i] = p;
    p = end + 1;
  }
  for (U32 i = 0; i < form.parts; i++) {
    const BOOLEAN converted =
        form.hex ? ConvertHexWord(part[i], &values[i]) : ConvertDecimalPart(part[i], &values[i]);
    if (!converted) return FALSE;
    if (values[i] > form.maxPart) return RefuseAddress(form);
  }
  return TRUE;
}

// The C library's reading of a base-10 value: leading blanks, an optional sign, decimal digits; 0
// when no digit follows. Wraps modulo 2^32 instead of overflowing.
U32 DecimalValue(const CHAR* text) {
  const CHAR* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) p++;
  const BOOLEAN negative = *p == '-' ? TRUE : FALSE;
  if (*p == '-' || *p == '+') p++;
  U32 value = 0;
  for (; *p >= '0' && *p <= '9'; p++) value = value * 10u + static_cast<U32>(*p - '0');
  return negative ? 0u - value : value;
}

// ---- Keys ----

// A settings parse: the page's fields, the IPv6 switch for the address keys that follow it, and
// whether every value was good.
typedef struct {
  ZPI2_CONFIG_PAGE_ETHERNET_1* page;
  BOOLEAN ipV6;
  BOOLEAN good;
} ETH_PARSE;

struct ETH_KEY;
typedef VOID (*ETH_KEY_HANDLER)(ETH_PARSE* parse, const ETH_KEY& row);

// One key: what its value does, the page field of an address key, and the line printed when the
// key has no value (null: the parse just ends there).
struct ETH_KEY {
  const CHAR* key;
  ETH_KEY_HANDLER handler;
  ZPI2_ETHERNET_IP_ADDR ZPI2_CONFIG_PAGE_ETHERNET_1::*address;
  const CHAR* missingValue;
};

VOID SetHostName(ETH_PARSE* parse, const ETH_KEY&) {
  // The name's characters, then zero bytes to the end of the field; a longer name keeps its first
  // 32 characters and no terminator.
  U8* name = parse->page->HostName;
  MemSet(name, 0, ZPI2_ETHERNET_HOST_NAME_LENGTH);
  for (U32 i = 0; i < ZPI2_ETHERNET_HOST_NAME_LENGTH && ethString[i] != '\0'; i++) {
    name[i] = static_cast<U8>(ethString[i]);
  }
}

VOID SetMacAddress(ETH_PARSE* parse, const ETH_KEY&) {
  if (!ParseMacAddress(parse->page->MacAddress)) parse->good = FALSE;
}

VOID SetIpAddress(ETH_PARSE* parse, const ETH_KEY& row) {
  if (!ParseIpAddress(&(parse->page->*row.address), parse->ipV6)) parse->good = FALSE;
}

VOID SetIpv6Switch(ETH_PARSE* parse, const ETH_KEY&) {
  parse->ipV6 = static_cast<U8>(DecimalValue(ethString)) == 1 ? TRUE : FALSE;
}

VOID SetFlags(ETH_PARSE* parse, const ETH_KEY&) {
  U32 value = 0;
  if (ConvertHexWord(ethString, &value)) {
    parse->page->Flags = value;
  } else {
    parse->good = FALSE;
  }
}

VOID SetMediaState(ETH_PARSE* parse, const ETH_KEY&) {
  U32 value = 0;
  if (ConvertHexWord(ethString, &value)) {
    parse->page->MediaState = static_cast<U8>(value);
  } else {
    parse->good = FALSE;
  }
}

const ETH_KEY kEthKeys[] = {
    {EP_HOST_NAME, SetHostName, nullptr, nullptr},
    {EP_MAC_ADDR, SetMacAddress, nullptr, nullptr},
    {EP_IP_ADDR, SetIpAddress, &ZPI2_CONFIG_PAGE_ETHERNET_1::StaticIpAddress, nullptr},
    {EP_SUBNET_MASK, SetIpAddress, &ZPI2_CONFIG_PAGE_ETHERNET_1::StaticSubnetMask, nullptr},
    {EP_GATEWAY_ADDR, SetIpAddress, &ZPI2_CONFIG_PAGE_ETHERNET_1::StaticGatewayIpAddress, nullptr},
    {EP_DNS1, SetIpAddress, &ZPI2_CONFIG_PAGE_ETHERNET_1::StaticDNS1IpAddress, nullptr},
    {EP_DNS2, SetIpAddress, &ZPI2_CONFIG_PAGE_ETHERNET_1::StaticDNS2IpAddress, nullptr},
    {EP_IPV6, SetIpv6Switch, nullptr, nullptr},
    {EP_FLAGS, SetFlags, nullptr, "\t\tERROR: Unable to get flags value.\n"},
    {EP_MEDIASTATE, SetMediaState, nullptr, "\t\tERROR: Unable to get media state flag value.\n"},
};

const ETH_KEY* FindEthKey(const CHAR* token) {
  for (const ETH_KEY& row : kEthKeys) {
    if (StrCompare(token, row.key)) return &row;
  }
  return nullptr;
}

// ---- Pages ----

// Header read for the size, a buffer of that size, the current values. The page must hold the
// layout the tool reads, and its own header must give the size read: a write sends the number of
// bytes that header gives from this buffer.
BOOLEAN ReadEthernetPage(U8 pageNumber, U32 layoutSize, U32 pciHandle, U8** page, U16* status,
                         U32* logInfo) {
  *page = nullptr;
  U8 version = 0;
  U16 size = 0;
  if (!ConfigReadHeader(pciHandle, ZPI2_CONFIG_PAGETYPE_EXTENDED, pageNumber, &version,
                        ZPI2_CONFIG_EXTPAGETYPE_ETHERNET, 0, &size, status, logInfo) ||
      size == 0) {
    return FALSE;
  }
  *page = static_cast<U8*>(MemAlloc(size));
  if (*page == nullptr) {
    ShowText(OUTPUT_SILENT, "\t\tERROR: Unable to allocate memory to page structure.\n");
    return FALSE;
  }
  if (!ConfigReadPage(pciHandle, ZPI2_CONFIG_PAGETYPE_EXTENDED, pageNumber, version,
                      ZPI2_CONFIG_EXTPAGETYPE_ETHERNET, size, ZPI2_CONFIG_ACTION_PAGE_READ_CURRENT,
                      *page, 0, status, logInfo)) {
    return FALSE;
  }
  U16 ownLength = 0;
  if (!LeRead16(*page, size, 4, &ownLength)) return FALSE;
  return size >= layoutSize && static_cast<U32>(ownLength) * 4 == size ? TRUE : FALSE;
}

// ---- Display of page 0: its addresses and media state ----

// The six addresses of page 0 in the order they are shown, with their labels; the DHCP address,
// the last, pads its IPv6 groups with blanks.
const struct {
  const CHAR* label;
  const CHAR* key;  // its field in the "-json" report
  ZPI2_ETHERNET_IP_ADDR ZPI2_CONFIG_PAGE_ETHERNET_0::*address;
  BOOLEAN blankPadded;
} kPage0Addresses[] = {
    {"\tIP Address                         : ", "ip_address",
     &ZPI2_CONFIG_PAGE_ETHERNET_0::IpAddress, FALSE},
    {"\tSubnet Mask                        : ", "subnet_mask",
     &ZPI2_CONFIG_PAGE_ETHERNET_0::SubnetMask, FALSE},
    {"\tGateway IP Address                 : ", "gateway_address",
     &ZPI2_CONFIG_PAGE_ETHERNET_0::GatewayIpAddress, FALSE},
    {"\tDNS1 Address                       : ", "dns1_address",
     &ZPI2_CONFIG_PAGE_ETHERNET_0::DNS1IpAddress, FALSE},
    {"\tDNS2 Address                       : ", "dns2_address",
     &ZPI2_CONFIG_PAGE_ETHERNET_0::DNS2IpAddress, FALSE},
    {"\tDHCP Address                       : ", "dhcp_address",
     &ZPI2_CONFIG_PAGE_ETHERNET_0::DhcpIpAddress, TRUE},
};

// An address of page 0 as its usual text, for the report: dotted IPv4 from the first word, IPv6 in
// the RFC 5952 form (lower case, no leading zeros, the longest run of two or more zero groups as
// "::", the first of equal runs).
VOID AddressText(const ZPI2_ETHERNET_IP_ADDR& address, BOOLEAN ipV6, CHAR* out, U32 size) {
  U32 w[4];
  std::memcpy(w, &address, sizeof(w));
  if (!ipV6) {
    PalPrintToBuffer(out, size, "%u.%u.%u.%u", w[0] >> 24, (w[0] >> 16) & 0xFF, (w[0] >> 8) & 0xFF,
                     w[0] & 0xFF);
    return;
  }
  U32 g[8];
  for (U32 i = 0; i < 4; i++) {  // the word of the first two groups is the last of the four
    g[2 * i] = w[3 - i] >> 16;
    g[2 * i + 1] = w[3 - i] & 0xFFFF;
  }
  U32 bestAt = 8, bestLength = 1;
  for (U32 i = 0; i < 8;) {
    U32 j = i;
    while (j < 8 && g[j] == 0) j++;
    if (j - i > bestLength) bestAt = i, bestLength = j - i;
    i = j > i ? j : i + 1;
  }
  U32 n = 0;
  out[0] = '\0';
  for (U32 i = 0; i < 8 && n < size; i++) {
    if (i == bestAt) {
      PalPrintToBuffer(out + n, size - n, "::");
      n += 2;
      i += bestLength - 1;
      continue;
    }
    const BOOLEAN afterGap = i > 0 && i == bestAt + bestLength;
    PalPrintToBuffer(out + n, size - n, i == 0 || afterGap ? "%x" : ":%x", g[i]);
    while (n < size && out[n] != '\0') n++;
  }
}

VOID ShowIpv6Address(const CHAR* label, const ZPI2_ETHERNET_IP_ADDR& address, BOOLEAN blankPadded) {
  U32 w[4];
  std::memcpy(w, &address, sizeof(w));
  if (blankPadded) {
    ShowText(OUTPUT_SILENT, "%s%4x:%4x:%4x:%4x:%4x:%4x:%4x:%4x\n", label, w[3] >> 16, w[3] & 0xFFFF,
             w[2] >> 16, w[2] & 0xFFFF, w[1] >> 16, w[1] & 0xFFFF, w[0] >> 16, w[0] & 0xFFFF);
  } else {
    ShowText(OUTPUT_SILENT, "%s%04x:%04x:%04x:%04x:%04x:%04x:%04x:%04x\n", label, w[3] >> 16,
             w[3] & 0xFFFF, w[2] >> 16, w[2] & 0xFFFF, w[1] >> 16, w[1] & 0xFFFF, w[0] >> 16,
             w[0] & 0xFFFF);
  }
}

VOID ShowIpv4Address(const CHAR* label, const ZPI2_ETHERNET_IP_ADDR& address) {
  U32 a = 0;
  std::memcpy(&a, &address, sizeof(a));
  ShowText(OUTPUT_SILENT, "%s%d.%d.%d.%d\n", label, static_cast<int>(a >> 24),
           static_cast<int>((a >> 16) & 0xFF), static_cast<int>((a >> 8) & 0xFF),
           static_cast<int>(a & 0xFF));
}

const CHAR* ConnectSpeed(U8 mediaState) {
  switch (mediaState & ZPI2_ETHPG0_MS_CONNECT_SPEED_MASK) {
    case 1:
      return "Connected at 10 Mb/s";
    case 2:
      return "Connected at 100 Mb/s";
    case 3:
      return "Connected at 1 Gb/s";
    default:
      return "Not Connected";
  }
}

// The report's fields of page 0 that a disabled interface does not show stay null.
VOID ReportEthAbsent(VOID) {
  for (const CHAR* key : {"duplex", "connection", "mac_address", "ipv6"})
    ReportDataText(key, nullptr);
  for (const auto& row : kPage0Addresses) ReportDataText(row.key, nullptr);
}

}  // namespace

// ---- Display of page 0 ----

VOID ShowEthPage0(const ZPI2_CONFIG_PAGE_ETHERNET_0& eth) {
  CHAR hostName[ZPI2_ETHERNET_HOST_NAME_LENGTH + 1];
  MemCopy(eth.HostName, hostName, ZPI2_ETHERNET_HOST_NAME_LENGTH);
  hostName[ZPI2_ETHERNET_HOST_NAME_LENGTH] = '\0';
  ShowText(OUTPUT_SILENT, "\tHostName                           : %s\n", hostName);
  ReportDataText("host_name", hostName);
  ShowText(OUTPUT_SILENT, "\tNumber of Ethernet interfaces      : 0x%x\n",
           static_cast<unsigned>(eth.NumInterfaces));
  ReportDataNumber("interfaces", eth.NumInterfaces);
  ShowText(OUTPUT_SILENT, "\tEthernet Status                    : ");
  const BOOLEAN enabled = (eth.Status & ZPI2_ETHPG0_STATUS_ETH_IF_ENABLED) != 0 ? TRUE : FALSE;
  ReportDataBool("enabled", enabled);
  if (!enabled) {
    ReportEthAbsent();
    ShowText(OUTPUT_SILENT, "Disabled\n");
    ShowText(OUTPUT_SILENT, "\n");
    return;
  }
  ShowText(OUTPUT_SILENT, "Enabled\n");
  ShowText(OUTPUT_SILENT, "\tMedia State                        : ");
  const BOOLEAN full = (eth.MediaState & ZPI2_ETHPG0_MS_FULL_DUPLEX) != 0 ? TRUE : FALSE;
  ShowText(OUTPUT_SILENT, "%s", full ? "Full Duplex, " : "Half Duplex, ");
  ReportDataText("duplex", full ? "full" : "half");
  ShowText(OUTPUT_SILENT, "%s\n", ConnectSpeed(eth.MediaState));
  ReportDataText("connection", ConnectSpeed(eth.MediaState));
  const U8* mac = eth.MacAddress;
  CHAR macText[24];
  PalPrintToBuffer(macText, sizeof(macText), "%02x:%02x:%02x:%02x:%02x:%02x", mac[5], mac[4],
                   mac[3], mac[2], mac[1], mac[0]);
  ShowText(OUTPUT_SILENT, "\tMAC Address                        : %s\n", macText);
  ReportDataText("mac_address", macText);
  const BOOLEAN ipV6 = (eth.Status & ZPI2_ETHPG0_STATUS_IPV6_ADDRESSES) != 0 ? TRUE : FALSE;
  ReportDataBool("ipv6", ipV6);
  for (const auto& row : kPage0Addresses) {
    CHAR text[48];
    AddressText(eth.*row.address, ipV6, text, sizeof(text));
    ReportDataText(row.key, text);
    if (ipV6) {
      ShowIpv6Address(row.label, eth.*row.address, row.blankPadded);
    } else {
      ShowIpv4Address(row.label, eth.*row.address);
    }
  }
  ShowText(OUTPUT_SILENT, "\n");
}

// ---- Tokens and addresses ----

BOOLEAN GetETHString(VOID) {
  if (!GetVPDString()) return FALSE;
  MemCopy(vpdString, ethString, MAX_ETH_STR_LEN);
  return TRUE;
}

BOOLEAN ParseMacAddress(U8* macAddress) {
  U32 groups[kMaxAddressParts] = {};
  if (macAddress == nullptr || !ReadAddressParts(kMacForm, groups)) return FALSE;
  // The text gives the last byte of the field first.
  for (U32 i = 0; i < ZPI2_ETHERNET_MAC_ADDRESS_LENGTH; i++) {
    macAddress[ZPI2_ETHERNET_MAC_ADDRESS_LENGTH - 1 - i] = static_cast<U8>(groups[i]);
  }
  return TRUE;
}

BOOLEAN ParseIpAddress(ZPI2_ETHERNET_IP_ADDR* address, U8 ipV6) {
  if (address == nullptr) return FALSE;
  U32 words[4];
  std::memcpy(words, address, sizeof(words));
  U32 parts[kMaxAddressParts] = {};
  if (ipV6 == 1) {
    if (!ReadAddressParts(kIpv6Form, parts)) return FALSE;
    // The word of the first two groups is the last of the four.
    for (U32 i = 0; i < 4; i++) words[3 - i] = parts[2 * i] << 16 | parts[2 * i + 1];
  } else {
    if (!ReadAddressParts(kIpv4Form, parts)) return FALSE;
    words[0] =
        parts[0] << 24 | parts[1] << 16 | parts[2] << 8 | parts[3];  // the other 12 bytes stay
  }
  std::memcpy(address, words, sizeof(words));
  return TRUE;
}

// ---- Parse, write and reset ----

BOOLEAN ParseEthSettings(U8* data, U32 dataSize, ZPI2_CONFIG_PAGE_ETHERNET_1* page) {
  ETH_PARSE parse = {page, FALSE, TRUE};
  StartVpdText(data, dataSize);
  // Each key takes one value; a key without value ends the parse. A key the parse does not know
  // refuses the file: a misspelt key would otherwise leave its setting, and every one after it,
  // unprogrammed while the run reports success.
  while (GetETHString()) {
    const ETH_KEY* row = FindEthKey(ethString);
    if (row == nullptr) {
      ShowText(OUTPUT_SILENT, "\t\tERROR: Unknown key \"%s\" on line %u of the Ethernet file.\n",
               ethString, static_cast<unsigned>(VpdTokenLine()));
      return FALSE;
    }
    if (!GetETHString()) {
      if (row->missingValue != nullptr && !VpdTextRefused()) {
        ShowText(OUTPUT_SILENT, "%s", row->missingValue);
        parse.good = FALSE;
      }
      break;
    }
    row->handler(&parse, *row);
  }
  return parse.good && !VpdTextRefused() ? TRUE : FALSE;
}

BOOLEAN parseAndProgramEth(U32 pciHandle, U8* data, U32 dataSize, U16* status, U32* logInfo) {
  U8* page = nullptr;
  if (!ReadEthernetPage1(pciHandle, &page, status, logInfo)) {
    ShowText(OUTPUT_SILENT, "\t\tERROR: Unable to read page 1.\n");
    MemFree(page);
    return FALSE;
  }
  ZPI2_CONFIG_PAGE_ETHERNET_1 settings;
  std::memcpy(&settings, page, sizeof(settings));
  if (!ParseEthSettings(data, dataSize, &settings)) {
    MemFree(page);
    return FALSE;
  }
  // The page goes back with its type alone: the attribute bits are the controller's to give.
  settings.Header.PageType &= static_cast<U8>(~ZPI2_CONFIG_PAGEATTR_MASK);
  std::memcpy(page, &settings, sizeof(settings));
  BOOLEAN result = WriteEthernetPage1(pciHandle, page, status, logInfo);
  if (!result) ShowText(OUTPUT_SILENT, "\tERROR: Failed to write the ethernet page 1.\n");
  // The adapter takes its NVRAM settings only when it restarts: this reset happens even with
  // "-noreset", and after a failed write too.
  ShowText(OUTPUT_SILENT, "\tResetting Adapter...\n\n");
  if (SendDiagReset(pciHandle, TRUE)) {
    ShowText(OUTPUT_SILENT, "\tAdapter Successfully Reset\n\n");
  } else {
    ShowText(OUTPUT_SILENT, "\tERROR: Adapter Reset Failed\n\n");
    result = FALSE;
  }
  MemFree(page);
  return result;
}

// ---- Pages ----

BOOLEAN ReadEthernetPage0(U32 pciHandle, U8** page, U16* status, U32* logInfo) {
  return ReadEthernetPage(0, sizeof(ZPI2_CONFIG_PAGE_ETHERNET_0), pciHandle, page, status, logInfo);
}

BOOLEAN ReadEthernetPage1(U32 pciHandle, U8** page, U16* status, U32* logInfo) {
  return ReadEthernetPage(1, sizeof(ZPI2_CONFIG_PAGE_ETHERNET_1), pciHandle, page, status, logInfo);
}

BOOLEAN WriteEthernetPage1(U32 pciHandle, U8* page, U16* status, U32* logInfo) {
  return ConfigWritePage(pciHandle, ZPI2_CONFIG_ACTION_PAGE_WRITE_NVRAM, 0, page, status, logInfo);
}

// ---- Operations ----

BOOLEAN ProgramETHPage(U32 pciChip, U16* status, U32* logInfo) {
  *status = 0;
  *logInfo = 0;
  ShowText(OUTPUT_SILENT, "\tExecuting Operation: Program Ethernet Interface\n\n");
  U8* text = nullptr;
  U32 textSize = 0;
  if (!ReadDataFile(&text, &textSize)) return FALSE;  // nothing programmed: the command fails
  const BOOLEAN programmed = parseAndProgramEth(pciChip, text, textSize, status, logInfo);
  MemFree(text);
  if (!programmed) ShowText(OUTPUT_SILENT, "\t\tERROR: Unable to program the ethernet page.\n");
  return programmed;
}

BOOLEAN ShowEth(U32 pciChip, U16* status, U32* logInfo) {
  U8* page = nullptr;
  const BOOLEAN read = ReadEthernetPage0(pciChip, &page, status, logInfo);
  ZPI2_CONFIG_PAGE_ETHERNET_0 eth;
  if (read) std::memcpy(&eth, page, sizeof(eth));
  MemFree(page);
  if (!read) return FALSE;  // nothing shown, and the command fails
  ShowEthPage0(eth);
  return TRUE;
}
