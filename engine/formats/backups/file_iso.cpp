// ISO 9660 images: the primary volume descriptor 32768 bytes in gives the volume's size, stored
// in both byte orders; when the two copies differ the image is kept without a size.
#include "engine/formats/signature_index.h"
#include "ondisk/byte_order.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

constexpr u32 DESCRIPTOR_AT = 32768;
const u8 iso_signature[] = {0x01, 'C', 'D', '0', '0', '1'};
constexpr u32 LEAST_BLOCK = DESCRIPTOR_AT + 512;

int header_test_iso(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  if (size < LEAST_BLOCK || !block_has(block, size, DESCRIPTOR_AT, iso_signature, sizeof iso_signature)) return 0;
  const u8* volume = block + DESCRIPTOR_AT;
  accept_named(fresh, "iso");
  const u32 blocks = le32(volume + 80);
  const u16 block_size = le16(volume + 128);
  if (blocks == be32(volume + 84) && block_size == be16(volume + 130)) end_at_size(fresh, u64{blocks} * block_size);
  return 1;
}

void register_iso(format_tally* tally) {
  register_signature(DESCRIPTOR_AT, iso_signature, sizeof iso_signature, header_test_iso, tally);
}

}  // namespace

const format_descriptor format_iso = {"iso", "ISO", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_iso};
