// SPDX-License-Identifier: Apache-2.0
// The "-json" report: collects the shown texts, the commands and their data while the run goes,
// and writes them as one JSON document at its end. The writer is built here on the standard
// library alone; docs/json.md describes every field.
#include "palreport.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "linuxpal.h"
#include "pal_testing.h"
#include "version.h"

namespace {

struct VALUE {
  enum Kind { NUL, TEXT, NUMBER, BOOL } kind = NUL;
  std::string text;
  unsigned long long number = 0;
};

struct FIELD {
  std::string key;
  VALUE value;
};

typedef std::vector<FIELD> RECORD;

// A list of records in a command's data ("phys", "read_only", ...).
struct NAMED_LIST {
  std::string key;
  std::vector<RECORD> items;
};

// One adapter visited by an all-adapter command: its result and the first error text shown for it.
struct VISIT {
  unsigned long long index = 0;
  std::string pciAddress;
  std::string result;
  unsigned long long iocStatus = 0;
  unsigned long long iocLogInfo = 0;
  VALUE reason;
};

struct COMMAND {
  std::string opcode;
  VALUE option;
  std::vector<std::string> args;
  BOOLEAN implied = FALSE;
  VALUE adapter;
  std::string result;
  VALUE iocStatus;
  VALUE iocLogInfo;
  RECORD data;
  std::vector<NAMED_LIST> lists;  // lists of records in the data, written after its fields
  BOOLEAN hasAdapters = FALSE;
  std::vector<RECORD> adapters;
  BOOLEAN visitsAdapters = FALSE;  // an all-adapter command: its results are per adapter
  std::vector<VISIT> visits;
};

struct MESSAGE {
  const CHAR* severity;
  std::string text;
  long command;  // index into commands, -1 for none
  long adapter;  // index of the adapter visited when it was shown, -1 for none
};

// The report's state for the run, in one place (ReportReset brings it back).
struct REPORT_STATE {
  BOOLEAN on = FALSE;
  BOOLEAN inCommand = FALSE;
  BOOLEAN inVisit = FALSE;
  std::string interruptedBy;  // the stop signal's name; empty when the run was not interrupted
  std::vector<MESSAGE> messages;
  std::vector<COMMAND> commands;
  long itemList = -1;  // the list of the current command whose last record the item setters fill
};

REPORT_STATE gReport;

// Every adapter record carries these fields, in this order; a field the command did not read
// stays null.
const CHAR* const kAdapterKeys[] = {
    "index",
    "controller",
    "device_id",
    "pci_address",
    "sas_address",
    "operational",
    "firmware_version",
    "product_id",
    "product_family",
    "nvdata_version",
    "nvdata_version_default",
    "nvdata_version_persistent",
    "nvdata_vendor",
    "nvdata_product",
    "bios_version",
    "uefi_version",
    "fcode_version",
    "board_name",
    "board_assembly",
    "board_tracer",
};

VALUE Text(const CHAR* text) {
  VALUE v;
  if (text != nullptr) {
    v.kind = VALUE::TEXT;
    v.text = text;
  }
  return v;
}

VALUE Number(unsigned long long n) {
  VALUE v;
  v.kind = VALUE::NUMBER;
  v.number = n;
  return v;
}

VALUE Bool(BOOLEAN b) {
  VALUE v;
  v.kind = VALUE::BOOL;
  v.number = b ? 1 : 0;
  return v;
}

VOID SetField(RECORD* record, const CHAR* key, const VALUE& value) {
  for (FIELD& f : *record) {
    if (f.key == key) {
      f.value = value;
      return;
    }
  }
  record->push_back(FIELD{key, value});
}

COMMAND* Current() {
  if (!gReport.on || !gReport.inCommand || gReport.commands.empty()) return nullptr;
  return &gReport.commands.back();
}

RECORD* CurrentAdapter() {
  COMMAND* c = Current();
  if (c == nullptr || c->adapters.empty()) return nullptr;
  return &c->adapters.back();
}

// The texts with which the operations and the command manager report a failure, as their formats.
// A text shown with one of these is an error whatever its output type; the other error texts are
// shown with the error type or start "ERROR" after their tabs. Keeping the list here makes the
// severity a lookup: a failure text that is added or reworded belongs in this table.
const CHAR* const kFailureTexts[] = {
    // Firmware flash, host boot, complete flash download.
    "\t\tFirmware Image Validation Failed! \n\n",
    "\t\tFirmware Download Failed!\n\n",
    "\t\tFlash Download Failed!\n\n",
    "\t\tFirmware Host Boot is not Supported on this platform.\n\n",
    "\t\tHost Boot Limit Reached, Exiting!\n",
    "\t\tHost Boot limit reached, exiting !\n",
    "\t\tHost Boot limit reached, exiting !\n\n",
    "\t\tFailed to Validate Mfg Page 2!\n\n",
    "\t\tFailed to validate MfgPage2 !\n",
    "\t\tFailed to Read Mfg Page2 Header!\n",
    "\t\tFailed Malloc for Mfg Page2!\n",
    "\t\tFailed Reading Current Mfg Page2 Settings!\n",
    // Resets.
    "\t\tAdapter Reset Failed!\n\n",
    "\t\tAdapter Reset Failed!.\n\n",
    "\t\tAdapter reset Failed!.\n\n",
    "\tAdapter Reset Failed!\n\n",
    "\tReset Failed!\n\n",
    // Boot services.
    "\t\tBIOS Header Signature is Invalid\n\n",
    "\t\tBIOS PCI Structure Signature Invalid!\n\n",
    "\t\tFlash BIOS Image Failed!\n\n",
    "\t\tError: Failed updating BIOS Version in BIOS Page 3.\n\n",
    "\n\tSkipping Controller Vantix SAS %s it is not operational!\n\n",
    // Erase, uploads, tests.
    "\t\tErase Flash Command not Supported on this platform.\n\n",
    "\tUpload Failed!\n\n",
    "\tFirmware Version check FAILED!\n\n",
    "\tBIOS Version check FAILED!\n\n",
    "\tSending Port Enable Failed!\n\n",
    "\tTest Link State FAILED!\n\n",
    "\tTest Link State All FAILED!\n\n",
    "\tTest Product ID FAILED! (Prod Id = 0x%x)\n\n",
    "\t\tInvalid size specified!\n\n",
    "\t\tNVRAM Test Failed.\n\n",
    "\t\tNVRAM Test Command not Supported on this platform.\n\n",
    "\tFailed SSVID:SSDID check\n",
    // Manufacturing data: SAS address, SBR, VPD.
    "\tFailed to get memory for programming SAS address!\n\n",
    "Failed to get memory for SAS address filter character!\n\n",
    "\tUnable to find matching character (%s) in sas address string (%s)!\n",
    "\tError in getting port value from SAS IO Unit page!\n\n",
    "\tError reading SAS IO Unit Page 0\n",
    "\t\tFailed to allocate memory for Mfg Page2!\n",
    "\t\tFailed to update the SBR. Status = %#x, IOCLogInfo = %#x \n",
    "\t\tFailed to convert to a number %s\n",
    "\t\tFailed to match String %d.\n",
    "\t\tFailed find value after ID_STR_TAG\n",
    "\t\tFailed to find value after ID_STR\n",
    "\t\tFailed to find value after ID_STR_LEN\n",
    "\t\tFailed to VPD Tag Token.\n",
    "\t\tProgramming VPD is not supported on this platform!\n",
    // The command manager's failure lines.
    "\tController Number %d is not operational\n",
    "\tFirmware Returned Exception. IOCStatus=0x%x, IOCLogInfo=0x%x\n",
    "\tDue to error remaining commands will not be executed.\n",
    "\tDue to Exception Command not Executed. IOCStatus=0x%x, IOCLogInfo=0x%x\n",
    "\tOperation not found: %08lX.\n",
    "\tUnable to Process Commands.\n",
    "\tInterrupted: remaining commands will not be executed.\n",
};

// TRUE when text is what format prints for some arguments: literal characters match themselves,
// a conversion matches one or more characters (a %s may also match none).
bool MatchesFormat(const CHAR* format, const CHAR* text) {
  if (*format == '\0') return *text == '\0';
  if (format[0] == '%' && format[1] == '%')
    return *text == '%' && MatchesFormat(format + 2, text + 1);
  if (*format != '%') return *format == *text && MatchesFormat(format + 1, text + 1);
  const CHAR* rest = format + 1;
  while (*rest != '\0' && std::strchr("#0123456789l", *rest) != nullptr) rest++;
  if (*rest == '\0') return false;
  const bool string = *rest == 's';
  rest++;
  for (const CHAR* t = string ? text : text + 1; t <= text + std::strlen(text); t++) {
    if (t > text && !string && std::strchr("0123456789abcdefABCDEFx-", t[-1]) == nullptr) break;
    if (MatchesFormat(rest, t)) return true;
  }
  return false;
}

bool IsFailureText(const CHAR* text) {
  for (const CHAR* format : kFailureTexts) {
    if (MatchesFormat(format, text)) return true;
  }
  return false;
}

// Severity of a shown text: its output type, the system's convention that an error text starts
// "ERROR" after its tabs (texts shown at start-up and while parsing carry no type), and the table
// of failure texts.
const CHAR* SeverityOf(U8 type, const CHAR* text) {
  if (type == OUTPUT_ERROR) return "error";
  if (type == OUTPUT_VERBOSE || type == OUTPUT_DEBUG) return "debug";
  const CHAR* p = text;
  while (*p == '\t') p++;
  if (std::strncmp(p, "ERROR", 5) == 0 || IsFailureText(text)) return "error";
  return "normal";
}

// Length of the valid UTF-8 sequence at p (at most end - p bytes), 0 when none starts there.
size_t Utf8Length(const unsigned char* p, const unsigned char* end) {
  const size_t left = static_cast<size_t>(end - p);
  const unsigned char c = p[0];
  size_t n = 0;
  unsigned long min = 0, cp = 0;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2, cp = c & 0x1F, min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3, cp = c & 0x0F, min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (left < n) return 0;
  for (size_t i = 1; i < n; i++) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

VOID AppendEscape(std::string* out, unsigned c) {
  CHAR hex[8];
  snprintf(hex, sizeof(hex), "\\u%04x", c);
  out->append(hex);
}

// ---- the writer ----

// A string of the document that is not valid UTF-8: where it is (a JSON Pointer) and its bytes.
struct RAW_STRING {
  std::string pointer;
  std::string bytes;
};

// Writes the document as one line. It keeps track of where it is, so that a string that is not
// valid UTF-8 is written as text (each stray byte as U+FFFD) and also listed, with its exact
// bytes, for the document's "raw_bytes".
class WRITER {
 public:
  std::string out;
  std::vector<RAW_STRING> raw;
  VOID Key(const CHAR* key) {
    Comma();
    out += ReportJsonString(key, std::char_traits<CHAR>::length(key));
    out += ':';
    if (!frames_.empty()) frames_.back().key = key;
    afterKey_ = true;  // the value that follows needs no comma
  }
  VOID Value(const VALUE& v) {
    Comma();
    switch (v.kind) {
      case VALUE::NUL:
        out += "null";
        break;
      case VALUE::TEXT:
        if (!ReportIsUtf8(v.text.data(), v.text.size()))
          raw.push_back(RAW_STRING{Pointer(), v.text});
        out += ReportJsonString(v.text.data(), v.text.size());
        break;
      case VALUE::NUMBER:
        out += std::to_string(v.number);
        break;
      case VALUE::BOOL:
        out += v.number != 0 ? "true" : "false";
        break;
    }
  }
  VOID Open(CHAR bracket) {
    Comma();
    out += bracket;
    frames_.push_back(FRAME{bracket == '[', 0, false, ""});
    first_ = true;
  }
  VOID Close(CHAR bracket) {
    out += bracket;
    if (!frames_.empty()) frames_.pop_back();
    first_ = false;
  }
  VOID Record(const RECORD& record) {
    Open('{');
    for (const FIELD& f : record) {
      Key(f.key.c_str());
      Value(f.value);
    }
    Close('}');
  }

 private:
  // One open object or array: the key or the index of the element being written.
  struct FRAME {
    bool array;
    size_t index;
    bool started;
    std::string key;
  };
  VOID Comma() {
    if (!frames_.empty() && frames_.back().array) {
      FRAME& f = frames_.back();
      if (f.started) f.index++;
      f.started = true;
    }
    if (afterKey_) {
      afterKey_ = false;
      first_ = false;
      return;
    }
    if (!first_) out += ',';
    first_ = false;
  }
  // The JSON Pointer of the value being written: "~" and "/" in keys are written "~0" and "~1".
  std::string Pointer() const {
    std::string p;
    for (const FRAME& f : frames_) {
      p += '/';
      if (f.array) {
        p += std::to_string(f.index);
        continue;
      }
      for (CHAR c : f.key)
        p += c == '~' ? std::string("~0") : c == '/' ? std::string("~1") : std::string(1, c);
    }
    return p;
  }
  std::vector<FRAME> frames_;
  bool first_ = true;
  bool afterKey_ = false;
};

// "raw_bytes": every string above that is not valid UTF-8, its pointer and its bytes in
// lower-case hexadecimal, in document order.
VOID WriteRawBytes(WRITER* w) {
  const std::vector<RAW_STRING> raw = w->raw;
  w->Key("raw_bytes");
  w->Open('[');
  for (const RAW_STRING& r : raw) {
    std::string hex;
    for (unsigned char c : r.bytes) {
      static const CHAR kDigits[] = "0123456789abcdef";
      hex += kDigits[c >> 4];
      hex += kDigits[c & 0xF];
    }
    w->Open('{');
    w->Key("pointer");
    w->Value(Text(r.pointer.c_str()));
    w->Key("hex");
    w->Value(Text(hex.c_str()));
    w->Close('}');
  }
  w->Close(']');
}

VALUE IndexOrNull(long index) {
  return index < 0 ? VALUE{} : Number(static_cast<unsigned long long>(index));
}

VOID WriteInterrupted(WRITER* w) {
  w->Key("interrupted");
  if (gReport.interruptedBy.empty()) {
    w->Value(VALUE{});
    return;
  }
  w->Open('{');
  w->Key("signal");
  w->Value(Text(gReport.interruptedBy.c_str()));
  w->Close('}');
}

VOID WriteHeader(WRITER* w, U8 exitStatus, U16 argc, CHAR** argv) {
  w->Key("json_format_version");
  w->Open('[');
  w->Value(Number(REPORT_FORMAT_MAJOR));
  w->Value(Number(REPORT_FORMAT_MINOR));
  w->Close(']');
  w->Key("ferrox");
  w->Open('{');
  w->Key("version");
  w->Value(Text(FERROX_VERSION_STRING));
  w->Key("version_date");
  w->Value(Text(FERROX_VERSION_DATE));
  w->Key("argv");
  w->Open('[');
  for (U16 i = 0; argv != nullptr && i < argc; i++) w->Value(Text(argv[i]));
  w->Close(']');
  w->Key("exit_status");
  w->Value(Number(exitStatus));
  w->Close('}');
  WriteInterrupted(w);
}

// A message of an all-adapter command names the adapter it was shown for.
BOOLEAN OfVisitingCommand(const MESSAGE& m) {
  return m.command >= 0 && gReport.commands[static_cast<size_t>(m.command)].visitsAdapters;
}

VOID WriteMessages(WRITER* w) {
  w->Key("messages");
  w->Open('[');
  for (const MESSAGE& m : gReport.messages) {
    w->Open('{');
    w->Key("severity");
    w->Value(Text(m.severity));
    w->Key("command");
    w->Value(IndexOrNull(m.command));
    if (OfVisitingCommand(m)) {
      w->Key("adapter");
      w->Value(IndexOrNull(m.adapter));
    }
    w->Key("text");
    w->Value(Text(m.text.c_str()));
    w->Close('}');
  }
  w->Close(']');
}

VOID WriteVisits(WRITER* w, const std::vector<VISIT>& visits) {
  w->Key("adapters");
  w->Open('[');
  for (const VISIT& v : visits) {
    w->Open('{');
    w->Key("index");
    w->Value(Number(v.index));
    w->Key("pci_address");
    w->Value(Text(v.pciAddress.c_str()));
    w->Key("result");
    w->Value(Text(v.result.c_str()));
    w->Key("ioc_status");
    w->Value(Number(v.iocStatus));
    w->Key("ioc_log_info");
    w->Value(Number(v.iocLogInfo));
    w->Key("reason");
    w->Value(v.reason);
    w->Close('}');
  }
  w->Close(']');
}

VOID WriteCommand(WRITER* w, const COMMAND& c) {
  w->Open('{');
  w->Key("option");
  w->Value(c.option);
  w->Key("opcode");
  w->Value(Text(c.opcode.c_str()));
  w->Key("parameters");
  w->Open('[');
  for (const std::string& a : c.args) w->Value(Text(a.c_str()));
  w->Close(']');
  w->Key("implied");
  w->Value(Bool(c.implied));
  w->Key("adapter");
  w->Value(c.adapter);
  w->Key("result");
  w->Value(Text(c.result.c_str()));
  w->Key("ioc_status");
  w->Value(c.iocStatus);
  w->Key("ioc_log_info");
  w->Value(c.iocLogInfo);
  w->Key("data");
  if (c.data.empty() && c.lists.empty() && !c.hasAdapters) {
    w->Value(VALUE{});
  } else {
    w->Open('{');
    for (const FIELD& f : c.data) {
      w->Key(f.key.c_str());
      w->Value(f.value);
    }
    for (const NAMED_LIST& list : c.lists) {
      w->Key(list.key.c_str());
      w->Open('[');
      for (const RECORD& r : list.items) w->Record(r);
      w->Close(']');
    }
    if (c.hasAdapters) {
      w->Key("adapters");
      w->Open('[');
      for (const RECORD& r : c.adapters) w->Record(r);
      w->Close(']');
    }
    w->Close('}');
  }
  if (c.visitsAdapters) WriteVisits(w, c.visits);
  w->Close('}');
}

}  // namespace

BOOLEAN ReportIsUtf8(const CHAR* bytes, size_t length) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes);
  const unsigned char* end = p + length;
  while (p < end) {
    if (*p < 0x80) {
      p++;
      continue;
    }
    const size_t n = Utf8Length(p, end);
    if (n == 0) return FALSE;
    p += n;
  }
  return TRUE;
}

