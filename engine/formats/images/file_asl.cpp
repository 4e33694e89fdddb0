// Adobe layer styles: recognised by their header alone.
#include "engine/formats/signature_index.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

constexpr char asl_extension[] = "asl";
const u8 asl_signature[] = {0x00, 0x02, 0x38, 0x42, 0x53, 0x4C, 0x00, 0x03, 0x00};

void register_asl(format_tally* tally) {
  // The signature begins with a zero byte, so its length has to come from sizeof, which gives 9;
  // measured as a C string it would be empty.
  register_signature(0, asl_signature, sizeof asl_signature, header_test_named<asl_extension>, tally);
}

}  // namespace

const format_descriptor format_asl = {"asl", "Adobe Layer Style", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_asl};
