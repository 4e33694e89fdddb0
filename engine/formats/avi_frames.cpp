/*
 * Steps through frame chunks by their own lengths; an id not ending in "db" answers 0 instead of a
 * length.
 */
#include "engine/formats/avi_frames.h"

#include "engine/formats/named_format.h"
#include "ondisk/byte_order.h"

namespace {

u64 frame_chunk_length(const u8* header, const file_recovery*) {
  if (header[2] != 'd' || header[3] != 'b') return 0;
  // Counts the 8 header bytes too, in 64 bits so that a huge length cannot wrap.
  return 8 + u64{le32(header + 4)};
}

}  // namespace

int data_check_avi_frames(const u8* buffer, u32 size, file_recovery* file) {
  return walk_record_chain(buffer, size, file, 8, frame_chunk_length);
}