std::string ReportJsonString(const CHAR* bytes, size_t length) {
  std::string out = "\"";
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes);
  const unsigned char* end = p + length;
  while (p < end) {
    const unsigned char c = *p;
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<CHAR>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7F) {
      AppendEscape(&out, c);
    } else if (c < 0x80) {
      out += static_cast<CHAR>(c);
    } else {
      const size_t n = Utf8Length(p, end);
      if (n == 0) {
        // Not UTF-8: the replacement character stands for the byte; the document's "raw_bytes"
        // gives the string's exact bytes.
        AppendEscape(&out, 0xFFFDu);
      } else {
        out.append(reinterpret_cast<const CHAR*>(p), n);
        p += n;
        continue;
      }
    }
    p++;
  }
  out += '"';
  return out;
}

VOID ReportStart(VOID) {
  gReport.on = TRUE;
}

BOOLEAN ReportMode(VOID) {
  return gReport.on;
}

VOID ReportReset(VOID) {
  gReport = REPORT_STATE{};
}

static VISIT* CurrentVisit() {
  COMMAND* c = Current();
  if (c == nullptr || !gReport.inVisit || c->visits.empty()) return nullptr;
  return &c->visits.back();
}

VOID ReportMessage(U8 type, const CHAR* text) {
  if (!gReport.on || text == nullptr) return;
  const long command = gReport.inCommand ? static_cast<long>(gReport.commands.size()) - 1 : -1;
  const CHAR* const severity = SeverityOf(type, text);
  VISIT* visit = CurrentVisit();
  if (visit != nullptr && visit->reason.kind == VALUE::NUL && std::strcmp(severity, "error") == 0)
    visit->reason = Text(text);
  const long adapter = visit != nullptr ? static_cast<long>(visit->index) : -1;
  gReport.messages.push_back(MESSAGE{severity, text, command, adapter});
}

