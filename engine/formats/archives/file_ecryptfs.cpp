// eCryptfs files: the header holds the plain size and two marker words; the encrypted file is
// at least that long and at most 1 MiB longer (header and padding).
#include "engine/formats/signature_index.h"
#include "ondisk/byte_order.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

const u8 ecryptfs_signature[] = {0x00, 0x00};
constexpr u32 MARKER_XOR = 0x3C81B7F5;
constexpr u64 MOST_OVERHEAD = 0x100000;

void file_check_ecryptfs(file_recovery* file) {
  if (file->file_size < file->calculated_size)
    file->file_size = 0;
  else if (file->file_size - file->calculated_size > MOST_OVERHEAD)
    file->file_size = file->calculated_size + MOST_OVERHEAD;
}

// Every block that starts with two zero bytes comes here: two word reads decide.
int header_test_ecryptfs(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  if (size < 16 || (be32(block + 8) ^ be32(block + 12)) != MARKER_XOR) return 0;
  accept_named(fresh, "eCryptfs");
  fresh->calculated_size = be64(block);
  fresh->min_size = fresh->calculated_size;
  fresh->file_check = file_check_ecryptfs;
  return 1;
}

void register_ecryptfs(format_tally* tally) {
  register_signature(0, ecryptfs_signature, sizeof ecryptfs_signature, header_test_ecryptfs, tally);
}

}  // namespace

const format_descriptor format_eCryptfs = {"eCryptfs", "Encrypted file by eCryptfs", 0, DEFAULT_SIZE_LIMIT, 1, 1,
                                           register_ecryptfs};
