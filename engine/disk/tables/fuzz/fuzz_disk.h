#pragma once
// Turns fuzzer input into an in-memory disk for the table readers.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "testing/support/fuzz_sector_size.h"
#include "testing/support/memory_disk.h"

namespace fuzz {

// An input split into its control byte, the sector size it asks for and the disk's bytes. The
// control byte's bit 0 chooses the sector size (see take_fuzz_sector_size) and bits 1-3 how
// far the disk reaches past the bytes given (reads there return zeros).
struct fuzz_input {
  std::uint8_t control = 0;
  std::uint32_t sector_size = 512;
  const std::uint8_t* body = nullptr;
  std::size_t body_size = 0;
};

inline fuzz_input split_input(const std::uint8_t* data, std::size_t size) {
  fuzz_input in;
  if (size == 0) return in;
  in.control = data[0];
  ++data;
  --size;
  in.sector_size = kvtest::take_fuzz_sector_size(in.control, data, size);
  in.body = data;
  in.body_size = size;
  return in;
}

// The disk: `lead` zero bytes, then the body.
inline disk_record* make_disk(const fuzz_input& in, std::size_t lead = 0) {
  std::vector<std::uint8_t> bytes(lead);
  if (in.body_size > 0) bytes.insert(bytes.end(), in.body, in.body + in.body_size);
  const std::uint64_t extra = static_cast<std::uint64_t>((in.control >> 1) & 7) << 30;
  const std::uint64_t disk_size = bytes.size() + extra;
  if (disk_size == 0) return nullptr;
  return kvtest::make_memory_disk(std::move(bytes), in.sector_size, disk_size, "fuzz");
}

inline disk_record* make_disk(const std::uint8_t* data, std::size_t size) { return make_disk(split_input(data, size)); }

}  // namespace fuzz