VOID ReportVisitBegin(U32 index, const CHAR* pciAddress) {
  COMMAND* c = Current();
  if (c == nullptr) return;
  VISIT v;
  v.index = index;
  v.pciAddress = pciAddress != nullptr ? pciAddress : "";
  v.result = "failed";
  c->visitsAdapters = TRUE;
  c->visits.push_back(v);
  gReport.inVisit = TRUE;
}

VOID ReportVisitEnd(const CHAR* result, U16 status, U32 logInfo) {
  VISIT* v = CurrentVisit();
  if (v == nullptr) return;
  v->result = result;
  v->iocStatus = status;
  v->iocLogInfo = logInfo;
  gReport.inVisit = FALSE;
}

VOID ReportInterrupted(const CHAR* signalName) {
  if (gReport.on && signalName != nullptr) gReport.interruptedBy = signalName;
}

VOID ReportCommandBegin(U32 opcode, const CHAR* option, U32 argCount, const CHAR* const* args,
                        BOOLEAN implied) {
  if (!gReport.on) return;
  COMMAND c;
  CHAR hex[16];
  snprintf(hex, sizeof(hex), "0x%08X", static_cast<unsigned>(opcode));
  c.opcode = hex;
  c.option = Text(option);
  for (U32 i = 0; args != nullptr && i < argCount; i++)
    c.args.push_back(args[i] != nullptr ? args[i] : "");
  c.implied = implied;
  gReport.commands.push_back(c);
  gReport.inCommand = TRUE;
  gReport.itemList = -1;
}

