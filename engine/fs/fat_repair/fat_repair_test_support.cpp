/*
 * Prepares disk images for the FAT repair tests and judges them afterwards, with the shell doing
 * the copying and the fsck.fat run. A test takes a private copy, zeroes sectors in it through a
 * plain file stream, opens it as a disk and releases that disk before it looks at the result.
 * Digests of the sectors before and after then show which ones changed.
 */
#include "engine/fs/fat_repair/fat_repair_test_support.h"

#include <cstdlib>
#include <cstring>
#include <fstream>

#include <sys/wait.h>

#include "engine/disk/tables/default_scheme.h"
#include "testing/support/test_paths.h"

namespace fatrepairtest {

std::string private_copy(const std::string& fixture_image, const std::string& name) {
  const std::string copy = kvtest::scratch_dir() + "/" + name;
  const std::string command = "cp --sparse=always '" + fixture_image + "' '" + copy + "'";
  return std::system(command.c_str()) == 0 ? copy : std::string();
}

std::vector<std::uint64_t> sector_digests(const std::string& path, std::uint32_t sector_size) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint64_t> digests;
  std::vector<unsigned char> chunk(static_cast<std::size_t>(sector_size) * 256);
  // The last read can come up short and set the fail state while still delivering bytes; gcount
  // keeps those in the loop, and the break below ends it after them.
  while (in.read(reinterpret_cast<char*>(chunk.data()), static_cast<std::streamsize>(chunk.size())) ||
         in.gcount() > 0) {
    const auto count = static_cast<std::size_t>(in.gcount());
    const unsigned char* bytes = chunk.data();
    for (std::size_t at = 0; at < count; at += sector_size) {
      // Word by word: the images are hundreds of MiB and the tests run under the sanitizers.
      std::uint64_t hash = 1469598103934665603ull;
      // An image whose size is no multiple of the sector size ends in a shorter piece, which gets
      // its own digest.
      const std::size_t end = at + sector_size < count ? at + sector_size : count;
      std::size_t i = at;
      for (; i + 8 <= end; i += 8) {
        std::uint64_t word;
        // memcpy reads the word without needing an aligned address, which the sanitizers would
        // otherwise report.
        std::memcpy(&word, bytes + i, 8);
        hash = (hash ^ word) * 1099511628211ull;
      }
      for (; i < end; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
      digests.push_back(hash);
    }
    if (!in) break;
  }
  return digests;
}

void zero_sectors(const std::string& path, std::uint32_t sector_size, std::uint64_t first, std::uint64_t count) {
  // Opening for both in and out keeps the existing contents; out alone would truncate the image.
  std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
  const std::vector<char> zeros(static_cast<std::size_t>(sector_size) * count);
  f.seekp(static_cast<std::streamoff>(first * sector_size));
  f.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
}

disk_record* open_writable(const std::string& path, std::uint32_t sector_size) {
  disk_record* disk = file_test_availability(path.c_str(), 0, DISK_ACCESS_READ_WRITE);
  if (disk == nullptr) return nullptr;
  // The size is set in both places so that the record and its geometry agree, whatever the opener
  // chose for an image file.
  disk->sector_size = sector_size;
  disk->geometry.bytes_per_sector = sector_size;
  return disk;
}

int fsck_fat(const std::string& path) {
  // The sbin folders are added because a test user's PATH may lack them. With -n the image stays
  // unchanged, so digests can be taken after this call.
  const std::string command = "PATH=\"$PATH:/usr/sbin:/sbin\" fsck.fat -n '" + path + "' > '" + path + ".fsck' 2>&1";
  const int status = std::system(command.c_str());
  // A run ended by a signal has no exit code and gives -1, which cannot be mistaken for the 0 of a
  // clean volume.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace fatrepairtest
