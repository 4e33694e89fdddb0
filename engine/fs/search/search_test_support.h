#pragma once
// Helpers of the search tests: fixture images as memory disks (with their read log), the
// partitions the partitioning tool listed, and a found list as plain values.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/disk/device/disk_record.h"
#include "testing/support/memory_disk.h"

struct partition_list;
struct partition_scheme;

namespace searchtest {

// An image of the search fixture folder in memory, with the scheme given; geometry 255/63.
disk_record* load_image(const std::string& name, const partition_scheme* scheme);
// The bytes of an image of the search fixture folder.
std::vector<std::uint8_t> image_bytes(const std::string& name);

struct Span {
  std::uint64_t start;  // bytes
  std::uint64_t size;
  int upart_type = -1;  // -1: not compared
};
// The partitions of an `sfdisk -J` listing (extended partitions left out) or of `sgdisk -p`.
std::vector<Span> sfdisk_partitions(const std::string& name);
std::vector<Span> sfdisk_partitions_in(const std::string& json_text);
std::vector<Span> sgdisk_partitions(const std::string& name);
std::vector<Span> sgdisk_partitions_in(const std::string& listing);
// What a search returned, in list order.
std::vector<Span> found(const partition_list* list);
// True when every truth span has one found span with its start and a size no larger than the
// partition, and nothing else was found.
bool same_partitions(const std::vector<Span>& truth, const std::vector<Span>& got, std::string* why);
// Bytes [offset, offset + count) read by two different reads of the log, or 0.
std::uint64_t bytes_read_twice(const std::vector<std::pair<std::uint64_t, std::uint32_t>>& reads);

}  // namespace searchtest
