// Mac address books: a chain of "LJ" records, each with its length.
#include "engine/formats/format_helpers.h"
#include "engine/formats/signature_index.h"
#include "ondisk/byte_order.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

// Two letters match by chance very often, so the header test also looks at the kind and the zero
// byte after them.
const u8 ab_signature[] = {'L', 'J'};
constexpr u32 RECORD_HEADER = 8;

bool record_kind(u8 kind) { return kind == 0x1A || kind == 0x0A; }

// Returns 0 for bytes that are no record. A length below 8 counts as none, since it would not even
// cover the record's own header; the test's closing record of length 4 stops the chain this way.
u64 record_length(const u8* header, const file_recovery*) {
  const u32 length = be32(header + 4);
  return header[0] == 'L' && header[1] == 'J' && header[3] == 0 && length >= RECORD_HEADER ? length : 0;
}

int data_check_ab(const u8* buffer, u32 size, file_recovery* file) {
  return walk_record_chain(buffer, size, file, RECORD_HEADER, record_length);
}

int header_test_ab(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  if (!block_has(block, size, 0, ab_signature, sizeof ab_signature) || size < RECORD_HEADER) return 0;
  if (!record_kind(block[2]) || block[3] != 0) return 0;
  accept_named(fresh, "ab");
  // The first record is already accepted here, so the walk starts at the second: with a first
  // length of 100, the next header is expected at offset 100.
  fresh->calculated_size = be32(block + 4);
  fresh->data_check = data_check_ab;
  fresh->file_check = file_check_exact_size;
  return 1;
}

void register_ab(format_tally* tally) {
  register_signature(0, ab_signature, sizeof ab_signature, header_test_ab, tally);
}

}  // namespace

const format_descriptor format_ab = {"ab", "MAC Address Book", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_ab};
