// AIFF and AIFC sound: one IFF FORM chunk whose size the header gives.
#include "engine/formats/signature_index.h"
#include "ondisk/byte_order.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

const u8 aif_signature[] = {'F', 'O', 'R', 'M'};
// Only the letters that both form types share; the fourth, F or C, is tested separately.
const u8 aif_form[] = {'A', 'I', 'F'};

int header_test_aif(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  if (!block_has(block, size, 8, aif_form, sizeof aif_form) || (block[11] != 'F' && block[11] != 'C')) return 0;
  accept_named(fresh, "aif");
  // The FORM size leaves out its own 8-byte chunk header: a stored 1000 ends the file at 1008.
  // Widening to u64 first keeps a size near 4 GiB from wrapping.
  end_at_size(fresh, u64{be32(block + 4)} + 8);
  return 1;
}

void register_aif(format_tally* tally) {
  register_signature(0, aif_signature, sizeof aif_signature, header_test_aif, tally);
}

}  // namespace

const format_descriptor format_aif = {"aif",       "Audio Interchange File Format", 0, DEFAULT_SIZE_LIMIT, 1, 1,
                                      register_aif};
