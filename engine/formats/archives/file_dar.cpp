// dar (Disk ARchive) files: the magic number and the two option letters of the header.
#include "engine/formats/signature_index.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

const u8 dar_signature[] = {0x00, 0x00, 0x00, 0x7B};

int header_test_dar(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  if (!block_has(block, size, 0, dar_signature, sizeof dar_signature) || size < 16) return 0;
  if ((block[14] != 'N' && block[14] != 'T') || (block[15] != 'N' && block[15] != 'S')) return 0;
  return accept_named(fresh, "dar");
}

void register_dar(format_tally* tally) {
  register_signature(0, dar_signature, sizeof dar_signature, header_test_dar, tally);
}

}  // namespace

const format_descriptor format_dar = {"dar", "dar archive", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_dar};
