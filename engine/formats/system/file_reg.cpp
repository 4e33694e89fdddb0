// Windows registry files: NT hives ("regf") and the Windows 9x registry ("CREG" with its "RGDB"
// data block).
#include "engine/formats/signature_index.h"
#include "ondisk/byte_order.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

// Four letters are a weak mark for a hive, so the test adds a check of the field at offset 28.
const u8 nt_signature[] = {'r', 'e', 'g', 'f'};
const u8 win9x_signature[] = {'C', 'R', 'E', 'G'};
constexpr u64 HIVE_MIN_SIZE = 4096;
constexpr s64 SECONDS_1601_TO_1970 = 11644473600;

int header_test_reg(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  if (block_has(block, size, 0, nt_signature, sizeof nt_signature) && size >= 32) {
    // Offset 28 may hold 0 or 1; anything larger is refused. The size check above keeps this read,
    // which ends at byte 32, inside the block.
    if (le32(block + 28) > 1) return 0;
    accept_named(fresh, "reg");
    fresh->min_size = HIVE_MIN_SIZE;
    // The field counts 100 ns units from 1601, so ten million make a second. The division is
    // unsigned and comes before the cast; a zero field gives a time in 1601, not 1970.
    fresh->file_time = static_cast<s64>(le64(block + 12) / 10000000) - SECONDS_1601_TO_1970;
    return 1;
  }
  if (block_has(block, size, 0, win9x_signature, sizeof win9x_signature) && size >= 12) {
    // The offset comes from the file itself, so an RGDB mark lying beyond this block refuses the
    // file too.
    if (!block_has(block, size, le32(block + 8), "RGDB", 4)) return 0;
    accept_named(fresh, "reg");
    fresh->min_size = HIVE_MIN_SIZE;
    return 1;
  }
  return 0;
}

void register_reg(format_tally* tally) {
  register_signature(0, nt_signature, sizeof nt_signature, header_test_reg, tally);
  register_signature(0, win9x_signature, sizeof win9x_signature, header_test_reg, tally);
}

}  // namespace

const format_descriptor format_reg = {"reg", "Windows Registry", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_reg};
