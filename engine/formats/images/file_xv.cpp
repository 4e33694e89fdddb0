// XV thumbnails: recognised by their header alone.
#include "engine/formats/signature_index.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

// Registers one signature with the shared named test. The line feed is part of the signature, so a
// longer number that merely starts with 332 does not match.
constexpr char xv_extension[] = "xv";
const u8 xv_signature[] = {'P', '7', ' ', '3', '3', '2', '\n'};

void register_xv(format_tally* tally) {
  register_signature(0, xv_signature, sizeof xv_signature, header_test_named<xv_extension>, tally);
}

}  // namespace

const format_descriptor format_xv = {"xv", "XV thumbnail image", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_xv};
