// SPDX-License-Identifier: Apache-2.0
// Uploads: the NVDATA image taken out of an uploaded firmware image (which image, how long, and the
// refusals that leave the file empty), and a region upload whose file write stops part way, which
// must not leave a partial copy behind.
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <string>

#include "opcodes.h"
#include "operation_host.h"
#include "operations.h"
#include "palmemio.h"
#include "upload.h"

namespace {

// The first NVDATA header of a built image, found by walking its chain (NextImageHeaderOffset of
// the main header at 0x30, then of each header at 12): its file offset and its ImageSize field.
struct NvdataHeader {
  size_t offset;
  uint32_t imageSize;
};
uint32_t Word(const testkit::Bytes& b, size_t off) {
  return b[off] | (b[off + 1] << 8) | (b[off + 2] << 16) |
         (static_cast<uint32_t>(b[off + 3]) << 24);
}
NvdataHeader FirstNvdata(const testkit::Bytes& fw) {
  for (size_t off = Word(fw, 0x30); off != 0 && off + 64 <= fw.size(); off = Word(fw, off + 12)) {
    if (fw[off] == testkit::kExtNvdata) return {off, Word(fw, off + 8)};
  }
  ADD_FAILURE() << "no NVDATA image";
  return {0, 0};
}

const std::string kNotFound = "\t\tERROR: NVDATA Image not found in Firmware Image from Flash.\n\n";
const std::string kBadSize =
    "\t\tERROR: NVDATA Image size does not fit the Firmware Image from Flash.\n\n";

// The default firmware with its NVDATA image moved to the end of the chain and the file, and that
// image's ImageSize field set by `size` (given the size it really has).
testkit::Bytes NvdataLast(const std::function<uint32_t(uint32_t)>& size) {
  testkit::FirmwareOptions o = testkit::DefaultFirmwareOptions();
  auto& chain = o.chain;
  for (size_t i = 0; i < chain.size(); ++i) {
    if (chain[i].type == testkit::kExtNvdata) {
      testkit::ExtImage nv = chain[i];
      chain.erase(chain.begin() + static_cast<long>(i));
      chain.push_back(nv);
      break;
    }
  }
  const testkit::Bytes plain = testkit::BuildFirmware(o);
  const NvdataHeader nv = FirstNvdata(plain);
  o.chain.back().imageSize = size(static_cast<uint32_t>(plain.size() - nv.offset));
  return testkit::BuildFirmware(o);
}

struct NvdataCase {
  const char* name;
  testkit::Bytes firmware;
  std::string output;
  bool written;
};

TEST(NvdataFromFirmware, TheFileHoldsTheFirstNvdataImageFromItsHeaderForImageSizeBytes) {
  testkit::FirmwareOptions two = testkit::DefaultFirmwareOptions();
  two.chain.push_back(two.Ext(testkit::kExtNvdata));
  two.chain.back().nvdata.pciDeviceId = 0x0087;
  testkit::FirmwareOptions none = testkit::DefaultFirmwareOptions();
  std::erase_if(none.chain,
                [](const testkit::ExtImage& e) { return e.type == testkit::kExtNvdata; });
  testkit::FirmwareOptions unsigned_ = testkit::DefaultFirmwareOptions();
  unsigned_.signature0 ^= 1;

  const NvdataCase cases[] = {
      {"default firmware", testkit::DefaultFirmware(), "", true},
      {"two NVDATA images: the first", testkit::BuildFirmware(two), "", true},
      {"ends exactly at the end of the image", NvdataLast([](uint32_t real) { return real; }), "",
       true},
      {"header alone", NvdataLast([](uint32_t) { return 64u; }), "", true},
      {"no NVDATA image", testkit::BuildFirmware(none), kNotFound, false},
      {"header signature wrong", testkit::BuildFirmware(unsigned_), kNotFound, false},
      {"one byte past the end", NvdataLast([](uint32_t real) { return real + 1; }), kBadSize,
       false},
      {"size that wraps around", NvdataLast([](uint32_t) { return 0xFFFFFFF0u; }), kBadSize, false},
      {"shorter than its header", NvdataLast([](uint32_t) { return 63u; }), kBadSize, false},
  };
  const std::string path = ::testing::TempDir() + "/nvdata_upload.bin";
  for (const NvdataCase& c : cases) {
    ResetAllModules();
    std::FILE* out = std::tmpfile();
    PalSetOutput(out);
    U32 size = 0;
    const U32 file = FileOpen(path.c_str(), "wb", &size);
    ASSERT_NE(file, INVALID_FILE);
    const BOOLEAN ok =
        WriteNvdataImage(c.firmware.data(), static_cast<U32>(c.firmware.size()), file);
    FileClose(file);
    std::rewind(out);
    std::string shown;
    for (int ch = std::fgetc(out); ch != EOF; ch = std::fgetc(out))
      shown.push_back(static_cast<char>(ch));
    std::fclose(out);
    PalSetOutput(nullptr);

    EXPECT_EQ(ok, c.written ? TRUE : FALSE) << c.name;
    EXPECT_EQ(shown, c.output) << c.name;
    std::ifstream in(path, std::ios::binary);
    const testkit::Bytes got((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    if (!c.written) {
      EXPECT_TRUE(got.empty()) << c.name;
      continue;
    }
    const NvdataHeader nv = FirstNvdata(c.firmware);
    ASSERT_EQ(got.size(), nv.imageSize) << c.name;
    EXPECT_EQ(got[0], testkit::kExtNvdata) << c.name;
    EXPECT_TRUE(
        std::equal(got.begin(), got.end(), c.firmware.begin() + static_cast<long>(nv.offset)))
        << c.name;
  }
  std::remove(path.c_str());
}

TEST(NvdataFromFirmware, AFullDeviceFailsTheWrite) {
  ResetAllModules();
  std::FILE* out = std::tmpfile();
  PalSetOutput(out);
  U32 size = 0;
  const U32 file = FileOpen("/dev/full", "wb", &size);
  ASSERT_NE(file, INVALID_FILE);
  const testkit::Bytes fw = testkit::DefaultFirmware();
  EXPECT_FALSE(WriteNvdataImage(fw.data(), static_cast<U32>(fw.size()), file));
  FileClose(file);
  std::rewind(out);
  char shown[128] = {};
  EXPECT_GT(std::fread(shown, 1, sizeof shown - 1, out), 0u);
  EXPECT_STREQ(shown, "\t\tERROR: Unable to write to file.\n");
  std::fclose(out);
  PalSetOutput(nullptr);
}

class UploadOnHost : public OperationOnHost {};

// A write that stops part way (here the file size limit, with its signal ignored, as a full disk
// would): the command fails and the file is cut back to nothing, including what was still
// buffered for it when the write failed.
TEST_F(UploadOnHost, AWriteThatStopsPartWayLeavesAnEmptyFile) {
  const std::string path = host_ + "/fw-upload.bin";
  ASSERT_EQ(CreateCommand(OP_CODE_UPLOAD_FW), 0);
  ASSERT_TRUE(SetFileOne(path.c_str(), "wb"));
  U32 file = 0;
  ASSERT_TRUE(GetFileOne(&file));
  NewOutput();

  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  rlimit limited = before;
  limited.rlim_cur = 100000;
  void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  const BOOLEAN ok = UploadFWToFile(handle_, &status_, &logInfo_);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &before), 0);
  std::signal(SIGXFSZ, previous);
  FileClose(file);  // as the command manager does after the command

  EXPECT_FALSE(ok);
  EXPECT_EQ(NewOutput(),
            "\tExecuting Operation: Upload Firmware\n\n\t\tERROR: Unable to write to "
            "file.\n\tUpload Failed!\n\n");
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_size, 0);
  EXPECT_GT(Region("firmware").size(),
            100000u);  // the region is larger than what the limit let through
}

}  // namespace