// The result of an all-adapter command from its adapters': failed when any failed, a dry run when
// any stopped for it, otherwise the command's own.
static std::string CombinedResult(const std::vector<VISIT>& visits, const std::string& own) {
  BOOLEAN dryRun = FALSE;
  for (const VISIT& v : visits) {
    if (v.result == "failed") return "failed";
    if (v.result == "dry_run") dryRun = TRUE;
  }
  return dryRun && own == "success" ? "dry_run" : own;
}

VOID ReportCommandEnd(const CHAR* result, S32 adapterIndex, BOOLEAN hasStatus, U16 status,
                      U32 logInfo) {
  COMMAND* c = Current();
  if (c == nullptr) return;
  c->result = result != nullptr ? result : "failed";
  c->adapter = adapterIndex < 0 ? VALUE{} : Number(static_cast<unsigned long long>(adapterIndex));
  if (c->visitsAdapters) {
    // An all-adapter command has no one adapter; it failed when it failed on any adapter.
    c->adapter = VALUE{};
    if (gReport.inVisit) ReportVisitEnd("failed", 0, 0);
    c->result = CombinedResult(c->visits, c->result);
  }
  if (hasStatus) {
    c->iocStatus = Number(status);
    c->iocLogInfo = Number(logInfo);
  }
  gReport.inCommand = FALSE;
}

