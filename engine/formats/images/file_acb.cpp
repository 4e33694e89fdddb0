// Adobe colour books: recognised by their header alone.
#include "engine/formats/signature_index.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

constexpr char acb_extension[] = "acb";
const u8 acb_signature[] = {'8', 'B', 'C', 'B', 0x00, 0x01, 0x0B};

void register_acb(format_tally* tally) {
  // The length comes from sizeof because the signature contains a zero byte: all 7 bytes count,
  // where a string length would stop after 4.
  register_signature(0, acb_signature, sizeof acb_signature, header_test_named<acb_extension>, tally);
}

}  // namespace

const format_descriptor format_acb = {"acb", "Adobe Color Book", 0, 104857600, 1, 1, register_acb};
