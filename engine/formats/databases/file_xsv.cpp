// GTA San Andreas saves of the Xbox: always 202772 bytes.
#include "engine/formats/signature_index.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

// Finds a save by nine bytes at offset 20 and gives it a fixed length, since no size is read from
// the header.
constexpr u32 SIGNATURE_AT = 20;
const u8 xsv_signature[] = {'B', 'L', 'O', 'C', 'K', 'L', 0xDC, 0x1D, 0x64};
constexpr u64 SAVE_SIZE = 202772;

int header_test_xsv(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  if (!block_has(block, size, SIGNATURE_AT, xsv_signature, sizeof xsv_signature)) return 0;
  accept_named(fresh, "xsv");
  // The length is not a whole number of sectors: 202772 = 396 x 512 + 20, so the last sector holds
  // 20 bytes of the save.
  end_at_size(fresh, SAVE_SIZE);
  return 1;
}

void register_xsv(format_tally* tally) {
  register_signature(SIGNATURE_AT, xsv_signature, sizeof xsv_signature, header_test_xsv, tally);
}

}  // namespace

const format_descriptor format_xsv = {"xsv", "XBOX GTA San Andreas Save File", 0, DEFAULT_SIZE_LIMIT, 1, 1,
                                      register_xsv};
