// SPDX-License-Identifier: Apache-2.0
// Manufacturing data: the binary VPD block of manufacturing page 1 (identifier string, one
// read-only keyword resource closed by the RV checksum entry, end tag) and the text files the
// factory writes: the VPD file that describes that block and the Ethernet settings file.
#include <cstdio>

#include "testkit.h"

namespace testkit {
namespace {

void Append16(Bytes& b, size_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

void AppendText(Bytes& b, const std::string& s) {
  b.insert(b.end(), s.begin(), s.end());
}

// The value as the file writes it: quoted when it holds a character the tokenizer splits on.
std::string FileValue(const std::string& v) {
  if (v.find_first_of(" \t=;\r\n") != std::string::npos || v.empty()) return "\"" + v + "\"";
  return v;
}

std::string Hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

size_t ResourceLength(const VpdOptions& o) {
  size_t len = 0;
  for (const VpdKeyword& k : o.keywords) len += 2 + 1 + k.data.size();
  return len + 2 + 1 + 1;  // RV with its checksum byte
}

}  // namespace

Bytes BuildVpdBlock(const VpdOptions& o) {
  Bytes b;
  b.push_back(0x82);
  Append16(b, o.productName.size());
  AppendText(b, o.productName);
  b.push_back(0x90);
  Append16(b, ResourceLength(o));
  for (const VpdKeyword& k : o.keywords) {
    AppendText(b, k.keyword.substr(0, 2));
    b.push_back(static_cast<uint8_t>(k.data.size()));
    AppendText(b, k.data);
  }
  AppendText(b, "RV");
  b.push_back(0x01);
  uint8_t sum = 0;
  for (uint8_t v : b) sum = static_cast<uint8_t>(sum + v);
  b.push_back(static_cast<uint8_t>(0x100 - sum));
  if (o.endTag) b.push_back(0x78);
  return b;
}

std::string BuildVpdFile(const VpdOptions& o) {
  std::string f = "; Vital product data of a SAS2 8-port adapter\n";
  f += "LR_ID_STRING_TAG = 0x82\n";
  f += "LR_ID_STRING_LENGTH = " + Hex(static_cast<unsigned>(o.productName.size()), 4) + "\n";
  f += "LR_ID_STRING = " + FileValue(o.productName) + "\n";
  f += "LR_VPD_TAG = 0x90\n";
  f += "LR_VPD_LENGTH = " + Hex(static_cast<unsigned>(ResourceLength(o)), 4) + "\n";
  for (const VpdKeyword& k : o.keywords) {
    f += "VPD_KEYWORD = " + k.keyword.substr(0, 2) + "\n";
    f += "VPD_LENGTH = " + Hex(static_cast<unsigned>(k.data.size()), 2) + "\n";
    f += "VPD_DATA = " + FileValue(k.data) + "\n";
  }
  f += "VPD_KEYWORD = RV\nVPD_LENGTH = 0x01\nVPD_DATA = CHECKSUM\n";
  if (o.endTag) f += "SR_END_TAG\n";
  return f;
}

std::string BuildEthFile(const EthFileOptions& o) {
  std::string f = "; Ethernet management interface settings\n";
  f += "EP_HOST_NAME = " + FileValue(o.hostName) + "\n";
  f += "EP_MAC_ADDRESS = " + o.macAddress + "\n";
  f += std::string("EP_IPV6 = ") + (o.ipv6 ? "1" : "0") + "\n";
  f += "EP_STATIC_IP_ADDRESS = " + o.ipAddress + "\n";
  f += "EP_STATIC_SUBNET_MASK = " + o.subnetMask + "\n";
  f += "EP_STATIC_GATEWAY_ADDRESS = " + o.gateway + "\n";
  f += "EP_STATIC_DNS1_ADDRESS = " + o.dns1 + "\n";
  f += "EP_STATIC_DNS2_ADDRESS = " + o.dns2 + "\n";
  f += "EP_FLAGS = " + Hex(o.flags, 8) + "\n";
  f += "EP_MEDIASTATE_FLAGS = " + Hex(o.mediaState, 2) + "\n";
  return f;
}

}  // namespace testkit
