// Sun/NeXT audio: the header gives the data offset and, unless unknown, the data size.
#include "engine/formats/signature_index.h"
#include "ondisk/byte_order.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

const u8 au_signature[] = {'.', 's', 'n', 'd'};
constexpr u32 UNKNOWN_DATA_SIZE = 0xFFFFFFFF;

int header_test_au(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  // The fields read below lie within the first 24 bytes.
  if (!block_has(block, size, 0, au_signature, sizeof au_signature) || size < 24) return 0;
  // Bounds the encoding number and the channel count, since a four-letter signature can match by
  // chance.
  if (be32(block + 12) > 27 || be32(block + 20) > 256) return 0;
  accept_named(fresh, "au");
  fresh->min_size = 111;
  const u32 data_size = be32(block + 8);
  // With data at 24 and 1000 bytes of it, the file ends at 1024. An unknown size sets no end here.
  if (data_size != UNKNOWN_DATA_SIZE) end_at_size(fresh, u64{be32(block + 4)} + data_size);
  return 1;
}

void register_au(format_tally* tally) {
  register_signature(0, au_signature, sizeof au_signature, header_test_au, tally);
}

}  // namespace

const format_descriptor format_au = {"au", "Sun/NeXT audio data", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_au};
