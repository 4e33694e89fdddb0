#pragma once
// Writes NTFS file records, attributes, run lists and attribute lists in the published
// on-disk layout, for the simulated volume and for the tests of the record reader.
#include <cstdint>
#include <string>
#include <vector>

namespace ntfs_writer {

using bytes = std::vector<uint8_t>;

constexpr uint64_t kSparse = ~0ULL;  // LCN of a run without clusters

struct run {
  uint64_t lcn;  // kSparse for a hole
  uint64_t length;
};

// Run list of consecutive runs, ended by a 0 byte.
bytes encode_run_list(const std::vector<run>& runs);

// The size an attribute takes in a record.
uint32_t resident_size(size_t name_chars, size_t value_size);
uint32_t non_resident_size(size_t name_chars, size_t run_list_size, bool compressed);

struct non_resident_value {
  uint64_t lowest_vcn = 0;
  uint64_t highest_vcn = 0;
  bytes run_list;
  uint64_t allocated_size = 0;
  uint64_t data_size = 0;
  uint64_t initialized_size = 0;
  bool compressed = false;
  bool sparse = false;
};

class record_writer {
 public:
  record_writer(uint32_t record_size, uint64_t record_number, uint16_t flags, uint64_t base_reference,
                uint16_t sequence);
  // Room left for attributes, the end marker kept back.
  uint32_t free_space() const;
  // false when the attribute does not fit.
  bool add_resident(uint32_t type, const std::u16string& name, const bytes& value, uint16_t instance);
  bool add_non_resident(uint32_t type, const std::u16string& name, const non_resident_value& value,
                        uint16_t instance);
  // The record with its end marker and bytes in use.
  bytes finish() const;

 private:
  bytes data_;
  uint32_t offset_;
};

bytes standard_information(uint64_t creation, uint64_t change, uint64_t access, uint32_t attributes);
bytes file_name(uint64_t parent_reference, const std::u16string& name, uint8_t name_space, uint64_t time,
                uint32_t attributes);
bytes volume_information(uint8_t major, uint8_t minor, uint16_t flags);
bytes attribute_list_entry(uint32_t type, uint64_t lowest_vcn, uint64_t segment_reference, uint16_t instance,
                           const std::u16string& name);

void put_u16(bytes& b, size_t at, uint16_t v);
void put_u32(bytes& b, size_t at, uint32_t v);
void put_u64(bytes& b, size_t at, uint64_t v);

}  // namespace ntfs_writer
