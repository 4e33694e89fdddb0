// The passes read the disk ahead in large pieces, keep recent pieces for the scan's step-backs
// and write output in large pieces. Carving an image the old way (every refill of the scan
// buffer read from the disk, every block written as it comes) must give the same files and the
// same messages, with fewer reads and writes. Images: the ground-truth fixtures, and images with
// headers whose files are rejected (a broken TIFF, a JPEG with a bad marker in its scan, a
// truncated JPEG), which make the scan step back and restart inside files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>

#include "engine/formats/carving_io.h"
#include "engine/carve/carving_run.h"
#include "engine/carve/carving_test_support.h"
#include "engine/formats/signature_index.h"
#include "engine/disk/base/engine_alloc.h"
#include "engine/formats/format_descriptors.h"
#include "testing/support/memory_disk.h"
#include "testing/support/test_paths.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using carvetest::MessageLog;

Bytes file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::map<std::string, Bytes> folder_contents(const fs::path& folder) {
  std::map<std::string, Bytes> files;
  for (const auto& entry : fs::directory_iterator(folder)) files[entry.path().filename().string()] = file_bytes(entry.path().string());
  return files;
}

// Pictures of the fixture and damaged copies, planted at odd and even multiples of the block size
// in turn (so that the block-size pass finds that size) in random filler.
Bytes image_with_rejected_headers(std::uint32_t block) {
  const Bytes plain = file_bytes(kvtest::fixture_path("source-plain.jpg"));
  const Bytes exif = file_bytes(kvtest::fixture_path("source-exif.jpg"));
  const Bytes progressive = file_bytes(kvtest::fixture_path("source-progressive.jpg"));
  const Bytes little = file_bytes(kvtest::fixture_path("source-little.tif"));
  const Bytes big = file_bytes(kvtest::fixture_path("source-big.tif"));
  const Bytes broken_tiff = {'I', 'I', 0x2A, 0, 0x00, 0xFF, 0xFF, 0xFF};  // IFD0 beyond any file
  Bytes bad_marker = exif;
  bad_marker[bad_marker.size() * 3 / 5] = 0xFF;
  bad_marker[bad_marker.size() * 3 / 5 + 1] = 0xC8;
  const Bytes truncated(exif.begin(), exif.begin() + static_cast<long>(exif.size() / 2));
  const Bytes* files[] = {&broken_tiff, &plain, &bad_marker, &little, &broken_tiff, &progressive,
                          &truncated,   &big,   &exif,       &plain,  &broken_tiff, &plain};
  std::vector<std::uint64_t> offsets;
  std::uint64_t at = block;
  bool odd = true;
  for (const Bytes* f : files) {
    offsets.push_back(at);
    at = (at + f->size() + block + block - 1) / block * block;
    odd = !odd;
    if (((at / block) % 2 == 1) != odd) at += block;
  }
  Bytes image(at + 2 * block);
  std::mt19937 random(block);
  std::generate(image.begin(), image.end(), [&random] { return static_cast<std::uint8_t>(random()); });
  for (std::size_t i = 0; i < offsets.size(); ++i)
    std::copy(files[i]->begin(), files[i]->end(), image.begin() + static_cast<long>(offsets[i]));
  return image;
}

struct Carved {
  std::map<std::string, Bytes> files;
  std::vector<std::string> messages;
  carving_io_counts io;
};

Carved carve(const Bytes& image, const std::string& name, bool direct) {
  kvtest::DiskGuard disk(kvtest::make_memory_disk(image, 512));
  const fs::path folder = fs::path(kvtest::scratch_dir()) / (name + (direct ? "-direct" : "-ahead"));
  MessageLog log;
  carving_io = {0, 0, 0};
  carving_io_direct = direct;
  carvetest::carve_whole_disk(disk, folder, MessageLog::window());
  carving_io_direct = false;
  return {folder_contents(folder), log.driver_messages(), carving_io};
}

Bytes image_named(const std::string& name) {
  if (name.rfind("rejected-", 0) == 0) return image_with_rejected_headers(std::stoul(name.substr(9)));
  return file_bytes(kvtest::fixture_path(name + ".img"));
}

class OldAndNewScan : public ::testing::TestWithParam<const char*> {};

}  // namespace

TEST_P(OldAndNewScan, WriteTheSameFilesAndMessagesWithFewerReadsAndWrites) {
  const Bytes image = image_named(GetParam());
  const Carved old_scan = carve(image, GetParam(), true);
  const Carved new_scan = carve(image, GetParam(), false);
  EXPECT_FALSE(old_scan.files.empty());
  EXPECT_TRUE(old_scan.files == new_scan.files);
  EXPECT_EQ(old_scan.messages, new_scan.messages);
  EXPECT_LE(new_scan.io.bytes_read, old_scan.io.bytes_read);
  EXPECT_LE(new_scan.io.write_calls, old_scan.io.write_calls);
}

INSTANTIATE_TEST_SUITE_P(Images, OldAndNewScan,
                         ::testing::Values("carve-512-random", "carve-512-zero", "carve-4096-random", "carve-4096-zero",
                                           "carve-65536-random", "carve-65536-zero", "rejected-512", "rejected-4096",
                                           "rejected-65536"),
                         [](const auto& info) {
                           std::string n = info.param;
                           std::replace(n.begin(), n.end(), '-', '_');
                           return n;
                         });

TEST(MainPass, ReadsEachByteOfTheDiskAtMostAboutOnceDespiteStepBacks) {
  for (std::uint32_t block : {512u, 4096u, 65536u}) {
    const Bytes image = image_with_rejected_headers(block);
    u64 bytes_read[2] = {0, 0};
    for (const bool direct : {true, false}) {
      carvetest::RunFixture fx(image, 512);
      fx.run.block_size = block;
      format_choice_row formats[] = {{&format_jpg, 1}, {&format_tif, 1}, {nullptr, 0}};
      fx.run.tallies = build_signature_index(formats);
      carving_io = {0, 0, 0};
      carving_io_direct = direct;
      carve_pass(nullptr, &fx.list, &fx.run, &fx.options);
      carving_io_direct = false;
      free_signature_index();
      engine_free(fx.run.tallies);
      bytes_read[direct ? 0 : 1] = carving_io.bytes_read;
    }
    // The old scan read the step-backs' blocks again; the fixture makes it.
    EXPECT_GT(bytes_read[0], image.size() * 12 / 10) << block;
    EXPECT_LE(bytes_read[1], image.size() * 12 / 10) << block;
  }
}
