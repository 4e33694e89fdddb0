// Adobe custom shapes: recognised by their header alone.
#include "engine/formats/signature_index.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

constexpr char csh_extension[] = "csh";
const u8 csh_signature[] = {'c', 'u', 's', 'h', 0x00, 0x00, 0x00, 0x02, 0x00, 0x00};

void register_csh(format_tally* tally) {
  // All 10 bytes are registered through sizeof; the zero bytes after the first four letters are
  // part of the match and would be lost with a string length.
  register_signature(0, csh_signature, sizeof csh_signature, header_test_named<csh_extension>, tally);
}

}  // namespace

const format_descriptor format_csh = {"csh", "Adobe Custom shapes", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_csh};
