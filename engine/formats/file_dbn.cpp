// DriftBox data files.
#include "engine/formats/format_helpers.h"
#include "engine/formats/signature_index.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/small_formats.h"

const format_descriptor format_dbn = {"dbn", "DriftBox", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_dbn};

namespace {
const u8 dbn_signature[] = {'F', 'i', 'l', 'e', ' ', 'c', 'r', 'e', 'a', 't', 'e', 'd', ' ', 'o', 'n', ' '};
// The last offset at which the 8-byte "[HEADER]" may start: 504 + 8 = 512, so it has to lie within
// the first 512 bytes.
constexpr u64 HEADER_LAST_START = 504;
}  // namespace

void register_dbn(format_tally* tally) { register_signature(0, dbn_signature, sizeof dbn_signature, header_test_dbn, tally); }

int header_test_dbn(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  // The signature is ordinary English text that other files could begin with, so the section name
  // is required as a second sign.
  if (find_bytes(block, size, "[HEADER]", 8, HEADER_LAST_START) == NOT_FOUND) return 0;
  accept_named(fresh, "dbn");
  return 1;
}
