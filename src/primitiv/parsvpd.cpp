// SPDX-License-Identifier: Apache-2.0
// VPD file and VPD programming: the key = value tokenizer (also read by the Ethernet settings
// file), the parse of a VPD file into the binary VPD block, "-vpd" that stores the block in the
// NVRAM copy of manufacturing page 1, and "-showvpd" that shows the block stored there.
#include "parsvpd.h"
#include "parsvpd_testing.h"

#include "cmdparams.h"
#include "lebytes.h"
#include "operations.h"
#include "palcfg.h"
#include "palmemio.h"
#include "palprint.h"
#include "palreport.h"
#include "strops.h"

static_assert(MAX_VPD_LENGTH == ZPI2_MAN1_VPD_SIZE, "the binary VPD fills the page's VPD field");

CHAR* vpdData = nullptr;
CHAR vpdString[MAX_VPD_STR_LEN];
U8 rawData[MAX_VPD_LENGTH];
U32 vpdOffset = 0;
U32 dataFieldLen = 0;

namespace {

// Keys of the VPD file and the two words a VPD_DATA value may be.
const CHAR LR_ID_STR_TAG[] = "LR_ID_STRING_TAG";
const CHAR LR_ID_STR_LEN[] = "LR_ID_STRING_LENGTH";
const CHAR LR_ID_STRING[] = "LR_ID_STRING";
const CHAR LR_VPD_TAG[] = "LR_VPD_TAG";
const CHAR LR_VPD_LEN[] = "LR_VPD_LENGTH";
const CHAR VPD_KEYWORD[] = "VPD_KEYWORD";
const CHAR VPD_LENGTH[] = "VPD_LENGTH";
const CHAR VPD_DATA[] = "VPD_DATA";
const CHAR SR_END_TAG[] = "SR_END_TAG";
const CHAR VPD_RESERVED[] = "RESERVED";
const CHAR VPD_CHECKSUM[] = "CHECKSUM";

const U8 kIdStringTag = 0x82;
const U8 kEndTag = 0x78;
const U8 kLastSmallTag = 0x80;  // bytes above it open a large resource
const U8 kReadOnlyTag = 0x90;
const U8 kReadWriteTag = 0x91;
const U32 kMaxKeywordData = 0xFF;  // a keyword's data length is one byte
const U32 kHexWordDigits = 8;
// The separator line of the VPD display: a line feed and 79 '=' characters.
const CHAR kVpdRule[] =
    "\n===============================================================================";

// The rest of the tokenizer's state: where the text starts and ends, where the token being read
// starts, and the refusals of this text.
const CHAR* vpdDataStart = nullptr;
const CHAR* vpdDataEnd = nullptr;
const CHAR* vpdTokenStart = nullptr;
BOOLEAN vpdRefused = FALSE;   // a token that is too long or an unclosed quote
BOOLEAN vpdTooLarge = FALSE;  // the binary VPD would not fit rawData

// ---- Tokenizer ----

BOOLEAN AtTextEnd(VOID) {
  return vpdData == nullptr || vpdData >= vpdDataEnd || *vpdData == '\0';
}

BOOLEAN IsSeparator(CHAR c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '=';
}

// A tab separates tokens but does not end one.
BOOLEAN EndsToken(CHAR c) {
  return c == ' ' || c == '\r' || c == '\n' || c == '=';
}

// Separators and ';' comment lines before a token.
VOID SkipSeparators(VOID) {
  while (!AtTextEnd()) {
    if (IsSeparator(*vpdData)) {
      vpdData++;
    } else if (*vpdData == ';') {
      while (!AtTextEnd() && *vpdData != '\n') vpdData++;
    } else {
      return;
    }
  }
}

// Line number (from 1) of a place in the text, for the refusals.
U32 LineOf(const CHAR* at) {
  U32 line = 1;
  for (const CHAR* p = vpdDataStart; p != nullptr && p < at; p++) {
    if (*p == '\n') line++;
  }
  return line;
}

// Ends the reading of this text: every later GetVPDString answers FALSE and the parse fails.
BOOLEAN RefuseText(VOID) {
  vpdRefused = TRUE;
  vpdData = const_cast<CHAR*>(vpdDataEnd);
  vpdString[0] = '\0';
  return FALSE;
}

BOOLEAN PutTokenChar(CHAR c, U32* length) {
  if (*length == MAX_VPD_STR_LEN - 1) {
    ShowText(
        OUTPUT_SILENT, "\t\tERROR: Line %u of the file holds a token longer than %u characters.\n",
        static_cast<unsigned>(LineOf(vpdTokenStart)), static_cast<unsigned>(MAX_VPD_STR_LEN - 1));
    return RefuseText();
  }
  vpdString[(*length)++] = c;
  return TRUE;
}

// The characters of a quoted section, up to its closing quote (the opening one is read).
BOOLEAN CollectQuoted(U32* length) {
  const CHAR* const opening = vpdData - 1;
  while (!AtTextEnd()) {
    const CHAR c = *vpdData++;
    if (c == '"') return TRUE;
    if (!PutTokenChar(c, length)) return FALSE;
  }
  ShowText(OUTPUT_SILENT, "\t\tERROR: Line %u of the file opens a quote that is never closed.\n",
           static_cast<unsigned>(LineOf(opening)));
  return RefuseText();
}

// ---- Building the binary VPD ----

BOOLEAN Fits(U32 count) {
  if (count <= MAX_VPD_LENGTH - vpdOffset) return TRUE;
  if (!vpdTooLarge) {
    ShowText(OUTPUT_SILENT,
             "\t\tERROR: The VPD of the file does not fit the %u bytes of Manufacturing Page 1.\n",
             static_cast<unsigned>(MAX_VPD_LENGTH));
  }
  vpdTooLarge = TRUE;
  return FALSE;
}

BOOLEAN AppendBytes(const U8* bytes, U32 count) {
  if (!Fits(count)) return FALSE;
  MemCopy(bytes, rawData + vpdOffset, count);
  vpdOffset += count;
  return TRUE;
}

BOOLEAN AppendByte(U32 value) {
  const U8 byte = static_cast<U8>(value);
  return AppendBytes(&byte, 1);
}

BOOLEAN AppendLe16(U32 value) {
  U8 bytes[2] = {};
  LeWrite16(bytes, sizeof(bytes), 0, static_cast<U16>(value));
  return AppendBytes(bytes, sizeof(bytes));
}

BOOLEAN AppendZeros(U32 count) {
  if (!Fits(count)) return FALSE;
  MemSet(rawData + vpdOffset, 0, count);
  vpdOffset += count;
  return TRUE;
}

// ---- Values ----

// A tag or length value: its first two characters, the "0x" prefix, are skipped unexamined and
// the rest is a hexadecimal word. A value shorter than the prefix has no digits: it does not
// convert.
BOOLEAN ConvertPrefixedHex(const CHAR* value, U32* number) {
  if (value[0] == '\0' || value[1] == '\0') return FALSE;
  return ConvertHexWord(value + 2, number);
}

// The value as the conversion message names it: what follows the prefix.
const CHAR* AfterPrefix(const CHAR* value) {
  return value[0] != '\0' && value[1] != '\0' ? value + 2 : value;
}

// A key's value is missing: the line says so, unless the tokenizer refused the text (its own
// line said why).
BOOLEAN ValueMissing(const CHAR* line) {
  if (!vpdRefused) ShowText(OUTPUT_SILENT, "%s", line);
  return FALSE;
}

// ---- Identifier section ----

// The three keys of the identifier section in the order they are expected, each with the line for
// its missing value and the bytes its value makes (0: its characters).
typedef struct {
  const CHAR* key;
  const CHAR* missingValue;
  U32 width;
} ID_SECTION_KEY;

const ID_SECTION_KEY kIdSection[] = {
    {LR_ID_STR_TAG, "\t\tFailed find value after ID_STR_TAG\n", 1},
    {LR_ID_STR_LEN, "\t\tFailed to find value after ID_STR_LEN\n", 2},
    {LR_ID_STRING, "\t\tFailed to find value after ID_STR\n", 0},
};
const U32 kIdSectionKeys = sizeof(kIdSection) / sizeof(kIdSection[0]);

// The value of one identifier key, now in vpdString, appended; FALSE when it does not convert.
BOOLEAN AppendIdValue(const ID_SECTION_KEY& row) {
  if (row.width == 0) return CopyVPDString();
  U32 number = 0;
  if (!ConvertPrefixedHex(vpdString, &number)) {
    ShowText(OUTPUT_SILENT, "\t\tFailed to convert to a number %s\n", AfterPrefix(vpdString));
    return FALSE;
  }
  return row.width == 1 ? AppendByte(number) : AppendLe16(number);
}

// Scans for the tag, the length and the string in that order; any other token is skipped (and a
// value of it is looked at as a key in turn). TRUE when all three were found.
BOOLEAN GetIDStringInfo(VOID) {
  U32 state = 0;
  while (state < kIdSectionKeys && GetVPDString()) {
    const ID_SECTION_KEY& row = kIdSection[state];
    if (!StrCompare(vpdString, row.key)) continue;
    if (!GetVPDString()) return ValueMissing(row.missingValue);
    if (AppendIdValue(row)) state++;
  }
  return state == kIdSectionKeys ? TRUE : FALSE;
}

// ---- Keyword entries and resource headers ----

// The VPD_LENGTH value, now in vpdString: dataFieldLen and the entry's length byte.
BOOLEAN LoadDataFieldLen(VOID) {
  U32 length = 0;
  if (!ConvertPrefixedHex(vpdString, &length)) {
    ShowText(OUTPUT_SILENT, "\t\tERROR: Invalid VPD_LENGTH - Value pair.\n\n");
    return FALSE;
  }
  if (length > kMaxKeywordData) {
    ShowText(OUTPUT_SILENT,
             "\t\tERROR: VPD_LENGTH %s is above 0x%02X, the most a keyword can hold.\n", vpdString,
             static_cast<unsigned>(kMaxKeywordData));
    return FALSE;
  }
  dataFieldLen = length;
  return AppendByte(length);
}

// The VPD_DATA value, now in vpdString: zero bytes, the checksum byte or the data itself.
BOOLEAN AppendEntryData(VOID) {
  if (StrCompare(vpdString, VPD_RESERVED)) return AppendZeros(dataFieldLen);
  if (StrCompare(vpdString, VPD_CHECKSUM)) return AppendByte(calcVPDChecksum(rawData, vpdOffset));
  const U32 length = stringLength(vpdString) - 1;
  if (length != dataFieldLen) {
    ShowText(OUTPUT_SILENT,
             "\t\tERROR: VPD Value \"%s\"\n\t\tExpected Length %X Actual Length %X.\n", vpdString,
             static_cast<unsigned>(dataFieldLen), static_cast<unsigned>(length));
    return FALSE;
  }
  return CopyVPDString();
}

// One entry, entered on VPD_KEYWORD: keyword, VPD_LENGTH, VPD_DATA; other tokens are skipped.
BOOLEAN LoadVPDKeywordInfo(VOID) {
  U32 state = 0;
  do {
    if (state == 0 && StrCompare(vpdString, VPD_KEYWORD)) {
      if (!GetVPDString()) return ValueMissing("\t\tERROR: Invalid VPD_KEYWORD - Value pair.\n\n");
      if (!CopyVPDString()) return FALSE;
      state = 1;
    } else if (state == 1 && StrCompare(vpdString, VPD_LENGTH)) {
      if (!GetVPDString()) return ValueMissing("\t\tERROR: Invalid VPD_LENGTH - Value pair.\n\n");
      if (!LoadDataFieldLen()) return FALSE;
      state = 2;
    } else if (state == 2 && StrCompare(vpdString, VPD_DATA)) {
      if (!GetVPDString()) return ValueMissing("\t\tERROR: Invalid LR_ID_STRING - Value pair.\n\n");
      return AppendEntryData();
    }
  } while (GetVPDString());
  return FALSE;  // the text ended before the entry was complete
}

// One keyword-resource header, entered on LR_VPD_TAG: the tag byte, then the 16-bit length.
BOOLEAN GetVPDTagInfo(VOID) {
  U32 state = 0;
  do {
    U32 number = 0;
    if (state == 0 && StrCompare(vpdString, LR_VPD_TAG)) {
      if (!GetVPDString()) return ValueMissing("\t\tFailed to VPD Tag Token.\n");
      if (ConvertPrefixedHex(vpdString, &number)) {
        if (!AppendByte(number)) return FALSE;
        state = 1;
      }
    } else if (state == 1 && StrCompare(vpdString, LR_VPD_LEN)) {
      if (!GetVPDString()) return FALSE;
      if (ConvertPrefixedHex(vpdString, &number)) return AppendLe16(number);
    } else {
      ShowText(OUTPUT_SILENT, "\t\tFailed to match String %d.\n", static_cast<int>(state));
    }
  } while (GetVPDString());
  return FALSE;
}

// Entries, resource headers and end tags until the text ends; FALSE when any of them failed. Any
// other token refuses the file at once: a misspelt key, and whatever stands after it, would
// otherwise be left out of the block without a word (before RV, the block loses its checksum).
// Once an entry or header has failed, the file is refused already and the next such token is
// most likely what that failure left unread (the VPD_DATA of an entry whose length was bad): the
// body just ends there.
BOOLEAN ParseVpdBody(VOID) {
  BOOLEAN good = TRUE;
  while (GetVPDString()) {
    if (StrCompare(vpdString, VPD_KEYWORD)) {
      if (LoadVPDKeywordInfo()) continue;
      if (!vpdRefused)
        ShowText(OUTPUT_SILENT, "\t\tERROR parsing VPD keyword information! %s\n", vpdString);
      good = FALSE;
    } else if (StrCompare(vpdString, LR_VPD_TAG)) {
      if (GetVPDTagInfo()) continue;
      if (!vpdRefused)
        ShowText(OUTPUT_SILENT, "\t\tERROR parsing VPD tag info not found! %s\n", vpdString);
      good = FALSE;
    } else if (StrCompare(vpdString, SR_END_TAG)) {
      if (!AppendByte(kEndTag)) good = FALSE;
    } else {
      if (good) {
        ShowText(OUTPUT_SILENT, "\t\tERROR: Unknown key \"%s\" on line %u of the VPD file.\n",
                 vpdString, static_cast<unsigned>(VpdTokenLine()));
      }
      return FALSE;
    }
  }
  return good;
}

// ---- Display ----

VOID ShowVpdRule(VOID) {
  ShowText(OUTPUT_SILENT, "%s", kVpdRule);
}

// count bytes (at most MAX_VPD_LENGTH - 1) as a zero-terminated text.
VOID CopyText(const U8* bytes, U32 count, CHAR* text) {
  MemCopy(bytes, text, count);
  text[count] = '\0';
}

BOOLEAN VpdProgrammingFailed(VOID) {
  ShowText(OUTPUT_ERROR, "\t\tERROR:  VPD programming failed!\n\n");
  return FALSE;
}

// The page read must be the whole page: a shorter one would be written back shorter, losing the
// end of the VPD copied into it.
BOOLEAN IsWholeManPage1(const ZPI2_CONFIG_PAGE_MAN_1& page) {
  return static_cast<U32>(page.Header.PageLength) * 4 == sizeof(page) ? TRUE : FALSE;
}

}  // namespace

