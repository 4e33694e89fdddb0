#pragma once
// Reading of the published NTFS on-disk structures that the defragmenter's MFT scanner and the
// NTFS undelete meet: file records, attributes, run lists, attribute lists, and the answers of
// the NTFS control requests.
// Every field is read through these functions, which keep each read inside its buffer.
// Plain C++ without platform types, so that it builds and is fuzzed on any host.
#include <cstddef>
#include <cstdint>

namespace mft {

constexpr uint32_t kFileSignature = 0x454C4946;  // "FILE"
constexpr uint16_t kRecordInUse = 0x1;
constexpr uint16_t kRecordIsDirectory = 0x2;
constexpr uint64_t kRecordNumberMask = 0xFFFFFFFFFFFFULL;

constexpr uint32_t kStandardInformation = 0x10;
constexpr uint32_t kAttributeList = 0x20;
constexpr uint32_t kFileName = 0x30;
constexpr uint32_t kVolumeInformation = 0x70;
constexpr uint32_t kData = 0x80;
constexpr uint32_t kIndexRoot = 0x90;
constexpr uint32_t kIndexAllocation = 0xA0;
constexpr uint32_t kReparsePoint = 0xC0;
constexpr uint32_t kEndOfAttributes = 0xFFFFFFFF;

constexpr uint32_t kResidentHeaderSize = 24;
constexpr uint32_t kNonResidentHeaderSize = 64;
constexpr uint32_t kListEntryHeaderSize = 26;
constexpr uint32_t kRecordAnswerHeaderSize = 12;  // file reference and record length
constexpr uint32_t kVolumeDataSize = 96;

// Little-endian fields, read by ondisk/byte_order.h; under names of their own, because the NTFS
// undelete also includes libntfs-3g, whose types are named le16, le32 and le64.
uint16_t get_u16(const uint8_t* p);
uint32_t get_u32(const uint8_t* p);
uint64_t get_u64(const uint8_t* p);

struct byte_range {
  const uint8_t* data = nullptr;
  uint32_t size = 0;
};

// A UTF-16LE name inside a buffer (not aligned, not terminated).
struct name_ref {
  const uint8_t* chars = nullptr;
  uint32_t count = 0;
  uint16_t at(uint32_t i) const { return get_u16(chars + 2 * i); }
};
bool name_equals(const name_ref& a, const name_ref& b);
// Copies at most `room` - 1 characters and terminates; returns the characters copied.
uint32_t copy_name(const name_ref& name, uint16_t* out, uint32_t room);

// One file record: `size` is what the buffer holds of it (at most the record size).
struct record {
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  bool has_header() const { return size >= 0x28; }
  uint32_t signature() const { return get_u32(data); }
  uint16_t first_attribute() const { return get_u16(data + 0x14); }
  uint16_t flags() const { return get_u16(data + 0x16); }
  uint32_t bytes_in_use() const { return get_u32(data + 0x18); }
  uint64_t base_reference() const { return get_u64(data + 0x20); }
};

struct attribute {
  const uint8_t* data = nullptr;
  uint32_t length = 0;
  uint32_t type = 0;
  bool non_resident = false;
  uint8_t name_length = 0;
  uint16_t name_offset = 0;
  uint16_t instance = 0;
};

enum class attribute_step { attribute, end, nonresident_too_short, resident_too_short };

// Walks the attributes of a record, bounded by its bytes in use and its size.
class attribute_cursor {
 public:
  explicit attribute_cursor(const record& r);
  attribute_step next(attribute* out);

 private:
  const record& record_;
  uint32_t offset_;
  uint32_t limit_;
};

// The attribute's own name; false when it does not lie inside the attribute.
bool attribute_name(const attribute& a, name_ref* out);
// A resident attribute's value; false when it does not lie inside the attribute.
bool resident_value(const attribute& a, byte_range* out);

struct nonresident_fields {
  uint64_t lowest_vcn = 0;
  uint64_t data_size = 0;
  uint64_t initialized_size = 0;
  byte_range run_list;  // from its offset to the attribute's end
};
// false when the run list offset lies outside the attribute.
bool read_nonresident(const attribute& a, nonresident_fields* out);

// One run of a run list; a run without LCN offset field (or a zero offset) has no clusters.
struct run {
  uint64_t length = 0;
  int64_t lcn_delta = 0;
  bool sparse = false;
};
enum class run_step { run, end, malformed };

// Decodes a run list inside its attribute; field sizes above 8 bytes, a missing length
// field, and a list that runs off its buffer are malformed.
class run_cursor {
 public:
  explicit run_cursor(byte_range list) : list_(list) {}
  run_step next(run* out);

 private:
  byte_range list_;
  uint32_t offset_ = 0;
};

struct file_name_value {
  uint64_t parent = 0;  // record number of the parent directory
  uint8_t name_space = 0;
  name_ref name;
};
enum class file_name_check { ok, too_short, empty_name, empty_first_char };
file_name_check read_file_name(const byte_range& value, file_name_value* out);

struct standard_information_value {
  uint64_t creation_time = 0;
  uint64_t change_time = 0;
  uint64_t access_time = 0;
  uint32_t attributes = 0;
};
bool read_standard_information(const byte_range& value, standard_information_value* out);

struct volume_information_value {
  uint8_t major = 0, minor = 0;
  uint16_t flags = 0;
};
bool read_volume_information(const byte_range& value, volume_information_value* out);
bool read_reparse_tag(const byte_range& value, uint32_t* tag);

struct list_entry {
  uint32_t type = 0;
  uint16_t length = 0;
  uint64_t lowest_vcn = 0;
  uint64_t segment = 0;  // record number holding the attribute
  uint16_t instance = 0;
  name_ref name;
};
enum class list_step { entry, end, malformed };

// Walks the entries of an attribute list value.
class list_cursor {
 public:
  explicit list_cursor(byte_range value) : value_(value) {}
  list_step next(list_entry* out);

 private:
  byte_range value_;
  uint32_t offset_ = 0;
};

// Answer of the file-record request: the record returned and its number.
struct record_answer {
  uint64_t record_number = 0;
  record rec;
};
// false when the answer is shorter than its header.
bool read_record_answer(const uint8_t* out, uint32_t size, record_answer* answer);

struct volume_data {
  uint64_t total_clusters = 0;
  uint32_t bytes_per_sector = 0;
  uint32_t bytes_per_cluster = 0;
  uint32_t bytes_per_record = 0;
};
// false when the answer is too short to hold the fields.
bool read_volume_data(const uint8_t* out, uint32_t size, volume_data* data);

}  // namespace mft
