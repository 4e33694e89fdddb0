// OpenCanvas pictures: recognised by their header alone.
#include "engine/formats/signature_index.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

// Registers one signature with the shared named test instead of a test of its own. The extension
// is a named constexpr array because a string literal cannot be a template argument.
constexpr char wpb_extension[] = "wpb";
const u8 wpb_signature[] = {'W', 'P', 'B', '2', 0x00, 0x00, 0x00, 0x00};

void register_wpb(format_tally* tally) {
  register_signature(0, wpb_signature, sizeof wpb_signature, header_test_named<wpb_extension>, tally);
}

}  // namespace

const format_descriptor format_wpb = {"wpb", "OpenCanvas", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_wpb};