// ---- Tokenizer ----

VOID StartVpdText(U8* data, U32 size) {
  vpdData = reinterpret_cast<CHAR*>(data);
  vpdDataStart = vpdData;
  vpdDataEnd = data != nullptr ? vpdData + size : nullptr;
  vpdTokenStart = vpdData;
  vpdOffset = 0;
  vpdRefused = FALSE;
  vpdTooLarge = FALSE;
}

BOOLEAN VpdTextRefused(VOID) {
  return vpdRefused;
}

U32 VpdTokenLine(VOID) {
  return LineOf(vpdTokenStart);
}

BOOLEAN GetVPDString(VOID) {
  if (AtTextEnd()) return FALSE;
  SkipSeparators();
  if (AtTextEnd()) {
    vpdString[0] = '\0';
    return FALSE;
  }
  U32 length = 0;
  vpdTokenStart = vpdData;
  while (!AtTextEnd()) {
    const CHAR c = *vpdData++;
    if (EndsToken(c)) break;
    const BOOLEAN kept = c == '"' ? CollectQuoted(&length) : PutTokenChar(c, &length);
    if (!kept) return FALSE;
  }
  vpdString[length] = '\0';
  return TRUE;
}

BOOLEAN ConvertHexWord(const CHAR* text, U32* value) {
  const CHAR* digits = text;
  if (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits += 2;
  if (stringLength(digits) - 1 > kHexWordDigits) {
    ShowText(OUTPUT_SILENT, "\tERROR: String %s is not a valid number\n", text);
    return FALSE;
  }
  U32 high = 0;
  return ConvertHex(text, value, &high);
}

// ---- Parse ----

BOOLEAN CopyVPDString(VOID) {
  return AppendBytes(reinterpret_cast<const U8*>(vpdString), stringLength(vpdString) - 1);
}

U8 calcVPDChecksum(const U8* data, U32 length) {
  U8 sum = 0;
  for (U32 i = 0; i < length; i++) sum = static_cast<U8>(sum + data[i]);
  return static_cast<U8>(0x100 - sum);
}

BOOLEAN parseVpd(U8* data, U32 dataSize, U8** outputData, U32* outputSize) {
  if (outputData == nullptr || outputSize == nullptr) return FALSE;
  StartVpdText(data, dataSize);
  if (!GetIDStringInfo()) {
    if (!vpdRefused) ShowText(OUTPUT_SILENT, "\t\tERROR parsing VPD ID_STRING not found!\n");
    return FALSE;
  }
  if (!ParseVpdBody() || vpdRefused || vpdTooLarge) return FALSE;
  U8* output = static_cast<U8*>(MemAlloc(vpdOffset));
  if (output == nullptr) return FALSE;
  MemCopy(rawData, output, vpdOffset);
  *outputData = output;
  *outputSize = vpdOffset;
  ShowText(OUTPUT_SILENT, "\t\tFile Successfully Parsed\n");
  return TRUE;
}

// ---- Display ----

// A keyword's data for the report: its text when every byte is printable ASCII, its bytes in
// hexadecimal otherwise (the checksum, binary fields, a NUL).
static VOID ReportVpdKeyword(const CHAR* list, CHAR first, CHAR second, const U8* data, U32 count) {
  if (list == nullptr) return;
  const CHAR keyword[3] = {first, second, '\0'};
  // The checksum is a number, shown as one on the console, whatever character its byte makes.
  BOOLEAN text = first == 'R' && second == 'V' ? FALSE : TRUE;
  for (U32 i = 0; i < count; i++) {
    if (data[i] < 0x20 || data[i] > 0x7E) text = FALSE;
  }
  CHAR value[2 * kMaxKeywordData + 1];
  if (text) {
    CopyText(data, count, value);
  } else {
    static const CHAR kDigits[] = "0123456789abcdef";
    for (U32 i = 0; i < count; i++) {
      value[2 * i] = kDigits[data[i] >> 4];
      value[2 * i + 1] = kDigits[data[i] & 0xF];
    }
    value[2 * count] = '\0';
  }
  ReportDataItemBegin(list);
  ReportItemText("keyword", keyword);
  ReportItemText("value", value);
  ReportItemText("form", text ? "text" : "hex");
}

// The report list of a resource's keywords: the read-only and the read-write resource have one
// each; the keywords of another resource are shown only.
static const CHAR* ResourceList(U8 tag) {
  return tag == kReadOnlyTag ? "read_only" : tag == kReadWriteTag ? "read_write" : nullptr;
}

VOID VpdParseResTag(const U8* resource, U32 length, const CHAR* reportList) {
  U32 offset = 0;
  // Each entry: two keyword characters, a length byte n and n data bytes, all inside the resource.
  while (offset < length && length - offset >= 3) {
    const CHAR first = static_cast<CHAR>(resource[offset]);
    const CHAR second = static_cast<CHAR>(resource[offset + 1]);
    const U32 n = resource[offset + 2];
    const U32 start = offset + 3;
    const U32 shown = n < length - start ? n : length - start;
    ReportVpdKeyword(reportList, first, second, resource + start, shown);
    if (first == 'R' && second == 'V' && shown >= 1) {
      ShowText(OUTPUT_SILENT, "\n %c%c             : 0x%02x ", 'R', 'V',
               static_cast<unsigned>(resource[start]));
    } else {
      CHAR text[MAX_VPD_LENGTH];
      CopyText(resource + start, shown, text);
      ShowText(OUTPUT_SILENT, "\n %c%c             : %s", first, second, text);
    }
    offset = start + n;
  }
}

BOOLEAN PrintVpd(const ZPI2_CONFIG_PAGE_MAN_1* manPage1) {
  if (manPage1 == nullptr) return FALSE;
  const U8* vpd = manPage1->VPD;
  const U32 size = ZPI2_MAN1_VPD_SIZE;
  const BOOLEAN programmed = vpd[0] == kIdStringTag ? TRUE : FALSE;
  ReportDataBool("programmed", programmed);
  ReportDataList("read_only");
  ReportDataList("read_write");
  if (!programmed) {
    ReportDataText("product_name", nullptr);
    ReportDataBool("complete", TRUE);
    ShowText(OUTPUT_SILENT, "\n VPD information is not programmed on this controller \n");
    return TRUE;
  }
  U16 nameLength = 0;
  LeRead16(vpd, size, 1, &nameLength);
  CHAR name[MAX_VPD_LENGTH];
  CopyText(vpd + 3, nameLength < size - 3 ? nameLength : size - 3, name);
  ReportDataText("product_name", name);
  ReportDataBool("complete", FALSE);  // until the walk meets the end tag
  ShowVpdRule();
  ShowText(OUTPUT_SILENT, "\nVITAL PRODUCT DATA ");
  ShowText(OUTPUT_SILENT, "\n================== ");
  ShowText(OUTPUT_SILENT, "\n Product Name   : %s", name);

  // Resources follow the name: large ones (tag above 0x80, 16-bit length) up to the end tag.
  U32 p = 3 + static_cast<U32>(nameLength);
  while (p < size) {
    if (vpd[p] == kEndTag) {
      ReportDataBool("complete", TRUE);
      ShowVpdRule();
      ShowText(OUTPUT_SILENT, "\n");
      return TRUE;
    }
    U16 length = 0;
    if (vpd[p] <= kLastSmallTag || !LeRead16(vpd, size, p + 1, &length)) break;
    const U32 start = p + 3;
    VpdParseResTag(vpd + start, length < size - start ? length : size - start,
                   ResourceList(vpd[p]));
    p = start + length;
  }
  ShowVpdRule();
  ShowText(OUTPUT_SILENT, "\n");
  ShowText(OUTPUT_SILENT, "\n VPD information incomplete \n");
  return FALSE;
}

// ---- Operations ----

BOOLEAN ReadDataFile(U8** data, U32* size) {
  U32 file = 0;
  if (data == nullptr || size == nullptr || !GetFileOne(&file)) return FALSE;
  const U32 fileSize = GetFileSize(file);
  U8* buffer = static_cast<U8*>(MemAlloc(fileSize));
  if (buffer == nullptr) return FALSE;
  if (GetFileBuf(file, buffer) != FILE_SUCCESS) {
    MemFree(buffer);
    return FALSE;
  }
  *data = buffer;
  *size = fileSize;
  return TRUE;
}

BOOLEAN ProgramVpd(U32 pciChip, U16* status, U32* logInfo) {
  *status = 0;
  *logInfo = 0;
  ShowText(OUTPUT_SILENT, "\tExecuting Operation: Parse VPD\n\n");
  U8* text = nullptr;
  U32 textSize = 0;
  if (!ReadDataFile(&text, &textSize)) return VpdProgrammingFailed();
  U8* vpd = nullptr;
  U32 vpdSize = 0;
  const BOOLEAN parsed = parseVpd(text, textSize, &vpd, &vpdSize);
  MemFree(text);
  if (!parsed) return VpdProgrammingFailed();

  ZPI2_CONFIG_PAGE_MAN_1 page = {};
  if (!readManPage1(pciChip, &page, status, logInfo) || !IsWholeManPage1(page)) {
    MemFree(vpd);
    return VpdProgrammingFailed();
  }
  ShowText(OUTPUT_SILENT, "\t\tManufacturing Page 1 Read Successfully\n");
  // The block goes over the start of the field; the bytes after it stay as they were read.
  MemCopy(vpd, page.VPD, vpdSize);
  MemFree(vpd);
  if (!writeManPage1(pciChip, &page, status, logInfo)) {
    ShowText(OUTPUT_SILENT, "\t\tProgramming VPD is not supported on this platform!\n");
    return VpdProgrammingFailed();
  }
  ShowText(OUTPUT_SILENT, "\t\tManufacturing Page 1 Written Successfully\n");
  return TRUE;
}

BOOLEAN ShowVpd(U32 pciChip, U16* status, U32* logInfo) {
  ZPI2_CONFIG_PAGE_MAN_1 page = {};
  if (!readManPage1(pciChip, &page, status, logInfo)) return FALSE;
  return PrintVpd(&page);
}

VOID ParsVpdResetState(VOID) {
  vpdData = nullptr;
  vpdDataStart = nullptr;
  vpdDataEnd = nullptr;
  vpdTokenStart = nullptr;
  MemSet(vpdString, 0, sizeof(vpdString));
  MemSet(rawData, 0, sizeof(rawData));
  MemSet(ethString, 0, sizeof(ethString));
  vpdOffset = 0;
  dataFieldLen = 0;
  vpdRefused = FALSE;
  vpdTooLarge = FALSE;
}
