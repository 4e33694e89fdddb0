// Stata/SPSS data files: the format byte (113 or 114), then 2 and 1. Short and common: the
// format is off by default.
#include "engine/formats/signature_index.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

const u8 dta_signature_113[] = {0x71, 0x02, 0x01};
const u8 dta_signature_114[] = {0x72, 0x02, 0x01};

int header_test_dta(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  const bool known = block_has(block, size, 0, dta_signature_113, 3) || block_has(block, size, 0, dta_signature_114, 3);
  return known ? accept_named(fresh, "dta") : 0;
}

void register_dta(format_tally* tally) {
  register_signature(0, dta_signature_113, sizeof dta_signature_113, header_test_dta, tally);
  register_signature(0, dta_signature_114, sizeof dta_signature_114, header_test_dta, tally);
}

}  // namespace

const format_descriptor format_dta = {"dta", "SPSS", 0, DEFAULT_SIZE_LIMIT, 1, 0, register_dta};
