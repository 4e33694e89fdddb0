// Core Audio files: followed chunk by chunk to their end.
#include "engine/formats/format_helpers.h"
#include "engine/formats/signature_index.h"
#include "ondisk/byte_order.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

const u8 caf_signature[] = {'c', 'a', 'f', 'f', 0x00, 0x01, 0x00, 0x00, 'd', 'e', 's', 'c'};
constexpr u32 FILE_HEADER = 8;
constexpr u32 CHUNK_HEADER = 12;

bool printable_type(const u8* chunk) {
  for (int k = 0; k < 4; ++k)
    if (chunk[k] < 0x20 || chunk[k] > 0x7E) return false;
  return true;
}

int data_check_caf(const u8* buffer, u32 size, file_recovery* file) {
  u32 i = 0;
  while (buffer_holds(file, size, file->calculated_size, CHUNK_HEADER, &i)) {
    const u8* chunk = buffer + i;
    // Chunk types are four printable characters: anything else lies past the file's end.
    if (!printable_type(chunk)) return DATA_CHECK_END;
    const u64 chunk_size = be64(chunk + 4);
    if ((chunk_size >> 63) != 0) {
      // A data chunk of size -1 runs to the end of the file, which only the next header shows.
      file->data_check = nullptr;
      file->file_check = nullptr;
      return DATA_CHECK_GROW;
    }
    file->calculated_size += CHUNK_HEADER + chunk_size;
  }
  return DATA_CHECK_GROW;
}

int header_test_caf(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  if (!block_has(block, size, 0, caf_signature, sizeof caf_signature)) return 0;
  accept_named(fresh, "caf");
  fresh->calculated_size = FILE_HEADER;
  fresh->data_check = data_check_caf;
  fresh->file_check = file_check_exact_size;
  return 1;
}

void register_caf(format_tally* tally) {
  register_signature(0, caf_signature, sizeof caf_signature, header_test_caf, tally);
}

}  // namespace

const format_descriptor format_caf = {"caf", "Core Audio Format", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_caf};
