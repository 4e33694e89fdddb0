// libFuzzer target for the unformat pass's walk of one directory cluster: the input is the
// start of an old data area (the folder first), the copies go to a private temporary folder and
// must stay inside it.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/carve/fat_unformat.h"
#include "engine/disk/base/engine_log.h"
#include "engine/disk/tables/partition_record.h"
#include "testing/support/memory_disk.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int quiet = engine_log_set_mask(0);
  (void)quiet;
  namespace fs = std::filesystem;
  static const fs::path dir = fs::temp_directory_path() / ("kv-unformat-fuzz-" + std::to_string(::getpid()));
  if (size < 1) return 0;
  constexpr std::size_t AREA = 64 * 1024;
  constexpr std::uint32_t FOLDER = 8 * 1024;
  const std::uint32_t cluster = 512u << (data[0] % 4);
  std::vector<std::uint8_t> image(AREA);
  for (std::size_t i = 1; i < size && i - 1 < AREA; ++i) image[i - 1] = data[i];
  kvtest::DiskGuard disk(kvtest::make_memory_disk(image, 512));
  partition_record partition{};
  partition.part_size = AREA;
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string output = (dir / "out").string();
  const unformat_volume volume{disk, &partition, 0, cluster, AREA / cluster, output.c_str(), 1};
  fat_unformat_directory(volume, image.data(), FOLDER, 0, nullptr);
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename() != "out.1") __builtin_trap();
  fs::remove_all(dir);
  return 0;
}
