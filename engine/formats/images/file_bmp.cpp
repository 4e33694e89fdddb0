// BMP pictures: the file header gives the whole file's size.
#include "engine/formats/format_helpers.h"
#include "engine/formats/signature_index.h"
#include "ondisk/byte_order.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

const u8 bmp_signature[] = {'B', 'M'};
// 14 bytes of file header and the 4-byte size field that opens the DIB header.
constexpr u32 HEADERS_READ = 18;  // file header and the DIB header's size

bool known_dib_header_size(u32 size) {
  return size == 12 || size == 40 || size == 52 || size == 56 || size == 64 || size == 108 || size == 124;
}

int header_test_bmp(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  if (size < HEADERS_READ || !block_has(block, size, 0, bmp_signature, sizeof bmp_signature)) return 0;
  const u32 file_size = le32(block + 2);
  // Two signature bytes turn up often by chance, so the other fields must agree too: the reserved
  // field is zero, the DIB header size is a known one and the pixel data starts inside the file. A
  // file size of 54 with pixels at 54 is refused.
  if (le32(block + 6) != 0 || !known_dib_header_size(le32(block + 14)) || le32(block + 10) >= file_size) return 0;
  accept_named(fresh, "bmp");
  fresh->min_size = 65;
  end_at_size(fresh, file_size);
  return 1;
}

void register_bmp(format_tally* tally) {
  register_signature(0, bmp_signature, sizeof bmp_signature, header_test_bmp, tally);
}

}  // namespace

const format_descriptor format_bmp = {"bmp", "BMP bitmap image", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_bmp};
