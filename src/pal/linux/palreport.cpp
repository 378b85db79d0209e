// The "-json" report: collects the shown texts, the commands and their data while the run goes,
// and writes them as one JSON document at its end. The writer is built here on the standard
// library alone; docs/json.md describes every field.
#include "palreport.h"

#include <cstdio>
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
  BOOLEAN hasAdapters = FALSE;
  std::vector<RECORD> adapters;
};

struct MESSAGE {
  const CHAR* severity;
  std::string text;
  long command;  // index into commands, -1 for none
};

// The report's state for the run, in one place (ReportReset brings it back).
struct REPORT_STATE {
  BOOLEAN on = FALSE;
  BOOLEAN inCommand = FALSE;
  std::vector<MESSAGE> messages;
  std::vector<COMMAND> commands;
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

// Severity of a shown text: its output type, and the system's convention that an error text
// starts "ERROR" after its tabs (texts shown at start-up and while parsing carry no type).
const CHAR* SeverityOf(U8 type, const CHAR* text) {
  if (type == OUTPUT_ERROR) return "error";
  if (type == OUTPUT_VERBOSE || type == OUTPUT_DEBUG) return "debug";
  const CHAR* p = text;
  while (*p == '\t') p++;
  if (p[0] == 'E' && p[1] == 'R' && p[2] == 'R' && p[3] == 'O' && p[4] == 'R') return "error";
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

class WRITER {
 public:
  std::string out;
  VOID Key(const CHAR* key) {
    Comma();
    out += ReportJsonString(key, std::char_traits<CHAR>::length(key));
    out += ':';
    afterKey_ = true;  // the value that follows needs no comma
  }
  VOID Value(const VALUE& v) {
    Comma();
    switch (v.kind) {
      case VALUE::NUL:
        out += "null";
        break;
      case VALUE::TEXT:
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
    first_ = true;
  }
  VOID Close(CHAR bracket) {
    out += bracket;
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
  VOID Comma() {
    if (afterKey_) {
      afterKey_ = false;
      first_ = false;
      return;
    }
    if (!first_) out += ',';
    first_ = false;
  }
  bool first_ = true;
  bool afterKey_ = false;
};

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
}

VOID WriteMessages(WRITER* w) {
  w->Key("messages");
  w->Open('[');
  for (const MESSAGE& m : gReport.messages) {
    w->Open('{');
    w->Key("severity");
    w->Value(Text(m.severity));
    w->Key("command");
    w->Value(m.command < 0 ? VALUE{} : Number(static_cast<unsigned long long>(m.command)));
    w->Key("text");
    w->Value(Text(m.text.c_str()));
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
  if (c.data.empty() && !c.hasAdapters) {
    w->Value(VALUE{});
  } else {
    w->Open('{');
    for (const FIELD& f : c.data) {
      w->Key(f.key.c_str());
      w->Value(f.value);
    }
    if (c.hasAdapters) {
      w->Key("adapters");
      w->Open('[');
      for (const RECORD& r : c.adapters) w->Record(r);
      w->Close(']');
    }
    w->Close('}');
  }
  w->Close('}');
}

}  // namespace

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
        // Not UTF-8: the byte stands for the character of its own number, so nothing is lost.
        AppendEscape(&out, c);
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

VOID ReportMessage(U8 type, const CHAR* text) {
  if (!gReport.on || text == nullptr) return;
  const long command = gReport.inCommand ? static_cast<long>(gReport.commands.size()) - 1 : -1;
  gReport.messages.push_back(MESSAGE{SeverityOf(type, text), text, command});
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
}

VOID ReportCommandEnd(const CHAR* result, S32 adapterIndex, BOOLEAN hasStatus, U16 status,
                      U32 logInfo) {
  COMMAND* c = Current();
  if (c == nullptr) return;
  c->result = result != nullptr ? result : "failed";
  c->adapter = adapterIndex < 0 ? VALUE{} : Number(static_cast<unsigned long long>(adapterIndex));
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

VOID ReportAdapterBegin(VOID) {
  COMMAND* c = Current();
  if (c == nullptr) return;
  RECORD record;
  for (const CHAR* key : kAdapterKeys) record.push_back(FIELD{key, VALUE{}});
  c->hasAdapters = TRUE;
  c->adapters.push_back(record);
}

VOID ReportAdapterText(const CHAR* key, const CHAR* value) {
  RECORD* r = CurrentAdapter();
  if (r != nullptr) SetField(r, key, Text(value));
}

VOID ReportAdapterNumber(const CHAR* key, U32 value) {
  RECORD* r = CurrentAdapter();
  if (r != nullptr) SetField(r, key, Number(value));
}

VOID ReportAdapterBool(const CHAR* key, BOOLEAN value) {
  RECORD* r = CurrentAdapter();
  if (r != nullptr) SetField(r, key, Bool(value));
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
  w.Close('}');
  w.out += '\n';
  FILE* out = PalOutStream();
  fwrite(w.out.data(), 1, w.out.size(), out);
  fflush(out);
}
