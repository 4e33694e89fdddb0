// Apple binary property lists (address book data): "bplist00" with 1 in byte 9.
#include "engine/formats/signature_index.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

const u8 abcdp_signature[] = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};

int header_test_abcdp(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  // The size test must come before block[9] is read, since the eight signature bytes alone don't
  // prove that a tenth byte exists. Byte 8 is not looked at.
  if (!block_has(block, size, 0, abcdp_signature, sizeof abcdp_signature) || size < 10 || block[9] != 1) return 0;
  return accept_named(fresh, "abcdp");
}

void register_abcdp(format_tally* tally) {
  register_signature(0, abcdp_signature, sizeof abcdp_signature, header_test_abcdp, tally);
}

}  // namespace

// Stands at the end because register_abcdp is local to this unnamed namespace and must be declared
// before the descriptor can point to it.
const format_descriptor format_abcdp = {"abcdp", "Apple binary property list", 0, DEFAULT_SIZE_LIMIT, 1, 1,
                                        register_abcdp};
