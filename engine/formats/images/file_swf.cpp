// Flash movies. An uncompressed movie's header gives its size; a compressed one's gives the size
// once uncompressed, which only bounds the compressed file.
#include "engine/formats/format_helpers.h"
#include "engine/formats/signature_index.h"
#include "ondisk/byte_order.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

// Each signature has its own header test. The uncompressed one decodes the frame rectangle to weed
// out chance matches and then fixes the end from the header. In a compressed movie the rectangle
// is inside the compressed stream, so that test looks at the version and the stream's first byte
// instead, and the header's size goes to the data and file checks.
const u8 compressed_signature[] = {'C', 'W', 'S'};
const u8 uncompressed_signature[] = {'F', 'W', 'S'};
constexpr u32 RECTANGLE_AT = 8;
constexpr u32 RECTANGLE_BYTES = 17;  // 5 + 4 x 31 bits at most

// The frame rectangle's fields, each nbits wide (signed, most significant bit first), after the
// five bits of nbits.
struct rectangle {
  s64 x_min, x_max, y_min, y_max;
};

rectangle read_rectangle(const u8* bytes) {
  const u32 nbits = bytes[0] >> 3;
  u32 bit = 5;
  auto field = [&]() {
    u64 value = 0;
    for (u32 k = 0; k < nbits; ++k, ++bit) value = (value << 1) | ((bytes[bit / 8] >> (7 - bit % 8)) & 1);
    // Sign extension without a branch: flipping the sign bit and then subtracting its weight maps
    // the upper half of the range to negatives. With 15 bits, raw 24768 ^ 16384 = 8384, and 8384 -
    // 16384 = -8000. Zero bits would shift by -1, hence the separate case.
    const u64 sign = nbits == 0 ? 0 : u64{1} << (nbits - 1);
    return static_cast<s64>(value ^ sign) - static_cast<s64>(sign);
  };
  rectangle r{};
  r.x_min = field();
  r.x_max = field();
  r.y_min = field();
  r.y_max = field();
  return r;
}

int header_test_swf_compressed(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  if (size < RECTANGLE_AT + 1 || !block_has(block, size, 0, compressed_signature, sizeof compressed_signature)) return 0;
  // The low four bits of a zlib stream's first byte name the method, and 8 is deflate: 0x78
  // passes.
  if (block[3] < 6 || block[3] > 20 || (block[8] & 0x0F) != 8) return 0;
  accept_named(fresh, "swc");
  fresh->calculated_size = le32(block + 4);
  fresh->data_check = data_check_until_size;
  fresh->file_check = file_check_cut_to_size;
  return 1;
}

int header_test_swf(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  if (size < RECTANGLE_AT + RECTANGLE_BYTES ||
      !block_has(block, size, 0, uncompressed_signature, sizeof uncompressed_signature))
    return 0;
  // A first byte of 15 or less means nbits is 0 or 1, and a one-bit signed field holds only 0 or
  // -1, so no maximum could be positive.
  if (block[3] < 3 || block[3] > 20 || block[RECTANGLE_AT] <= 15) return 0;
  const rectangle frame = read_rectangle(block + RECTANGLE_AT);
  if (frame.x_min != 0 || frame.y_min != 0 || frame.x_max <= 0 || frame.y_max <= 0) return 0;
  accept_named(fresh, "swf");
  end_at_size(fresh, le32(block + 4));
  return 1;
}

void register_swf(format_tally* tally) {
  register_signature(0, compressed_signature, sizeof compressed_signature, header_test_swf_compressed, tally);
  register_signature(0, uncompressed_signature, sizeof uncompressed_signature, header_test_swf, tally);
}

}  // namespace

const format_descriptor format_swf = {"swf", "Macromedia Flash (Compiled)", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_swf};
