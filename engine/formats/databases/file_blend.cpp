// Blender files: a chain of file blocks after a 12-byte header; the "ENDB" block ends the file.
// The header names the pointer size (block headers of 20 or 24 bytes) and the byte order.
#include <cstring>

#include "engine/formats/format_helpers.h"
#include "engine/formats/signature_index.h"
#include "ondisk/byte_order.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

const u8 blend_signature[] = {'B', 'L', 'E', 'N', 'D', 'E', 'R'};
constexpr u64 FILE_HEADER = 12;

// The pointer size and byte order are fixed when the header is accepted, so each combination gets
// its own instance and the walk need not look at the file header again.
template <u32 HeaderLength, bool BigEndian>
int data_check_blend(const u8* buffer, u32 size, file_recovery* file) {
  u32 at = 0;
  // calculated_size is the file offset of the next block header; the loop runs while this buffer
  // holds that header, and at receives its place in the buffer.
  while (buffer_holds(file, size, file->calculated_size, HeaderLength, &at)) {
    if (std::memcmp(buffer + at, "ENDB", 4) == 0) {
      // Only the end block's header is added, not a length: an "ENDB" at 5000 with 24-byte headers
      // ends the file at 5024.
      file->calculated_size += HeaderLength;
      return DATA_CHECK_END;
    }
    const u32 length = BigEndian ? be32(buffer + at + 4) : le32(buffer + at + 4);
    // The sum is made in 64 bits so that a length near 4 GiB cannot wrap. From 12, a block of 200
    // bytes with a 24-byte header leads to 236.
    file->calculated_size += u64{HeaderLength} + length;
  }
  return DATA_CHECK_GROW;
}

int header_test_blend(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  if (!block_has(block, size, 0, blend_signature, sizeof blend_signature) || size < FILE_HEADER) return 0;
  const bool pointer64 = block[7] == '-';
  if (block[7] != '_' && !pointer64) return 0;
  const bool little = block[8] == 'v';
  accept_named(fresh, "blend");
  // The first block follows the file header directly, so the walk has to start at 12.
  fresh->calculated_size = FILE_HEADER;
  fresh->file_check = file_check_exact_size;
  if (little)
    fresh->data_check = pointer64 ? data_check_blend<24, false> : data_check_blend<20, false>;
  else
    fresh->data_check = pointer64 ? data_check_blend<24, true> : data_check_blend<20, true>;
  return 1;
}

void register_blend(format_tally* tally) {
  register_signature(0, blend_signature, sizeof blend_signature, header_test_blend, tally);
}

}  // namespace

const format_descriptor format_blend = {"blend", "blender", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_blend};
