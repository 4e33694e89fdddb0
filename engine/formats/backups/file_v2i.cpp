// Symantec v2i backups: "$CAN" and the format's version word at 20.
#include "engine/formats/signature_index.h"
#include "ondisk/byte_order.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

// The index finds the four letters, and the header test accepts the block when the version word
// matches too. No size or end check is set.
const u8 v2i_signature[] = {'$', 'C', 'A', 'N'};
constexpr u32 V2I_VERSION = 525331;

int header_test_v2i(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  // The version word takes bytes 20 to 23, hence the least size of 24.
  if (!block_has(block, size, 0, v2i_signature, sizeof v2i_signature) || size < 24) return 0;
  return le32(block + 20) == V2I_VERSION ? accept_named(fresh, "v2i") : 0;
}

void register_v2i(format_tally* tally) {
  register_signature(0, v2i_signature, sizeof v2i_signature, header_test_v2i, tally);
}

}  // namespace

const format_descriptor format_v2i = {"v2i", "v2i backup", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_v2i};