VOID ReportDataText(const CHAR* key, const CHAR* value) {
  COMMAND* c = Current();
  if (c != nullptr) SetField(&c->data, key, Text(value));
}

VOID ReportDataBool(const CHAR* key, BOOLEAN value) {
  COMMAND* c = Current();
  if (c != nullptr) SetField(&c->data, key, Bool(value));
}

VOID ReportDataNumber(const CHAR* key, U32 value) {
  COMMAND* c = Current();
  if (c != nullptr) SetField(&c->data, key, Number(value));
}

// The index of the command's list of that key, opened when it has none.
static size_t ListOf(COMMAND* c, const CHAR* key) {
  for (size_t i = 0; i < c->lists.size(); i++) {
    if (c->lists[i].key == key) return i;
  }
  c->lists.push_back(NAMED_LIST{key, {}});
  return c->lists.size() - 1;
}

VOID ReportDataList(const CHAR* key) {
  COMMAND* c = Current();
  if (c != nullptr) (void)ListOf(c, key);
}

VOID ReportDataItemBegin(const CHAR* list) {
  COMMAND* c = Current();
  if (c == nullptr) return;
  const size_t at = ListOf(c, list);
  c->lists[at].items.push_back(RECORD{});
  gReport.itemList = static_cast<long>(at);
}

