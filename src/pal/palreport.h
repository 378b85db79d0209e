// SPDX-License-Identifier: Apache-2.0
// The machine-readable report of a run ("-json"): every shown text, every command run with its
// result and the listing and test data as fields, written as one JSON document when the run ends.
// When the report is off every call here does nothing, so callers need not ask first.
#pragma once

#include <string>

#include "types.h"

// Version of the document's layout: fields are added in minor versions, never renamed or removed
// without a new major version.
#define REPORT_FORMAT_MAJOR 1
#define REPORT_FORMAT_MINOR 2

// Turns the report on: from now on no text goes to standard output (the log still gets them), every
// prompt reads the end of input, and ReportFinish writes the document.
VOID ReportStart(VOID);
BOOLEAN ReportMode(VOID);

// A text that the console would have shown, with its output type (OUTPUT_*). The print routing is
// the one caller.
VOID ReportMessage(U8 type, const CHAR* text);

// One command of the run: its option as typed ("-c" for the implied adapter choice), its opcode,
// its arguments, and whether the tool supplied it. Texts shown until ReportCommandEnd belong to it.
VOID ReportCommandBegin(U32 opcode, const CHAR* option, U32 argCount, const CHAR* const* args,
                        BOOLEAN implied);
// result: "success", "failed", "not_found", "exception" or "dry_run"; adapterIndex < 0 when no
// adapter is selected; the IOCStatus and IOCLogInfo are left out (null) when hasStatus is FALSE.
// A command that visited adapters has no adapter of its own, and its result is "failed" when any
// adapter failed ("dry_run" when none failed and one stopped for the dry run).
VOID ReportCommandEnd(const CHAR* result, S32 adapterIndex, BOOLEAN hasStatus, U16 status,
                      U32 logInfo);

// One adapter visited by an all-adapter command ("-fwall", "-biosall", "-resetall"): texts shown
// until ReportVisitEnd belong to it, and its first error text is its reason. result: "success",
// "failed", "skipped" or "dry_run".
VOID ReportVisitBegin(U32 index, const CHAR* pciAddress);
VOID ReportVisitEnd(const CHAR* result, U16 status, U32 logInfo);

// The run was ended by this stop signal ("SIGTERM"), held until the operation under way was done.
VOID ReportInterrupted(const CHAR* signalName);

// Data of the current command: named fields (a null value is JSON null) ...
VOID ReportDataText(const CHAR* key, const CHAR* value);
VOID ReportDataBool(const CHAR* key, BOOLEAN value);
VOID ReportDataNumber(const CHAR* key, U32 value);
// ... lists of records: ReportDataList opens an empty list under key (at most one list per key);
// ReportDataItemBegin appends a record to the list of that key (opening it when needed), and the
// item setters fill the last record appended ...
VOID ReportDataList(const CHAR* key);
VOID ReportDataItemBegin(const CHAR* list);
VOID ReportItemText(const CHAR* key, const CHAR* value);
VOID ReportItemNumber(const CHAR* key, U32 value);
VOID ReportItemBool(const CHAR* key, BOOLEAN value);
// ... and adapter records: ReportAdapterBegin opens a record with every adapter field null, the
// setters fill the last record opened.
VOID ReportAdapterBegin(VOID);
VOID ReportAdapterText(const CHAR* key, const CHAR* value);
VOID ReportAdapterNumber(const CHAR* key, U32 value);
VOID ReportAdapterBool(const CHAR* key, BOOLEAN value);

// Writes the document to standard output (one line), when the report is on.
VOID ReportFinish(U8 exitStatus, U16 argc, CHAR** argv);

// A JSON string literal (quotes included) holding these bytes: quote, backslash and control bytes
// escaped, valid UTF-8 kept, every other byte written as U+FFFD. The document lists each string
// that is not valid UTF-8 in "raw_bytes", with its exact bytes.
std::string ReportJsonString(const CHAR* bytes, size_t length);
// TRUE when the bytes are valid UTF-8 (no overlong form, surrogate or code point past U+10FFFF).
BOOLEAN ReportIsUtf8(const CHAR* bytes, size_t length);
