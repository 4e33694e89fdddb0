#pragma once
// The layout of an NTFS image read from its own structures, read-only: the volume's geometry
// and, for every in-use base record, its name and the runs of its unnamed data stream. Plain
// code over a read callback, so that it builds and is fuzzed on the host.
#include <cstdint>
#include <functional>
#include <istream>
#include <string>
#include <vector>

namespace ntfs_image {

constexpr uint64_t kNoLcn = ~0ull;  // a run without clusters

struct run {
  uint64_t lcn;
  uint64_t length;
};

struct file {
  uint64_t record;
  bool directory;
  std::u16string name;    // the Win32 (or POSIX) name; empty when the record has none
  std::vector<run> runs;  // of the unnamed data stream, in VCN order; empty when resident
};

struct layout {
  uint32_t bytes_per_sector = 0;
  uint32_t sectors_per_cluster = 0;
  uint32_t record_size = 0;
  uint64_t total_clusters = 0;
  uint64_t mft_lcn = 0;
  std::vector<file> files;
};

// Reads `size` bytes at a byte offset of the image; false past its end or on failure.
using reader = std::function<bool(uint64_t offset, void* out, size_t size)>;

// Reads from an image file opened in binary mode.
reader file_reader(std::istream& image);
// Reads from bytes in memory that outlive the reader.
reader memory_reader(const uint8_t* data, size_t size);

// false with the reason when the image is not an NTFS volume this reader can follow.
bool read_layout(const reader& read, layout* out, std::string* problem);

}  // namespace ntfs_image
