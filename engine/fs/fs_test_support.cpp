/*
 * Lets the recognisers read an image file as if it were a disk, by filling a disk record with
 * callbacks over an open file stream. The record owns the stream through access_data, and its
 * release callback frees both. Reads stop at disk_size, which can be set below the file's length
 * to imitate a truncated disk. The remaining helpers give tests raw bytes, reset partition records
 * and the printed text.
 */
#include "engine/fs/fs_test_support.h"

#include <cstdio>
#include <cstring>
#include <fstream>

#include "engine/disk/base/engine_alloc.h"
#include "engine/disk/base/engine_log.h"
#include "engine/disk/tables/partition_description.h"
#include "engine/disk/tables/partition_schemes.h"
#include "testing/support/test_paths.h"

namespace fstest {

namespace {

std::ifstream* stream_of(disk_record* disk) { return static_cast<std::ifstream*>(disk->access_data); }

int image_read(disk_record* disk, void* buffer, std::uint32_t count, std::uint64_t offset) {
  std::ifstream& in = *stream_of(disk);
  // A read that met the end of the file leaves error flags set, and the next seek and read would
  // fail without this.
  in.clear();
  if (offset >= disk->disk_size) return 0;
  // Shortens a read that crosses the end: with a size of 1000, 1024 bytes at offset 512 become
  // 488. Subtracting is sound because offset is below disk_size here.
  if (count > disk->disk_size - offset) count = static_cast<std::uint32_t>(disk->disk_size - offset);
  in.seekg(static_cast<std::streamoff>(offset));
  in.read(static_cast<char*>(buffer), count);
  return static_cast<int>(in.gcount());
}

int image_write(disk_record*, const void*, std::uint32_t, std::uint64_t) { return -1; }
int image_flush(disk_record*) { return 0; }

void image_release(disk_record* disk) {
  delete stream_of(disk);
  disk->access_data = nullptr;
  free_disk_record(disk);
}

}  // namespace

disk_record* open_image_disk(const std::string& path, std::uint32_t sector_size, std::uint64_t size_limit) {
  // Opened at the end so that tellg below gives the file's length.
  auto* in = new std::ifstream(path, std::ios::binary | std::ios::ate);
  if (!*in) {
    delete in;
    return nullptr;
  }
  auto* disk = engine_new<disk_record>();
  init_disk_record(disk);
  disk->access_data = in;
  disk->disk_size = static_cast<std::uint64_t>(in->tellg());
  if (size_limit != 0 && size_limit < disk->disk_size) disk->disk_size = size_limit;
  disk->real_size = disk->disk_size;
  disk->sector_size = sector_size;
  disk->geometry.heads = 255;
  disk->geometry.sectors_per_track = 63;
  disk->geometry.bytes_per_sector = sector_size;
  // Rounds down and adds one, so even a 1 MiB image, less than one cylinder, gets one.
  disk->geometry.cylinders = static_cast<std::uint32_t>(disk->disk_size / (255ull * 63 * sector_size) + 1);
  disk->device_name = engine_strdup(path.c_str());
  disk->scheme = &scheme_none;
  disk->read_at = image_read;
  disk->write_at = image_write;
  disk->flush = image_flush;
  disk->release = image_release;
  return disk;
}

std::vector<std::uint8_t> read_image_bytes(const std::string& path, std::uint64_t offset, std::uint32_t count) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> bytes(count);
  in.seekg(static_cast<std::streamoff>(offset));
  in.read(reinterpret_cast<char*>(bytes.data()), count);
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

partition_record fresh_partition(std::uint64_t offset, std::uint64_t size) {
  partition_record partition{};
  reset_partition_record(&partition, &scheme_none);
  partition.part_offset = offset;
  partition.part_size = size;
  return partition;
}


std::string text_page() {
  std::string text;
  // The count is the index of the last line, hence the inclusive test; an empty page still gives
  // one newline.
  for (int i = 0; i <= text_buffer_line_count() && i < TEXT_BUFFER_LINES; ++i) {
    text += text_buffer_line(i);
    text += '\n';
  }
  return text;
}

}  // namespace fstest
