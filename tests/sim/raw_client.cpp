// SPDX-License-Identifier: Apache-2.0
// A driver client written from the driver records alone: it opens /dev/kiv2ctl itself, lays out
// the adapter information, controller command (64-bit form) and hard reset records by hand and
// checks the bytes that come back. It runs under `kivsim run` on a fresh `default` host and knows
// nothing of kivsim's code. Exit status 0 when every check passed.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
// Check updates both counters; main turns them into the closing tally and the exit status.
int gChecks = 0, gFailed = 0;

// A failed check is printed and counted but does not stop the run, so the checks after it still
// execute on whatever the buffers hold.
void Check(bool ok, const char* what) {
  ++gChecks;
  if (!ok) {
    ++gFailed;
    std::printf("FAILED: %s\n", what);
  }
}

// Stores the low byte first whatever the host's byte order: 0x0072 becomes 72 00 00 00.
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
// Only the address goes into the record, so the buffer it points to must stay alive until the
// ioctl returns.
void Put64(uint8_t* p, const void* address) {
  uint64_t v = reinterpret_cast<uintptr_t>(address);
  Put32(p, static_cast<uint32_t>(v));
  Put32(p + 4, static_cast<uint32_t>(v >> 32));
}
// The top byte is widened to unsigned before the shift because a value such as 0xEA000000, which
// FirmwareTransfer expects, would not fit in a signed int.
uint32_t Get32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24);
}
uint32_t Get16(const uint8_t* p) {
  return p[0] | (p[1] << 8);
}

// IOCTL_IOC_INFO: 92 bytes, header {AdapterNumber, PortNumber 0, RecordSize 92}.
int IocInfo(int fd, uint32_t adapter, uint8_t (&record)[92]) {
  // Callers reuse one buffer for several adapters; clearing it keeps an earlier answer from
  // satisfying a later check.
  std::memset(record, 0, sizeof record);
  Put32(record, adapter);
  // RecordSize matches the size encoded in the request number below: 0x5C is 92.
  Put32(record + 8, 92);
  return ioctl(fd, 0xC05C4C11UL, record);
}

// IOCTL_COMMAND, 64-bit form: header 0..11, timeout 12, reply address 16, data-in 24, data-out 32,
// sense 40, maximum reply bytes 48, data-in size 52, data-out size 56, sense size 60, request words
// 64, request message from 68; RequestLength + 72 bytes with the last 4 zero.
int Command(int fd, uint32_t adapter, const Bytes& request, uint8_t* reply, uint32_t replyLength,
            void* in = nullptr, uint32_t inLength = 0, const void* out = nullptr,
            uint32_t outLength = 0, uint32_t recordSize = 72) {
  // The message starts at 68, so 72 extra bytes leave four zero bytes behind it: a 12-byte request
  // gives an 84-byte record with the message in 68..79.
  Bytes record(request.size() + 72, 0);
  Put32(&record[0], adapter);
  // This is the fixed 72 (0x48 in the request number) and does not grow with the message.
  // MalformedRecord passes 56 here to provoke a refusal.
  Put32(&record[8], recordSize);
  Put32(&record[12], 60);
  Put64(&record[16], reply);
  // The data addresses stay zero when their length is zero, whatever pointer the caller gave.
  if (inLength) Put64(&record[24], in);
  if (outLength) Put64(&record[32], out);
  Put32(&record[48], replyLength);
  Put32(&record[52], inLength);
  Put32(&record[56], outLength);
  // The count is in 32-bit words, so a request must be a multiple of 4 bytes long: 12 bytes give
  // 3, a 36-byte transfer gives 9.
  Put32(&record[64], static_cast<uint32_t>(request.size() / 4));
  std::memcpy(&record[68], request.data(), request.size());
  return ioctl(fd, 0xC0484C14UL, record.data());
}

// Builds the request for both directions: function 0x12 reads a region into the data-in buffer and
// 0x09 writes one from the data-out buffer. The size is stored twice, at 12 and at 32, and the two
// must agree.
Bytes Transfer(uint8_t function, uint8_t type, uint32_t offset, uint32_t size, bool last) {
  Bytes m(36, 0);
  m[0] = type;
  m[3] = function;
  m[7] = last ? 1 : 0;
  Put32(&m[12], size);
  m[22] = 12;
  Put32(&m[28], offset);
  Put32(&m[32], size);
  return m;
}

void AdapterInformation(int fd) {
  uint8_t r[92];
  Check(IocInfo(fd, 0, r) == 0, "adapter 0 answers IOC_INFO");
  Check(Get32(r + 20) == 0x0072 && Get32(r + 24) == 3, "adapter 0 is device 0x0072 revision 3");
  Check(Get32(r + 28) == 0x3020 && Get32(r + 32) == 0x1000, "adapter 0 subsystem 0x1000:0x3020");
  Check(Get32(r + 84) == 0x00000100, "adapter 0 at location 0x100");
  // The text must be non-empty and have its zero byte within the 32 bytes from offset 48, that is
  // in 48..79.
  Check(r[48] != 0 && std::memchr(r + 48, 0, 32) != nullptr, "driver version is a terminated text");
  Check(IocInfo(fd, 1, r) == 0 && Get32(r + 20) == 0x0087 && Get32(r + 84) == 0x00000300,
        "adapter 1 is device 0x0087 at 0x300");
  Check(IocInfo(fd, 2, r) < 0, "adapter 2 does not exist");
}

