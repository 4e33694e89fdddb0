// Nikon dsc files: recognised (never written: the format is not recoverable).
#include "engine/formats/signature_index.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

const u8 dsc_signature[] = {'M', 'L', 'T'};
constexpr u32 SIGNATURE_AT = 588;
constexpr u32 HEADER_READ = 1024;

int header_test_dsc(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  // The signature ends at offset 591, yet a block shorter than 1024 bytes is refused as well.
  // Three letters at a fixed place are the whole proof, and no size or check is set from the
  // header.
  if (size < HEADER_READ || !block_has(block, size, SIGNATURE_AT, dsc_signature, sizeof dsc_signature)) return 0;
  return accept_named(fresh, "dsc");
}

void register_dsc(format_tally* tally) {
  register_signature(SIGNATURE_AT, dsc_signature, sizeof dsc_signature, header_test_dsc, tally);
}

}  // namespace

const format_descriptor format_dsc = {"dsc", "Nikon dsc", 0, 1048576, 0, 0, register_dsc};
