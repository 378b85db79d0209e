// SPDX-License-Identifier: Apache-2.0
// The controller side of kivsim: one function per controller message (IOC facts, configuration,
// port facts, firmware download and upload, toolbox clean, SAS IO unit control) and the hard
// reset. Each handler reads the request at explicit offsets, answers with an IOCStatus and changes
// the adapter's state the way a controller would; the function table drives the dispatch.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "kivsim_model.h"

namespace kivsim {
namespace {

constexpr uint16_t kSuccess = 0x0000, kInvalidFunction = 0x0001, kInvalidField = 0x0007,
                   kConfigInvalidAction = 0x0020, kConfigInvalidPage = 0x0022,
                   kConfigInvalidData = 0x0023, kConfigNoDefaults = 0x0024;

// Configuration actions (request byte 0).
constexpr uint8_t kActionHeader = 0x00, kActionReadCurrent = 0x01, kActionWriteCurrent = 0x02,
                  kActionDefault = 0x03, kActionWriteNvram = 0x04, kActionReadDefault = 0x05,
                  kActionReadNvram = 0x06;

struct Context {
  Adapter& adapter;
  ConstBytes msg;
  ConstBytes dataOut;
  MutBytes dataIn;
  Exchange& ex;
  MutBytes reply() { return MutBytes(ex.reply); }
};

using Handler = uint16_t (*)(Context&);

// ---- IOC facts ----------------------------------------------------------------------------------

uint16_t IocFacts(Context& c) {
  const Adapter& a = c.adapter;
  MutBytes r = c.reply();
  Wr16(r, 0, a.msgVersion);
  Wr16(r, 4, 0x2300);  // HeaderVersion
  Wr8(r, 6, a.adapterNumber);
  Wr16(r, 12, a.iocExceptions);
  Wr8(r, 20, 128);  // MaxChainDepth
  Wr8(r, 21, a.whoInit);
  Wr8(r, 22, a.numberOfPorts);
  Wr8(r, 23, 16);       // MaxMSIxVectors
  Wr16(r, 24, 0x0F00);  // RequestCredit
  Wr16(r, 26, a.productId);
  Wr32(r, 28, a.iocCapabilities);
  Wr32(r, 32, a.fwVersion);
  Wr16(r, 36, kMaxRequestWords);  // IOCRequestFrameSize, in words
  Wr16(r, 38, 128);               // IOCMaxChainSegmentSize
  Wr16(r, 40, 1);                 // MaxInitiators
  Wr16(r, 42, 256);               // MaxTargets
  Wr16(r, 44, 8);                 // MaxSasExpanders
  Wr16(r, 46, 8);                 // MaxEnclosures
  Wr16(r, 48, 0x0003);            // ProtocolFlags: SCSI target and initiator
  Wr16(r, 50, 0x40);              // HighPriorityCredit
  Wr16(r, 52, 0x1FF0);            // MaxReplyDescriptorPostQueueDepth
  Wr8(r, 54, 32);                 // ReplyFrameSize
  Wr8(r, 55, 0);                  // MaxVolumes
  Wr16(r, 56, 0x0120);            // MaxDevHandle
  Wr16(r, 58, 128);               // MaxPersistentEntries
  Wr16(r, 60, 9);                 // MinDevHandle
  return kSuccess;
}

// ---- Port facts ---------------------------------------------------------------------------------

uint16_t PortFacts(Context& c) {
  MutBytes r = c.reply();
  uint32_t port = Rd8(c.msg, 6);
  Wr8(r, 6, port);
  if (port >= c.adapter.numberOfPorts) return kInvalidField;
  Wr8(r, 21, 0x30);     // PortType: SAS
  Wr16(r, 24, 0x0100);  // MaxPostedCmdBuffers
  return kSuccess;
}

// ---- Configuration pages ------------------------------------------------------------------------

uint8_t Attributes(ConstBytes page) {
  return Rd8(page, 3) & 0xF0;
}

void ReplyHeader(MutBytes r, ConstBytes page, bool ext) {
  for (size_t i = 0; i < 4; ++i) Wr8(r, 20 + i, Rd8(page, i));
  if (ext) {
    Wr16(r, 4, Rd16(page, 4));
    Wr8(r, 6, Rd8(page, 6));
  }
}

uint16_t ReadPage(Context& c, PageCopies& copies, int copy, bool ext) {
  if (copy == kCopyNvram) {
    const Bytes& ref = copies[kCopyCurrent] ? *copies[kCopyCurrent]
                       : copies[kCopyNvram] ? *copies[kCopyNvram]
                                            : *copies[kCopyDefault];
    if (!(Attributes(ref) & kAttrPersistent)) return kConfigInvalidAction;
  }
  if (!copies[copy]) return kConfigInvalidPage;
  const Bytes& page = *copies[copy];
  if (c.dataIn.size() < page.size()) return kConfigInvalidData;
  std::memcpy(c.dataIn.data(), page.data(), page.size());
  c.ex.dataInWritten = page.size();
  ReplyHeader(c.reply(), page, ext);
  return kSuccess;
}

uint16_t WritePage(Context& c, PageCopies& copies, int copy, const Bytes& ref, bool ext) {
  uint8_t needed = copy == kCopyNvram ? kAttrPersistent : (kAttrPersistent | kAttrChangeable);
  if (!(Attributes(ref) & needed)) return kConfigInvalidAction;
  size_t length = ref.size(), headerSize = ext ? 8 : 4;
  if (c.dataOut.size() < length) return kConfigInvalidData;
  ConstBytes data = c.dataOut.first(length);
  // The written page must describe the same page; its attribute bits are the controller's own.
  bool same = (data[3] & 0x0F) == (ref[3] & 0x0F) && data[2] == ref[2] &&
              (ext ? Rd16(data, 4) == Rd16(ref, 4) && data[6] == ref[6] : data[1] == ref[1]);
  if (!same) return kConfigInvalidData;
  Bytes page(data.begin(), data.end());
  std::copy(ref.begin(), ref.begin() + static_cast<long>(headerSize), page.begin());
  copies[copy] = std::move(page);
  c.ex.changed = true;
  ReplyHeader(c.reply(), ref, ext);
  return kSuccess;
}

uint16_t Config(Context& c) {
  MutBytes r = c.reply();
  uint8_t action = c.msg[0], type = c.msg[23] & 0x0F, number = c.msg[22], extType = c.msg[6];
  Wr16(r, 4, Rd16(c.msg, 4));
  Wr8(r, 6, extType);
  for (size_t i = 20; i < 24; ++i) Wr8(r, i, c.msg[i]);
  int kind = FindPageKind(type, number, extType);
  if (kind < 0 || Rd32(c.msg, 24) != 0) return kConfigInvalidPage;
  PageCopies& copies = c.adapter.pages[kind];
  const std::optional<Bytes>* ref = nullptr;
  for (const auto& copy : copies)
    if (!ref && copy) ref = &copy;
  if (!ref) return kConfigInvalidPage;
  bool ext = type == 0x0F;
  const Bytes refPage = **ref;
  switch (action) {
    case kActionHeader:
      ReplyHeader(r, refPage, ext);
      return kSuccess;
    case kActionReadCurrent:
      return ReadPage(c, copies, kCopyCurrent, ext);
    case kActionReadDefault:
      return ReadPage(c, copies, kCopyDefault, ext);
    case kActionReadNvram:
      return ReadPage(c, copies, kCopyNvram, ext);
    case kActionWriteCurrent:
      return WritePage(c, copies, kCopyCurrent, refPage, ext);
    case kActionWriteNvram:
      return WritePage(c, copies, kCopyNvram, refPage, ext);
    case kActionDefault:  // restore defaults
      if (!(Attributes(refPage) & (kAttrPersistent | kAttrChangeable))) return kConfigInvalidAction;
      if (!copies[kCopyDefault]) return kConfigNoDefaults;
      copies[kCopyCurrent] = copies[kCopyNvram] = copies[kCopyDefault];
      c.ex.changed = true;
      ReplyHeader(r, refPage, ext);
      return kSuccess;
    default:
      return kConfigInvalidAction;  // GET_CHANGEABLE and anything else
  }
}

// ---- Firmware download and upload ---------------------------------------------------------------

// Adapters of the ZPI 2.5 generation take the short request forms (offset and size at 24 and 28).
bool IsZpi25(const Adapter& a) {
  return a.deviceId >= 0x90 && a.deviceId <= 0x97;
}

struct Transfer {
  bool ok;
  uint32_t offset, size;
};

Transfer ReadTransfer(const Context& c) {
  if (IsZpi25(c.adapter)) return {c.msg.size() >= 32, Rd32(c.msg, 24), Rd32(c.msg, 28)};
  // ZPI2 form: a transaction context element with 12 bytes of details precedes offset and size.
  return {c.msg.size() >= 36 && Rd8(c.msg, 22) == 12, Rd32(c.msg, 28), Rd32(c.msg, 32)};
}

const RegionKind* RegionByType(int type, bool download) {
  for (const RegionKind& r : kRegionKinds)
    if ((download ? r.downloadType : r.uploadType) == type) return &r;
  return nullptr;
}

uint16_t CommitDownload(Adapter& a, int type, Bytes image) {
  if (type == 0x0A) {
    std::string err = SplitFlash(image, a.regions);
    return err.empty() ? kSuccess : kInvalidField;
  }
  BlobPtr blob = Blob::FromBytes(std::move(image));
  if (type == 0x02) {
    a.regions[kRegBoot] = blob;
    return kSuccess;
  }
  // Firmware lands in the firmware region and is copied to the backup region.
  a.regions[kRegFirmware] = blob;
  a.regions[kRegBackup] = blob;
  bool corrupt = std::any_of(a.faults.begin(), a.faults.end(), [](const FaultRule& f) {
    return f.kind == FaultRule::kCorruptBackup;
  });
  if (corrupt && blob->size() > 0) {
    Bytes bad = blob->bytes();
    bad[bad.size() / 2] ^= 0xFF;
    a.regions[kRegBackup] = Blob::FromBytes(std::move(bad));
  }
  return kSuccess;
}

uint16_t Download(Context& c) {
  Adapter& a = c.adapter;
  Transfer t = ReadTransfer(c);
  int type = c.msg[0];
  bool last = (c.msg[7] & 0x01) != 0;
  const RegionKind* region = RegionByType(type, true);
  if (!t.ok || !region || t.size != c.dataOut.size()) return kInvalidField;
  // Segments must follow each other: offset 0 starts an image, every other offset continues it.
  if (t.offset == 0) {
    a.staging = Staging{type, {}};
  } else if (a.staging.imageType != type || t.offset != a.staging.bytes.size()) {
    a.staging = Staging{};
    return kInvalidField;
  }
  if (a.staging.bytes.size() + t.size > region->capacity) {
    a.staging = Staging{};
    return kInvalidField;
  }
  a.staging.bytes.insert(a.staging.bytes.end(), c.dataOut.begin(), c.dataOut.end());
  if (!last) return kSuccess;
  Bytes image = std::move(a.staging.bytes);
  a.staging = Staging{};
  uint16_t status = CommitDownload(a, type, std::move(image));
  c.ex.changed = status == kSuccess;
  return status;
}

uint16_t Upload(Context& c) {
  Adapter& a = c.adapter;
  Transfer t = ReadTransfer(c);
  const RegionKind* region = RegionByType(c.msg[0], false);
  if (!t.ok || !region) return kInvalidField;
  // The complete flash is composed piece by piece: only the asked range, never the whole 4 MiB.
  const BlobPtr stored = region->stored < 0 ? nullptr : a.regions[region->stored];
  size_t size = region->stored < 0 ? kFlashSize : stored ? stored->size() : 0;
  uint32_t reported = static_cast<uint32_t>(size);
  for (const FaultRule& f : a.faults)
    if (f.kind == FaultRule::kUploadSize && &kRegionKinds[f.region] == region) reported = f.bytes;
  Wr32(c.reply(), 20, reported);     // ActualImageSize
  if (t.size == 0) return kSuccess;  // the size query
  if (t.size > c.dataIn.size() || t.offset > size || t.size > size - t.offset) return kInvalidField;
  MutBytes piece = c.dataIn.first(t.size);
  if (region->stored < 0)
    ComposeFlashRange(a, t.offset, piece);
  else
    std::memcpy(piece.data(), stored->bytes().data() + t.offset, t.size);
  c.ex.dataInWritten = t.size;
  return kSuccess;
}

// ---- Toolbox clean ------------------------------------------------------------------------------

// Persistent pages go back to their defaults (a page without defaults loses its NVRAM copy).
void CleanPages(Adapter& a, bool manufacturing) {
  for (int k = 0; k < kPageCount; ++k) {
    if ((kPageKinds[k].type == 0x09) != manufacturing) continue;
    PageCopies& p = a.pages[k];
    if (p[kCopyNvram]) p[kCopyNvram] = p[kCopyDefault];
  }
}

struct CleanRow {
  uint32_t flag;
  void (*erase)(Adapter&);
};
const CleanRow kCleanRows[] = {
    {0x00000001, [](Adapter&) {}},  // NVSRAM: kivsim keeps nothing there
    {0x00000002, [](Adapter&) {}},  // SEEPROM: likewise
    {0x00000004,                    // FLASH: everything but the manufacturing data
     [](Adapter& a) {
       a.regions[kRegFirmware] = a.regions[kRegBackup] = a.regions[kRegBoot] = nullptr;
       CleanPages(a, false);
     }},
    {0x01000000, [](Adapter&) {}},  // INITIALIZATION: part of the firmware image here
    {0x02000000, [](Adapter&) {}},  // ALTAN: no such region
    {0x08000000, [](Adapter& a) { a.regions[kRegBackup] = nullptr; }},
    {0x10000000, [](Adapter& a) { a.regions[kRegFirmware] = nullptr; }},
    {0x20000000, [](Adapter& a) { CleanPages(a, false); }},
    {0x40000000,
     [](Adapter& a) {
       a.regions[kRegMpb] = nullptr;
       CleanPages(a, true);
     }},
    {0x80000000, [](Adapter& a) { a.regions[kRegBoot] = nullptr; }},
};

uint16_t Toolbox(Context& c) {
  if (c.msg[0] != 0x00) return kInvalidField;  // only the clean tool
  uint32_t flags = Rd32(c.msg, 12);
  for (const CleanRow& row : kCleanRows)
    if (flags & row.flag) row.erase(c.adapter);
  c.ex.changed = true;
  return kSuccess;
}

// ---- SAS IO unit control ------------------------------------------------------------------------

uint16_t SasIoUnitControl(Context& c) {
  // Only "clear all persistent device mappings" is modelled; kivsim keeps no mapping table.
  return c.msg[0] == 0x02 ? kSuccess : kInvalidField;
}

// ---- Dispatch -----------------------------------------------------------------------------------

// Which requests of a function may change the saved state (nullptr: none of them).
using ChangeTest = bool (*)(ConstBytes msg);
bool Always(ConstBytes) {
  return true;
}
bool ConfigWrites(ConstBytes msg) {
  return msg[0] == kActionWriteCurrent || msg[0] == kActionWriteNvram || msg[0] == kActionDefault;
}

struct FunctionRow {
  uint8_t function;
  uint32_t minLength;    // shortest request message
  uint32_t replyLength;  // bytes of the reply message
  bool echoByte0;        // byte 0 of the reply repeats the request's (action, image type, tool)
  Handler handler;
  ChangeTest mayChange;
};
const FunctionRow kFunctions[] = {
    {0x03, 12, 64, false, IocFacts, nullptr},        {0x04, 28, 24, true, Config, ConfigWrites},
    {0x05, 12, 28, false, PortFacts, nullptr},       {0x09, 32, 20, true, Download, Always},
    {0x12, 32, 24, true, Upload, nullptr},           {0x17, 16, 20, true, Toolbox, Always},
    {0x1B, 20, 20, true, SasIoUnitControl, nullptr},
};

const FunctionRow* FindFunction(uint8_t function) {
  for (const FunctionRow& f : kFunctions)
    if (f.function == function) return &f;
  return nullptr;
}

}  // namespace

bool MessageMayChange(ConstBytes msg) {
  if (msg.size() < 4) return false;
  const FunctionRow* row = FindFunction(msg[3]);
  return row && row->mayChange && msg.size() >= row->minLength && row->mayChange(msg);
}

Exchange ProcessMessage(Adapter& adapter, ConstBytes msg, ConstBytes dataOut, MutBytes dataIn) {
  Exchange ex;
  uint8_t function = static_cast<uint8_t>(Rd8(msg, 3));
  const FunctionRow* row = FindFunction(function);
  ex.reply.assign(row ? row->replyLength : 20, 0);
  MutBytes r(ex.reply);
  Wr8(r, 2, static_cast<uint32_t>(ex.reply.size() / 4));  // MsgLength
  Wr8(r, 3, function);
  for (size_t i = 7; i < 10; ++i) Wr8(r, i, Rd8(msg, i));  // MsgFlags, VP_ID, VF_ID
  if (row && row->echoByte0) Wr8(r, 0, Rd8(msg, 0));
  uint32_t status = kInvalidFunction;
  std::optional<uint32_t> logInfo;
  const FaultRule* rule = nullptr;
  for (const FaultRule& f : adapter.faults)
    if (f.kind == FaultRule::kStatus && f.function == function && (!f.sub || *f.sub == Rd8(msg, 0)))
      rule = &f;
  if (rule) {
    status = rule->iocStatus;
    logInfo = rule->logInfo;
  } else if (row) {
    if (msg.size() < row->minLength) {
      status = kInvalidField;
    } else {
      Context c{adapter, msg, dataOut, dataIn, ex};
      status = row->handler(c);
    }
  }
  Wr16(r, 14, status | (logInfo ? 0x8000u : 0u));
  Wr32(r, 16, logInfo.value_or(0));
  return ex;
}

bool HardReset(Adapter& a) {
  for (const FaultRule& f : a.faults)
    if (f.kind == FaultRule::kResetFail) return false;
  for (PageCopies& p : a.pages)
    if (p[kCopyNvram]) p[kCopyCurrent] = p[kCopyNvram];
  a.staging = Staging{};
  a.regions[kRegRunning] = a.regions[kRegFirmware];
  // The NVDATA of the new firmware becomes the controller's default and persistent NVDATA.
  if (FactsFromFirmware(a)) {
    uint32_t nvdata = Rd32(a.regions[kRegRunning]->bytes(), 24);
    int io0 = FindPageKind("iounit0");
    for (int copy : {kCopyCurrent, kCopyDefault}) {
      auto& page = a.pages[io0][copy];
      if (page && page->size() >= 20) {
        Wr32(MutBytes(*page), 12, nvdata);
        Wr32(MutBytes(*page), 16, nvdata);
      }
    }
  }
  return true;
}

}  // namespace kivsim
