// Windows enhanced metafiles: the record chain, followed block by block up to the end-of-file
// record.
#include <cstring>

#include "engine/formats/format_helpers.h"
#include "engine/formats/signature_index.h"
#include "ondisk/byte_order.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/images/chain_end.h"
#include "engine/formats/named_format.h"

namespace {

const u8 emf_signature[] = {' ', 'E', 'M', 'F'};
const u8 header_record_type[] = {0x01, 0x00, 0x00, 0x00};
constexpr u32 SIGNATURE_AT = 40;
constexpr u32 HEADER_READ = 60;
constexpr u32 RECORD_HEADER = 8;  // type, size
constexpr u32 LARGEST_RECORD = 0x100000;
constexpr u32 END_OF_FILE_RECORD = 14;

int data_check_emf(const u8* buffer, u32 size, file_recovery* file) {
  u32 at = 0;
  // calculated_size is the offset of the next record and survives between calls, so the walk
  // resumes there once a later block brings that record's header.
  while (buffer_holds(file, size, file->calculated_size, RECORD_HEADER, &at)) {
    const u32 type = le32(buffer + at);
    const u32 record_size = le32(buffer + at + 4);
    // A size below 8 could not even cover the record's own header, and a size of 0 would keep the
    // loop on the same record for ever.
    if (record_size < RECORD_HEADER || record_size % 4 != 0 || record_size > LARGEST_RECORD) return 0;
    // Added before the type is tested, so the end record is part of the file: one of 20 bytes at
    // offset 120 gives a size of 140.
    file->calculated_size += record_size;
    if (type == END_OF_FILE_RECORD) return end_with_chunk(size, file);
  }
  return DATA_CHECK_GROW;
}

int header_test_emf(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  if (size < HEADER_READ || std::memcmp(block, header_record_type, sizeof header_record_type) != 0) return 0;
  if (!block_has(block, size, SIGNATURE_AT, emf_signature, sizeof emf_signature)) return 0;
  // These two fields only make the match more certain; the file's end comes from the record chain.
  if (le32(block + 48) < 88 || le16(block + 58) != 0) return 0;
  accept_named(fresh, "emf");
  // The header is itself the first record, so the walk starts after it: with a header size of 108
  // the next record is read at 108.
  fresh->calculated_size = le32(block + 4);
  fresh->data_check = data_check_emf;
  fresh->file_check = file_check_exact_size;
  return 1;
}

void register_emf(format_tally* tally) {
  register_signature(SIGNATURE_AT, emf_signature, sizeof emf_signature, header_test_emf, tally);
}

}  // namespace

const format_descriptor format_emf = {"emf", "Windows Enhanced MetaFile", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_emf};
