#pragma once
// Helpers of the FAT repair tests: a private copy of a fixture image (sparse), a digest of every
// sector, a writable disk over the copy, and fsck.fat's verdict.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/disk/device/disk_record.h"

namespace fatrepairtest {

// Copies the image to the test's scratch folder (holes stay holes); the copy's path, or empty.
std::string private_copy(const std::string& fixture_image, const std::string& name);
std::vector<std::uint64_t> sector_digests(const std::string& path, std::uint32_t sector_size);
void zero_sectors(const std::string& path, std::uint32_t sector_size, std::uint64_t first, std::uint64_t count);
// The file-descriptor opener, read-write, with the given sector size. Release with disk->release.
disk_record* open_writable(const std::string& path, std::uint32_t sector_size);
// fsck.fat -n's exit code; its output goes to path + ".fsck".
int fsck_fat(const std::string& path);

}  // namespace fatrepairtest
