#pragma once
// Turns fuzzer input into an in-memory disk for the table readers.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "testing/support/memory_disk.h"

namespace fuzz {

// The first input byte chooses the sector size (bit 0: 4096 instead of 512) and, through
// bits 1-3, how far the disk reaches past the bytes given (reads there return zeros);
// `lead` zero bytes go before the rest of the input.
inline disk_record* make_disk(const std::uint8_t* data, std::size_t size, std::size_t lead = 0) {
  const std::uint8_t control = size > 0 ? data[0] : 0;
  std::vector<std::uint8_t> bytes(lead);
  if (size > 1) bytes.insert(bytes.end(), data + 1, data + size);
  const std::uint32_t sector_size = (control & 1) ? 4096 : 512;
  const std::uint64_t extra = static_cast<std::uint64_t>((control >> 1) & 7) << 30;
  const std::uint64_t disk_size = bytes.size() + extra;
  if (disk_size == 0) return nullptr;
  return kvtest::make_memory_disk(std::move(bytes), sector_size, disk_size, "fuzz");
}

}  // namespace fuzz