// The record the item setters fill: the last one appended by the current command.
static RECORD* CurrentItem() {
  COMMAND* c = Current();
  if (c == nullptr || gReport.itemList < 0) return nullptr;
  NAMED_LIST& list = c->lists[static_cast<size_t>(gReport.itemList)];
  return list.items.empty() ? nullptr : &list.items.back();
}

// Sets one field of a record the setters fill; nothing when there is no such record now.
static VOID SetIn(RECORD* r, const CHAR* key, const VALUE& v) {
  if (r != nullptr) SetField(r, key, v);
}

VOID ReportItemText(const CHAR* key, const CHAR* value) {
  SetIn(CurrentItem(), key, Text(value));
}

VOID ReportItemNumber(const CHAR* key, U32 value) {
  SetIn(CurrentItem(), key, Number(value));
}

VOID ReportItemBool(const CHAR* key, BOOLEAN value) {
  SetIn(CurrentItem(), key, Bool(value));
}

VOID ReportAdapterBegin(VOID) {
  COMMAND* c = Current();
  if (c == nullptr) return;
  RECORD record;
  for (const CHAR* key : kAdapterKeys) record.push_back(FIELD{key, VALUE{}});
  c->hasAdapters = TRUE;
  c->adapters.push_back(record);
}

VOID ReportAdapterText(const CHAR* key, const CHAR* value) {
  SetIn(CurrentAdapter(), key, Text(value));
}

VOID ReportAdapterNumber(const CHAR* key, U32 value) {
  SetIn(CurrentAdapter(), key, Number(value));
}

VOID ReportAdapterBool(const CHAR* key, BOOLEAN value) {
  SetIn(CurrentAdapter(), key, Bool(value));
}

VOID ReportFinish(U8 exitStatus, U16 argc, CHAR** argv) {
  if (!gReport.on) return;
  // A command that never reached its end (none should) is closed as failed.
  if (gReport.inCommand) ReportCommandEnd("failed", -1, FALSE, 0, 0);
  WRITER w;
  w.Open('{');
  WriteHeader(&w, exitStatus, argc, argv);
  WriteMessages(&w);
  w.Key("commands");
  w.Open('[');
  for (const COMMAND& c : gReport.commands) WriteCommand(&w, c);
  w.Close(']');
  WriteRawBytes(&w);
  w.Close('}');
  w.out += '\n';
  FILE* out = PalOutStream();
  fwrite(w.out.data(), 1, w.out.size(), out);
  fflush(out);
}
