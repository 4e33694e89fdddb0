// Bacula volumes: a chain of blocks whose 24-byte headers hold the block size and "BB02".
#include <cstring>

#include "engine/formats/format_helpers.h"
#include "engine/formats/signature_index.h"
#include "ondisk/byte_order.h"
#include "engine/disk/base/engine_log.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

// The header test accepts a volume by its first block, then the data check follows the chain from
// block to block by the size in each header. The chain stops being sound at a header without
// "BB02" or with too small a size, and the exact-size check relies on the length reached by then.
constexpr u32 SIGNATURE_AT = 8;
// The four zeros cover the block number, so block 0 starts a file and later blocks of the volume
// do not match.
const u8 bac_signature[] = {0x00, 0x00, 0x00, 0x00, 'B', 'B', '0', '2'};
constexpr u32 BLOCK_HEADER = 24;

u64 block_length(const u8* header, const file_recovery* file) {
  const u32 block_size = be32(header + 4);
  // A size below the 24-byte header cannot be a real block, and a size of 0 would not move the
  // walk forward.
  if (std::memcmp(header + 12, "BB02", 4) == 0 && block_size >= BLOCK_HEADER) return block_size;
  engine_log_error("file_bac: invalid block at %llu\n", static_cast<unsigned long long>(file->calculated_size));
  return 0;
}

int data_check_bac(const u8* buffer, u32 size, file_recovery* file) {
  return walk_record_chain(buffer, size, file, BLOCK_HEADER, block_length);
}

int header_test_bac(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  if (!block_has(block, size, SIGNATURE_AT, bac_signature, sizeof bac_signature)) return 0;
  accept_named(fresh, "bac");
  if (fresh->block_size > 11) {
    fresh->data_check = data_check_bac;
    fresh->file_check = file_check_exact_size;
  }
  return 1;
}

void register_bac(format_tally* tally) {
  register_signature(SIGNATURE_AT, bac_signature, sizeof bac_signature, header_test_bac, tally);
}

}  // namespace

const format_descriptor format_bac = {"bac", "Bacula backup", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_bac};
