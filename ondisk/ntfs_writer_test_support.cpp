/*
 * Builds NTFS structures byte by byte in memory. A record_writer lays down the record header,
 * appends attributes at a moving offset and seals a copy in finish(); the free functions produce
 * the values, run lists and list entries that go into those attributes. Everything is written
 * little-endian through the put functions, which do not grow the vector, so each buffer is sized
 * before it is filled. Lengths are rounded up to 8 bytes, and the bytes between fields stay zero
 * from the initial allocation.
 */
#include "ondisk/ntfs_writer_test_support.h"

namespace ntfs_writer {

namespace {

constexpr uint32_t kFirstAttribute = 0x38;
// finish() writes a 4-byte marker, and the other 4 bytes stay zero. Reserving 8 keeps the bytes in
// use a multiple of 8.
constexpr uint32_t kEndMarkerSize = 8;
constexpr uint16_t kCompressedFlag = 0x0001, kSparseFlag = 0x8000;

// Rounds up to a multiple of 8: 26 becomes 32, and 32 stays 32.
uint32_t align8(size_t n) { return static_cast<uint32_t>((n + 7) & ~size_t(7)); }

// Bytes needed for a signed value in two's complement.
uint32_t signed_size(int64_t v) {
  uint32_t n = 1;
  // The range test keeps the top bit free for the sign: 127 fits in one byte, but 200 takes two,
  // since a lone 0xC8 would be read back as -56. Stopping at 8 avoids computing a limit that does
  // not fit in int64_t.
  while (n < 8) {
    int64_t low = -(int64_t(1) << (8 * n - 1));
    int64_t high = (int64_t(1) << (8 * n - 1)) - 1;
    if (v >= low && v <= high) break;
    n++;
  }
  return n;
}

uint32_t unsigned_size(uint64_t v) {
  // Starting at 1 gives even a length of 0 one byte, so a run's header byte cannot be 0 and be
  // mistaken for the end of the list. The loop's limit of 8 also prevents a shift by 64, which is
  // undefined.
  uint32_t n = 1;
  while (n < 8 && (v >> (8 * n)) != 0) n++;
  return n;
}

void put_name(bytes& b, size_t at, const std::u16string& name) {
  for (size_t i = 0; i < name.size(); i++) put_u16(b, at + 2 * i, name[i]);
}

}  // namespace

// The caller must have sized b to hold both bytes; nothing is checked here. The wider versions are
// built from this one, low half first.
void put_u16(bytes& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void put_u32(bytes& b, size_t at, uint32_t v) {
  put_u16(b, at, static_cast<uint16_t>(v));
  put_u16(b, at + 2, static_cast<uint16_t>(v >> 16));
}
void put_u64(bytes& b, size_t at, uint64_t v) {
  put_u32(b, at, static_cast<uint32_t>(v));
  put_u32(b, at + 4, static_cast<uint32_t>(v >> 32));
}

// Writes for each run a header byte, the length and the offset from the previous located run.
// {1000, 16} becomes 21 10 E8 03, and a following {200, 3} has the offset -800 and becomes 21 03
// E0 FC. A hole of 48 has no offset field and becomes 01 30.
bytes encode_run_list(const std::vector<run>& runs) {
  bytes out;
  int64_t previous = 0;
  for (const run& r : runs) {
    uint32_t length_size = unsigned_size(r.length);
    uint32_t offset_size = 0;
    int64_t delta = 0;
    if (r.lcn != kSparse) {
      delta = static_cast<int64_t>(r.lcn) - previous;
      offset_size = signed_size(delta);
      // Skipped for a hole, so the run after it is still measured from the last real cluster
      // address.
      previous = static_cast<int64_t>(r.lcn);
    }
    out.push_back(static_cast<uint8_t>(length_size | (offset_size << 4)));
    for (uint32_t i = 0; i < length_size; i++) out.push_back(static_cast<uint8_t>(r.length >> (8 * i)));
    for (uint32_t i = 0; i < offset_size; i++)
      out.push_back(static_cast<uint8_t>(static_cast<uint64_t>(delta) >> (8 * i)));
  }
  out.push_back(0);
  return out;
}

// Header and name are rounded up first so that the value starts aligned, then the total is rounded
// again. Six name characters and a 10-byte value give 36 to 40, then 50 to 56. add_resident()
// computes the value's offset by the same first step, and the two must stay in agreement.
uint32_t resident_size(size_t name_chars, size_t value_size) {
  return align8(align8(0x18 + 2 * name_chars) + value_size);
}

// A compressed attribute has one more 8-byte field at 0x40, which moves the name and run list.
// Without a name or compression, a 4-byte run list gives 64 + 4 = 68, rounded to 72.
uint32_t non_resident_size(size_t name_chars, size_t run_list_size, bool compressed) {
  return align8(align8((compressed ? 0x48 : 0x40) + 2 * name_chars) + run_list_size);
}

// Fills in the header fields known from the start. The bytes in use at 0x18 depend on the
// attributes and are left to finish().
record_writer::record_writer(uint32_t record_size, uint64_t record_number, uint16_t flags, uint64_t base_reference,
                             uint16_t sequence)
    : data_(record_size, 0), offset_(kFirstAttribute) {
  data_[0] = 'F';
  data_[1] = 'I';
  data_[2] = 'L';
  data_[3] = 'E';
  uint16_t sectors = static_cast<uint16_t>(record_size / 512);
  put_u16(data_, 0x04, 0x30);          // update sequence array offset
  put_u16(data_, 0x06, sectors + 1);   // its size in words
  put_u16(data_, 0x10, sequence);
  put_u16(data_, 0x12, 1);             // hard link count
  put_u16(data_, 0x14, kFirstAttribute);
  put_u16(data_, 0x16, flags);
  put_u32(data_, 0x1C, record_size);   // bytes allocated
  put_u64(data_, 0x20, base_reference);
  // The field is 32 bits wide, so higher bits of record_number are dropped.
  put_u32(data_, 0x2C, static_cast<uint32_t>(record_number));
}

uint32_t record_writer::free_space() const {
  uint32_t used = offset_ + kEndMarkerSize;
  // The comparison avoids unsigned wraparound and reports a full record as 0. An empty 1024-byte
  // record has 1024 - 56 - 8 = 960 bytes left.
  return used < data_.size() ? static_cast<uint32_t>(data_.size()) - used : 0;
}

bool record_writer::add_resident(uint32_t type, const std::u16string& name, const bytes& value, uint16_t instance) {
  uint32_t size = resident_size(name.size(), value.size());
  // Tested before the first write, so a refused attribute leaves the record unchanged and the
  // caller can still finish it or try a smaller one.
  if (size > free_space()) return false;
  size_t at = offset_;
  uint32_t value_offset = align8(0x18 + 2 * name.size());
  put_u32(data_, at, type);
  put_u32(data_, at + 4, size);
  data_[at + 8] = 0;
  // The count is a single byte, so a name must not exceed 255 characters.
  data_[at + 9] = static_cast<uint8_t>(name.size());
  put_u16(data_, at + 0x0A, 0x18);
  put_u16(data_, at + 0x0E, instance);
  put_u32(data_, at + 0x10, static_cast<uint32_t>(value.size()));
  put_u16(data_, at + 0x14, static_cast<uint16_t>(value_offset));
  put_name(data_, at + 0x18, name);
  for (size_t i = 0; i < value.size(); i++) data_[at + value_offset + i] = value[i];
  // size is a multiple of 8, which keeps the next attribute aligned.
  offset_ += size;
  return true;
}

// Follows the same steps as add_resident(), with a run list in place of the value. The VCN range
// and the three sizes are copied as given and not compared with the run list, so a caller can
// describe inconsistent data.
bool record_writer::add_non_resident(uint32_t type, const std::u16string& name, const non_resident_value& value,
                                     uint16_t instance) {
  uint32_t size = non_resident_size(name.size(), value.run_list.size(), value.compressed);
  if (size > free_space()) return false;
  size_t at = offset_;
  uint32_t name_offset = value.compressed ? 0x48 : 0x40;
  uint32_t runs_offset = align8(name_offset + 2 * name.size());
  put_u32(data_, at, type);
  put_u32(data_, at + 4, size);
  data_[at + 8] = 1;
  data_[at + 9] = static_cast<uint8_t>(name.size());
  put_u16(data_, at + 0x0A, static_cast<uint16_t>(name_offset));
  put_u16(data_, at + 0x0C, static_cast<uint16_t>((value.compressed ? kCompressedFlag : 0) |
                                                  (value.sparse ? kSparseFlag : 0)));
  put_u16(data_, at + 0x0E, instance);
  put_u64(data_, at + 0x10, value.lowest_vcn);
  put_u64(data_, at + 0x18, value.highest_vcn);
  put_u16(data_, at + 0x20, static_cast<uint16_t>(runs_offset));
  put_u16(data_, at + 0x22, value.compressed ? 4 : 0);  // compression unit: 16 clusters
  put_u64(data_, at + 0x28, value.allocated_size);
  put_u64(data_, at + 0x30, value.data_size);
  put_u64(data_, at + 0x38, value.initialized_size);
  if (value.compressed) put_u64(data_, at + 0x40, value.allocated_size);
  put_name(data_, at + name_offset, name);
  for (size_t i = 0; i < value.run_list.size(); i++) data_[at + runs_offset + i] = value.run_list[i];
  offset_ += size;
  return true;
}

// Seals a copy and leaves the writer as it was, so more attributes can be added and finish()
// called again. free_space() has kept room for the marker. With the next attribute position at
// 0x150, the bytes in use become 0x158.
bytes record_writer::finish() const {
  bytes out = data_;
  put_u32(out, offset_, 0xFFFFFFFF);
  put_u32(out, 0x18, offset_ + kEndMarkerSize);  // bytes in use
  return out;
}

bytes standard_information(uint64_t creation, uint64_t change, uint64_t access, uint32_t attributes) {
  bytes v(72, 0);
  put_u64(v, 0x00, creation);
  put_u64(v, 0x08, change);  // data change
  put_u64(v, 0x10, change);  // record change
  put_u64(v, 0x18, access);
  put_u32(v, 0x20, attributes);
  return v;
}

bytes file_name(uint64_t parent_reference, const std::u16string& name, uint8_t name_space, uint64_t time,
                uint32_t attributes) {
  bytes v(0x42 + 2 * name.size(), 0);
  put_u64(v, 0x00, parent_reference);
  // Sets the four times at 0x08, 0x10, 0x18 and 0x20 to the same value. The bytes from 0x28 to
  // 0x37 stay zero.
  for (size_t at = 0x08; at <= 0x20; at += 8) put_u64(v, at, time);
  put_u32(v, 0x38, attributes);
  v[0x40] = static_cast<uint8_t>(name.size());
  v[0x41] = name_space;
  put_name(v, 0x42, name);
  return v;
}

bytes volume_information(uint8_t major, uint8_t minor, uint16_t flags) {
  bytes v(12, 0);
  v[8] = major;
  v[9] = minor;
  put_u16(v, 0x0A, flags);
  return v;
}

bytes attribute_list_entry(uint32_t type, uint64_t lowest_vcn, uint64_t segment_reference, uint16_t instance,
                           const std::u16string& name) {
  // The name follows the 26 fixed bytes directly, and the padded total is what goes into the
  // entry's length field, so entries can be joined end to end.
  uint32_t length = align8(0x1A + 2 * name.size());
  bytes e(length, 0);
  put_u32(e, 0x00, type);
  put_u16(e, 0x04, static_cast<uint16_t>(length));
  e[0x06] = static_cast<uint8_t>(name.size());
  e[0x07] = 0x1A;
  put_u64(e, 0x08, lowest_vcn);
  put_u64(e, 0x10, segment_reference);
  put_u16(e, 0x18, instance);
  put_name(e, 0x1A, name);
  return e;
}

}  // namespace ntfs_writer
