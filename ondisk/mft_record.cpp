/*
 * Decodes NTFS structures from untrusted bytes, checking offsets and lengths before following
 * them. The attribute cursor yields attributes whose header and length fit the record; the name,
 * value and run list readers rely on that and check only their own offsets. Results are views into
 * the caller's buffer, which must outlive them. The readers with an output structure reset it
 * first, while the attribute and run cursors fill theirs only on success.
 */
#include "ondisk/mft_record.h"

#include "ondisk/byte_order.h"

namespace mft {

uint16_t get_u16(const uint8_t* p) { return le16(p); }
uint32_t get_u32(const uint8_t* p) { return le32(p); }
uint64_t get_u64(const uint8_t* p) { return le64(p); }

namespace {

// Fits [offset, offset + length) into a buffer of `size` bytes, without overflow.
bool fits(uint64_t offset, uint64_t length, uint64_t size) { return offset <= size && length <= size - offset; }

// Does no check itself: callers have already fitted the 2 * count bytes into their buffer.
name_ref make_name(const uint8_t* base, uint32_t offset, uint32_t count) {
  name_ref name;
  name.chars = base + offset;
  name.count = count;
  return name;
}

}  // namespace

// An exact comparison of code units, without case folding.
bool name_equals(const name_ref& a, const name_ref& b) {
  if (a.count != b.count) return false;
  for (uint32_t i = 0; i < a.count; i++)
    if (a.at(i) != b.at(i)) return false;
  return true;
}

uint32_t copy_name(const name_ref& name, uint16_t* out, uint32_t room) {
  if (room == 0) return 0;
  // One place is kept for the terminator: a room of 260 copies at most 259 characters.
  uint32_t n = name.count < room - 1 ? name.count : room - 1;
  for (uint32_t i = 0; i < n; i++) out[i] = name.at(i);
  out[n] = 0;
  return n;
}

attribute_cursor::attribute_cursor(const record& r) : record_(r), offset_(0), limit_(0) {
  // Both positions stay 0 without a full header, and next() takes offset 0 as the end.
  if (!r.has_header()) return;
  offset_ = r.first_attribute();
  limit_ = r.bytes_in_use() < r.size ? r.bytes_in_use() : r.size;
}

attribute_step attribute_cursor::next(attribute* out) {
  // 16 bytes cover the header fields read below, the last being the instance at 0x0E.
  if (offset_ == 0 || !fits(offset_, 16, limit_)) return attribute_step::end;
  const uint8_t* p = record_.data + offset_;
  uint32_t type = get_u32(p);
  uint32_t length = get_u32(p + 4);
  // A zero length would keep the cursor on the same attribute forever.
  if (type == kEndOfAttributes || type == 0 || length == 0 || !fits(offset_, length, limit_))
    return attribute_step::end;
  bool non_resident = p[8] != 0;
  // The too-short answers leave offset_ unchanged, so calling again repeats them; a caller has to
  // stop there.
  if (non_resident && length < kNonResidentHeaderSize) return attribute_step::nonresident_too_short;
  if (!non_resident && length < kResidentHeaderSize) return attribute_step::resident_too_short;
  out->data = p;
  out->length = length;
  out->type = type;
  out->non_resident = non_resident;
  out->name_length = p[9];
  out->name_offset = get_u16(p + 0x0A);
  out->instance = get_u16(p + 0x0E);
  offset_ += length;
  return attribute_step::attribute;
}

bool attribute_name(const attribute& a, name_ref* out) {
  *out = name_ref();
  if (a.name_length == 0) return true;
  if (!fits(a.name_offset, 2ULL * a.name_length, a.length)) return false;
  *out = make_name(a.data, a.name_offset, a.name_length);
  return true;
}

bool resident_value(const attribute& a, byte_range* out) {
  *out = byte_range();
  // Needs the 24-byte resident header that the cursor guarantees; these two fields end at 0x16.
  uint32_t length = get_u32(a.data + 0x10);
  uint16_t offset = get_u16(a.data + 0x14);
  if (!fits(offset, length, a.length)) return false;
  out->data = a.data + offset;
  out->size = length;
  return true;
}

bool read_nonresident(const attribute& a, nonresident_fields* out) {
  *out = nonresident_fields();
  // Needs the 64-byte non-resident header: the initialized size at 0x38 ends exactly there.
  out->lowest_vcn = get_u64(a.data + 0x10);
  out->data_size = get_u64(a.data + 0x30);
  out->initialized_size = get_u64(a.data + 0x38);
  uint16_t offset = get_u16(a.data + 0x20);
  // An offset equal to the length passes and gives an empty list, which run_cursor then reports as
  // malformed.
  if (offset > a.length) return false;
  out->run_list.data = a.data + offset;
  out->run_list.size = a.length - offset;
  return true;
}

run_step run_cursor::next(run* out) {
  if (offset_ >= list_.size) return run_step::malformed;  // no terminating 0 inside the attribute
  uint8_t header = list_.data[offset_];
  if (header == 0) return run_step::end;
  // The low nibble is the byte count of the length, the high nibble that of the LCN delta. For 21
  // 0E F4 01 the length is 0x0E = 14 and the delta 0x01F4 = 500.
  uint32_t length_size = header & 0x0F;
  uint32_t offset_size = header >> 4;
  if (length_size == 0 || length_size > 8 || offset_size > 8) return run_step::malformed;
  if (!fits(offset_ + 1ULL, length_size + offset_size, list_.size)) return run_step::malformed;
  const uint8_t* p = list_.data + offset_ + 1;
  uint64_t length = 0;
  for (uint32_t i = 0; i < length_size; i++) length |= static_cast<uint64_t>(p[i]) << (8 * i);
  uint64_t delta = 0;
  for (uint32_t i = 0; i < offset_size; i++) delta |= static_cast<uint64_t>(p[length_size + i]) << (8 * i);
  // The delta is signed: a single byte F0 becomes -16. Eight bytes already carry their sign, and a
  // shift by 64 would be undefined.
  if (offset_size > 0 && offset_size < 8 && (p[length_size + offset_size - 1] & 0x80))
    delta |= ~0ULL << (8 * offset_size);  // sign extension
  out->length = length;
  // Relative to the previous run's cluster; adding the deltas up is left to the caller.
  out->lcn_delta = static_cast<int64_t>(delta);
  out->sparse = delta == 0;
  offset_ += 1 + length_size + offset_size;
  return run_step::run;
}

file_name_check read_file_name(const byte_range& value, file_name_value* out) {
  *out = file_name_value();
  // 68 bytes are the 0x42 before the name plus one UTF-16 character.
  if (value.size < 68) return file_name_check::too_short;
  uint8_t count = value.data[0x40];
  if (count == 0) return file_name_check::empty_name;
  if (!fits(0x42, 2ULL * count, value.size)) return file_name_check::too_short;
  if (get_u16(value.data + 0x42) == 0) return file_name_check::empty_first_char;
  // The upper 16 bits of a file reference are a sequence number, which the mask drops.
  out->parent = get_u64(value.data) & kRecordNumberMask;
  out->name_space = value.data[0x41];
  out->name = make_name(value.data, 0x42, count);
  return file_name_check::ok;
}

bool read_standard_information(const byte_range& value, standard_information_value* out) {
  *out = standard_information_value();
  if (value.size < 48) return false;
  out->creation_time = get_u64(value.data);
  out->change_time = get_u64(value.data + 0x10);
  out->access_time = get_u64(value.data + 0x18);
  out->attributes = get_u32(value.data + 0x20);
  return true;
}

bool read_volume_information(const byte_range& value, volume_information_value* out) {
  *out = volume_information_value();
  // The flags at 0x0A end at byte 12.
  if (value.size < 12) return false;
  out->major = value.data[8];
  out->minor = value.data[9];
  out->flags = get_u16(value.data + 0x0A);
  return true;
}

bool read_reparse_tag(const byte_range& value, uint32_t* tag) {
  *tag = 0;
  if (value.size < 4) return false;
  *tag = get_u32(value.data);
  return true;
}

list_step list_cursor::next(list_entry* out) {
  if (!fits(offset_, kListEntryHeaderSize, value_.size)) return list_step::end;
  const uint8_t* p = value_.data + offset_;
  uint32_t type = get_u32(p);
  uint16_t length = get_u16(p + 4);
  if (type == kEndOfAttributes || type == 0 || length == 0) return list_step::end;
  // The length must cover the fixed fields, up to the instance at 0x18, and stay inside the value.
  if (length < kListEntryHeaderSize || !fits(offset_, length, value_.size)) return list_step::malformed;
  uint8_t name_count = p[6];
  uint8_t name_offset = p[7];
  // The name offset counts from the entry and is bounded by the entry, so a name cannot reach into
  // the next one.
  if (name_count && !fits(name_offset, 2ULL * name_count, length)) return list_step::malformed;
  *out = list_entry();
  out->type = type;
  out->length = length;
  out->lowest_vcn = get_u64(p + 8);
  out->segment = get_u64(p + 0x10) & kRecordNumberMask;
  out->instance = get_u16(p + 0x18);
  if (name_count) out->name = make_name(p, name_offset, name_count);
  offset_ += length;
  return list_step::entry;
}

bool read_record_answer(const uint8_t* out, uint32_t size, record_answer* answer) {
  *answer = record_answer();
  if (size < kRecordAnswerHeaderSize) return false;
  answer->record_number = get_u64(out) & kRecordNumberMask;
  uint32_t length = get_u32(out + 8);
  uint32_t room = size - kRecordAnswerHeaderSize;
  answer->rec.data = out + kRecordAnswerHeaderSize;
  // The stated length is cut to what arrived: 1024 in a 512-byte answer leaves 500.
  answer->rec.size = length < room ? length : room;
  return true;
}

bool read_volume_data(const uint8_t* out, uint32_t size, volume_data* data) {
  *data = volume_data();
  // The last field read, at 0x30, ends at 0x34; the full structure is not required.
  if (size < 0x34) return false;
  data->total_clusters = get_u64(out + 0x10);
  data->bytes_per_sector = get_u32(out + 0x28);
  data->bytes_per_cluster = get_u32(out + 0x2C);
  data->bytes_per_record = get_u32(out + 0x30);
  return true;
}

}  // namespace mft
