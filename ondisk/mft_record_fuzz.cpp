// Feeds damaged file records to every reading function of the MFT record reader. The first
// input byte chooses the form: a record taken as it is, or a well-formed record (with
// resident and non-resident attributes, names, a run list and an attribute list) patched at
// the offsets the rest of the input gives.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ondisk/mft_record.h"
#include "ondisk/ntfs_writer_test_support.h"

namespace {

// Builds the undamaged record that patches are applied to. It carries each attribute type that
// read_value handles, plus an index root and a non-resident index allocation, so that small
// changes reach the deeper readers.
std::vector<uint8_t> template_record() {
  ntfs_writer::record_writer w(1024, 77, mft::kRecordInUse | mft::kRecordIsDirectory, 0, 3);
  w.add_resident(mft::kStandardInformation, u"", ntfs_writer::standard_information(1, 2, 3, 0x20), 0);
  std::vector<uint8_t> list;
  // The entries are packed back to back, as list_cursor walks them by their lengths.
  for (const auto& e : {ntfs_writer::attribute_list_entry(0x10, 0, 77, 0, u""),
                        ntfs_writer::attribute_list_entry(0x80, 0, 78, 1, u"ads")})
    list.insert(list.end(), e.begin(), e.end());
  w.add_resident(mft::kAttributeList, u"", list, 1);
  w.add_resident(mft::kFileName, u"", ntfs_writer::file_name(5, u"folder", 3, 0, 0x10), 2);
  w.add_resident(mft::kIndexRoot, u"$I30", std::vector<uint8_t>(48, 0), 3);
  ntfs_writer::non_resident_value alloc;
  alloc.run_list = ntfs_writer::encode_run_list({{500, 2}, {ntfs_writer::kSparse, 14}, {90, 1}});
  // The runs cover 2 + 14 + 1 = 17 clusters, hence a highest VCN of 16 and sizes of 17 * 4096.
  alloc.highest_vcn = 16;
  alloc.data_size = alloc.initialized_size = alloc.allocated_size = 17 * 4096;
  w.add_non_resident(mft::kIndexAllocation, u"$I30", alloc, 4);
  w.add_resident(mft::kVolumeInformation, u"", ntfs_writer::volume_information(3, 1, 1), 5);
  // Four bytes, the least that read_reparse_tag accepts; they read as 0xA0000003.
  w.add_resident(mft::kReparsePoint, u"", {0x03, 0, 0, 0xA0}, 6);
  return w.finish();
}

void read_value(uint32_t type, const mft::byte_range& value) {
  switch (type) {
    case mft::kFileName: {
      mft::file_name_value fn;
      if (mft::read_file_name(value, &fn) == mft::file_name_check::ok) {
        // A name's count is one byte, so 255 characters and the terminator always fit.
        uint16_t copy[260];
        mft::copy_name(fn.name, copy, 260);
      }
      break;
    }
    case mft::kStandardInformation: {
      mft::standard_information_value si;
      mft::read_standard_information(value, &si);
      break;
    }
    case mft::kVolumeInformation: {
      mft::volume_information_value vi;
      mft::read_volume_information(value, &vi);
      break;
    }
    case mft::kReparsePoint: {
      uint32_t tag;
      mft::read_reparse_tag(value, &tag);
      break;
    }
    case mft::kAttributeList: {
      mft::list_cursor cursor(value);
      mft::list_entry e;
      // Stops at the first end or malformed entry; each accepted entry advances by at least 26
      // bytes, and the cap bounds the work besides.
      for (int i = 0; i < 4096 && cursor.next(&e) == mft::list_step::entry; i++) {
        uint16_t copy[256];
        mft::copy_name(e.name, copy, 256);
      }
      break;
    }
    default:
      break;
  }
}

void read_record(const uint8_t* data, uint32_t size) {
  mft::record_answer answer;
  // Input under 12 bytes ends here, before the volume data reader is tried.
  if (!mft::read_record_answer(data, size, &answer)) return;
  const mft::record& rec = answer.rec;
  if (rec.has_header()) {
    (void)rec.signature();
    (void)rec.flags();
    (void)rec.base_reference();
  }
  // The cursor keeps a reference to the record, so answer has to outlive it.
  mft::attribute_cursor cursor(rec);
  mft::attribute a;
  for (int i = 0; i < 4096 && cursor.next(&a) == mft::attribute_step::attribute; i++) {
    mft::name_ref name;
    if (mft::attribute_name(a, &name)) {
      uint16_t copy[256];
      mft::copy_name(name, copy, 256);
      (void)mft::name_equals(name, name);
    }
    if (a.non_resident) {
      mft::nonresident_fields fields;
      // The cursor has already moved on, so a bad run list offset skips just this attribute.
      if (!mft::read_nonresident(a, &fields)) continue;
      mft::run_cursor runs(fields.run_list);
      mft::run r;
      // The body is empty because decoding the runs is itself the test.
      for (int j = 0; j < 4096 && runs.next(&r) == mft::run_step::run; j++) {
      }
    } else {
      mft::byte_range value;
      if (mft::resident_value(a, &value)) read_value(a.type, value);
    }
  }
  // The same bytes are read again as a volume data answer, which needs no signature to be
  // accepted.
  mft::volume_data data_fields;
  mft::read_volume_data(data, size, &data_fields);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size == 0) return 0;
  std::vector<uint8_t> buffer;
  // The low bit of the first byte chooses the form: odd takes the rest as a complete answer, even
  // as patches.
  if (input[0] & 1) {
    buffer.assign(input + 1, input + size);
  } else {
    // The answer header (record number and length) and the template record, then patches of
    // (16-bit offset, byte).
    static const std::vector<uint8_t> record = template_record();
    buffer.assign(12, 0);
    buffer[0] = 77;
    // The length is little-endian: 1024 is stored as 00 04.
    buffer[8] = static_cast<uint8_t>(record.size());
    buffer[9] = static_cast<uint8_t>(record.size() >> 8);
    buffer.insert(buffer.end(), record.begin(), record.end());
    // Patches take three bytes each; one or two left over are ignored.
    for (size_t i = 1; i + 3 <= size; i += 3) {
      // The modulo keeps each patch inside the buffer, answer header included: in 1036 bytes,
      // offset 1040 lands on byte 4. Later patches may overwrite earlier ones.
      size_t at = (input[i] | (input[i + 1] << 8)) % buffer.size();
      buffer[at] = input[i + 2];
    }
  }
  // An exact-size copy, so that any read past the end is caught.
  std::vector<uint8_t> exact(buffer.begin(), buffer.end());
  read_record(exact.data(), static_cast<uint32_t>(exact.size()));
  return 0;
}
