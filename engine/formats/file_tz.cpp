// Time-zone information files (TZif, versions 1 and 2).
#include "engine/formats/signature_index.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/small_formats.h"

// Recognises time-zone data by the first 20 bytes of a block; a match attaches no end check here.
const format_descriptor format_tz = {"tz", "Timezone info", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_tz};

namespace {
// Elements without an initialiser are zero, and sizeof makes them part of the match: 16 zeros must
// follow "TZif" here, 15 must follow the '2' in tz_v2.
const u8 tz_v1[20] = {'T', 'Z', 'i', 'f'};
const u8 tz_v2[20] = {'T', 'Z', 'i', 'f', '2'};
}  // namespace

void register_tz(format_tally* tally) {
  register_signature(0, tz_v1, sizeof tz_v1, header_test_tz, tally);
  register_signature(0, tz_v2, sizeof tz_v2, header_test_tz, tally);
}

int header_test_tz(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  if (!block_has(block, size, 0, tz_v1, sizeof tz_v1) && !block_has(block, size, 0, tz_v2, sizeof tz_v2)) return 0;
  accept_named(fresh, "tz");
  return 1;
}
