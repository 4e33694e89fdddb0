// Microsoft Access databases: the Jet engine's header names "mdb", the ACE engine's "accdb".
#include "engine/formats/signature_index.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

// Tells two database generations apart by their 20 opening bytes, which agree in the first 13 and
// part at "Jet" and "ACE". Two descriptors register one signature each, yet both lead to the same
// header test.
const u8 jet_signature[] = {0x00, 0x01, 0x00, 0x00, 'S', 't', 'a', 'n', 'd', 'a',
                            'r',  'd',  ' ',  'J',  'e', 't', ' ', 'D', 'B', 0x00};
const u8 ace_signature[] = {0x00, 0x01, 0x00, 0x00, 'S', 't', 'a', 'n', 'd', 'a',
                            'r',  'd',  ' ',  'A',  'C', 'E', ' ', 'D', 'B', 0x00};

// The bytes choose the extension, not the descriptor that led here: a block with the ACE text
// becomes "accdb" whichever of the two registrations called. A signature added here must also be
// registered below.
int header_test_mdb(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  if (block_has(block, size, 0, jet_signature, sizeof jet_signature)) return accept_named(fresh, "mdb");
  if (block_has(block, size, 0, ace_signature, sizeof ace_signature)) return accept_named(fresh, "accdb");
  return 0;
}

void register_mdb(format_tally* tally) {
  register_signature(0, jet_signature, sizeof jet_signature, header_test_mdb, tally);
}

void register_accdb(format_tally* tally) {
  register_signature(0, ace_signature, sizeof ace_signature, header_test_mdb, tally);
}

}  // namespace

const format_descriptor format_mdb = {"mdb", "Access Data Base", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_mdb};
const format_descriptor format_accdb = {"accdb", "Access Data Base", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_accdb};
