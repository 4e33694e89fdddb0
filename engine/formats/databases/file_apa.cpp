// APA Style Helper documents: recognised by their type name 8 bytes in.
#include "engine/formats/signature_index.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

const u8 apa_signature[] = {0x63, 0x6F, 0x6D, 0x2E, 0x61, 0x70, 0x61, 0x2E,
                            0x44, 0x6F, 0x63, 0x75, 0x6D, 0x65, 0x6E, 0x74};  // com.apa.Document

// The eight bytes before the name are not compared, so a different value there, such as another
// length in front of "ftyp", does not stop a match.
int header_test_apa(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  return block_has(block, size, 8, apa_signature, sizeof apa_signature) ? accept_named(fresh, "apa") : 0;
}

void register_apa(format_tally* tally) {
  // The offset 8 must stay the same as in the header test, or the blocks found through the index
  // would be refused there.
  register_signature(8, apa_signature, sizeof apa_signature, header_test_apa, tally);
}

}  // namespace

const format_descriptor format_apa = {"apa", "APA Style Helper", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_apa};
