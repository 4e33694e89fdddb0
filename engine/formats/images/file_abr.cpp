// Adobe brushes: recognised by their header alone.
#include "engine/formats/signature_index.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

constexpr char abr_extension[] = "abr";
const u8 abr_signature[] = {0x00, 0x02, 0x38, 0x42, 0x49, 0x4D, 0x73, 0x61, 0x6D, 0x70, 0x00};

void register_abr(format_tally* tally) {
  // The signature is registered at offset 2, so its 11 bytes cover offsets 2 to 12 and the file's
  // first two bytes take no part in the match.
  register_signature(2, abr_signature, sizeof abr_signature, header_test_named<abr_extension>, tally);
}

}  // namespace

const format_descriptor format_abr = {"abr", "Adobe Brush", 0, 104857600, 1, 1, register_abr};
