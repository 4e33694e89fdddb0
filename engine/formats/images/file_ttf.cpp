// TrueType fonts: the offset table's directory gives where the last table ends.
#include "engine/formats/signature_index.h"
#include "ondisk/byte_order.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

// Accepts a font when three search fields of its offset table agree with the table count, then
// takes the highest table end as the file's end. The maximum is needed because directory order
// need not be the order of the data.
const u8 ttf_signature[] = {0x00, 0x01, 0x00, 0x00, 0x00};
constexpr u32 OFFSET_TABLE = 12;
constexpr u32 TABLE_RECORD = 16;

u32 floor_log2(u32 value) {
  u32 e = 0;
  while (value > 1) {
    value >>= 1;
    ++e;
  }
  return e;
}

int header_test_ttf(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  if (size < OFFSET_TABLE || !block_has(block, size, 0, ttf_signature, sizeof ttf_signature)) return 0;
  const u32 tables = be16(block + 4);
  const u32 e = floor_log2(tables);
  // With 11 tables, e is 3, the search range 16 << 3 = 128 and the shift 11 x 16 - 128 = 48. A
  // count of 0 fails, as 0 cannot equal 16 plus the shift.
  if (be16(block + 8) != e || be16(block + 6) != u32{16} << e || tables * 16 != be16(block + 6) + u32{be16(block + 10)})
    return 0;
  accept_named(fresh, "ttf");
  if (u64{OFFSET_TABLE} + u64{TABLE_RECORD} * tables > size) return 1;  // the directory reaches past the block
  u64 end = 0;
  for (u32 k = 0; k < tables; ++k) {
    const u8* record = block + OFFSET_TABLE + TABLE_RECORD * k;
    // Tables are padded to 4 bytes: an end at 1865 becomes 1868. The sum is 64-bit so that two
    // large fields cannot wrap.
    const u64 table_end = (u64{be32(record + 8)} + be32(record + 12) + 3) / 4 * 4;
    if (table_end > end) end = table_end;
  }
  end_at_size(fresh, end);
  return 1;
}

void register_ttf(format_tally* tally) {
  register_signature(0, ttf_signature, sizeof ttf_signature, header_test_ttf, tally);
}

}  // namespace

const format_descriptor format_ttf = {"ttf", "TrueType Font", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_ttf};
