// AxCrypt files: a chain of header blocks; the data block gives the size of the encrypted data
// that follows it.
#include "engine/formats/output_file_access.h"
#include "engine/formats/signature_index.h"
#include "ondisk/byte_order.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

// The AxCrypt GUID, then the first block: length 21, type 2.
const u8 axx_signature[] = {0xC0, 0xB9, 0x07, 0x2E, 0x4F, 0x93, 0xF1, 0x46, 0xA0, 0x15, 0x79,
                            0x2C, 0xA1, 0xD9, 0xE8, 0x21, 0x15, 0x00, 0x00, 0x00, 0x02};
constexpr u64 FIRST_BLOCK = 16;
constexpr u8 DATA_BLOCK = 63;
constexpr u32 DATA_BLOCK_LENGTH = 13;

void file_check_axx(file_recovery* file) {
  u64 offset = FIRST_BLOCK;
  for (;;) {
    u8 head[5];
    if (read_file_at(file->output_file, offset, head, sizeof head) != sizeof head) return;
    const u32 length = le32(head);
    if (length < sizeof head) return;
    if (head[4] == DATA_BLOCK) {
      u8 size_field[8];
      if (length != DATA_BLOCK_LENGTH || read_file_at(file->output_file, offset + 5, size_field, 8) != 8) return;
      const u64 data = le64(size_field);
      const u64 block_end = offset + length;
      // A size near 2^64 would wrap into a small, wrong end.
      file->file_size = data > file->file_size || block_end + data > file->file_size ? 0 : block_end + data;
      return;
    }
    offset += length;
  }
}

int header_test_axx(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  if (!block_has(block, size, 0, axx_signature, sizeof axx_signature)) return 0;
  accept_named(fresh, "axx");
  fresh->file_check = file_check_axx;
  return 1;
}

void register_axx(format_tally* tally) {
  register_signature(0, axx_signature, sizeof axx_signature, header_test_axx, tally);
}

}  // namespace

const format_descriptor format_axx = {"axx", "AxCrypt", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_axx};