void Facts(int fd) {
  Bytes request(12, 0);
  request[3] = 0x03;
  uint8_t reply[64];
  // A non-zero fill keeps untouched bytes from passing as a success status, which is 0 at offset
  // 14.
  std::memset(reply, 0xEE, sizeof reply);
  Check(Command(fd, 0, request, reply, 64) == 0, "IOC facts request completes");
  // 16 words are 64 bytes, exactly the size of the reply buffer.
  Check(reply[3] == 0x03 && reply[2] == 16, "IOC facts reply: function echo, 16 words");
  Check(Get16(reply + 14) == 0 && Get16(reply) == 0x0200, "IOC facts: success, MsgVersion 0x0200");
  Check(reply[22] == 1 && Get16(reply + 26) == 0x2213, "IOC facts: one port, IT product 0x2213");
}

void ConfigHeader(int fd) {
  Bytes request(28, 0);
  request[3] = 0x04;
  request[23] = 0x09;  // manufacturing page 0, header action 0
  uint8_t reply[24] = {};
  Check(Command(fd, 0, request, reply, 24) == 0 && Get16(reply + 14) == 0,
        "header of manufacturing page 0");
  // Only the low four bits of the type byte are compared; the upper bits may hold anything.
  Check(reply[21] == 19 && reply[22] == 0 && (reply[23] & 0x0F) == 0x09,
        "manufacturing page 0 is 19 words");
  // 16 bytes end before the page header at offset 20, so only the echoed function can be checked.
  uint8_t short_reply[16];
  std::memset(short_reply, 0, sizeof short_reply);
  Check(Command(fd, 0, request, short_reply, 16) == 0 && short_reply[3] == 0x04,
        "reply cut at 16 bytes");
}

void FirmwareTransfer(int fd) {
  uint8_t reply[24] = {};
  // With size 0 and no data buffer the reply carries the region's size at offset 20. It has to
  // exceed 256 for the read below to stay inside the region.
  Check(Command(fd, 0, Transfer(0x12, 0x01, 0, 0, false), reply, 24) == 0 &&
            Get32(reply + 20) > 0x100,
        "size query of the firmware region");
  uint8_t head[256];
  Check(Command(fd, 0, Transfer(0x12, 0x01, 0, 256, false), reply, 24, head, 256) == 0 &&
            Get16(reply + 14) == 0,
        "first 256 bytes of the firmware");
  Check(Get32(head) == 0xEA000000 && Get32(head + 4) == 0x5AFAA55A, "firmware header signatures");

  Bytes image(1024);
  // The pattern runs 5A, 5B, 58 and so on, so a buffer left zeroed cannot compare equal to it.
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i ^ 0x5A);
  uint8_t dreply[20] = {};
  Check(Command(fd, 0, Transfer(0x09, 0x02, 0, 1024, true), dreply, 20, nullptr, 0, image.data(),
                1024) == 0 &&
            Get16(dreply + 14) == 0 && dreply[3] == 0x09,
        "boot-services download");
  Bytes back(1024, 0);
  // The count at offset 20 shows that the region now has the downloaded length, which the next
  // check builds on.
  Check(Command(fd, 0, Transfer(0x12, 0x02, 0, 1024, false), reply, 24, back.data(), 1024) == 0 &&
            Get32(reply + 20) == 1024 && back == image,
        "boot services read back as written");
  // 1000 + 100 passes the 1024 bytes just written. The ioctl itself still returns 0; the refusal
  // appears only in the reply's status word.
  Check(Command(fd, 0, Transfer(0x12, 0x02, 1000, 100, false), reply, 24, back.data(), 100) == 0 &&
            Get16(reply + 14) == 0x0007,
        "a piece beyond the region's end gets 0x0007");
}

void MalformedRecord(int fd) {
  Bytes request(12, 0);
  request[3] = 0x03;
  uint8_t reply[64];
  // Cleared first so that EINVAL can only come from this call.
  errno = 0;
  Check(Command(fd, 0, request, reply, 64, nullptr, 0, nullptr, 0, 56) == -1 && errno == EINVAL,
        "a 32-bit RecordSize is refused with EINVAL");
}

void HardReset(int fd) {
  uint8_t record[12] = {};
  Check(ioctl(fd, 0xC00C4C18UL, record) == 0, "hard reset of adapter 0");
  // The same record is used again with only the adapter number replaced; 9 names no adapter on
  // this host.
  Put32(record, 9);
  Check(ioctl(fd, 0xC00C4C18UL, record) < 0, "hard reset of a missing adapter fails");
}

}  // namespace

int main() {
  errno = 0;
  Check(open("/dev/kiv2ctl_sv", O_RDWR) == -1 && errno == ENOENT, "/dev/kiv2ctl_sv has no adapter");
  int fd = open("/dev/kiv2ctl", O_RDWR);
  Check(fd >= 0, "/dev/kiv2ctl opens");
  // Everything below needs the descriptor, so the run ends here without the tally.
  if (fd < 0) return 1;
  AdapterInformation(fd);
  Facts(fd);
  ConfigHeader(fd);
  FirmwareTransfer(fd);
  MalformedRecord(fd);
  // The reset comes last, so none of the other groups runs against an adapter that has just been
  // reset.
  HardReset(fd);
  Check(close(fd) == 0, "close");
  std::printf("raw client: %d of %d checks passed\n", gChecks - gFailed, gChecks);
  return gFailed == 0 ? 0 : 1;
}
