// DIF digital video: frames of fixed length, each starting with a header block; the stream ends at
// the first frame without one.
#include "engine/formats/format_helpers.h"
#include "engine/formats/signature_index.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

const u8 dv_signature[] = {0x1F, 0x07, 0x00};
const u8 dv_markers[] = {0x78, 0x78, 0x78};
constexpr u32 FRAME_START = 8;
// Bit 7 of byte 3 of the header block: set for the 625-line (PAL) system.
constexpr u8 SYSTEM_625 = 0x80;
constexpr u64 FRAME_525 = 120000;
constexpr u64 FRAME_625 = 144000;

bool frame_start(const u8* p, u32 size, u32 at) {
  return block_has(p, size, at, dv_signature, sizeof dv_signature) &&
         block_has(p, size, at + 5, dv_markers, sizeof dv_markers);
}

int data_check_dv(const u8* buffer, u32 size, file_recovery* file) {
  u32 i = 0;
  while (buffer_holds(file, size, file->calculated_size, FRAME_START, &i)) {
    if (!frame_start(buffer, size, i)) return DATA_CHECK_END;
    file->calculated_size += (buffer[i + 3] & SYSTEM_625) != 0 ? FRAME_625 : FRAME_525;
  }
  return DATA_CHECK_GROW;
}

int header_test_dv(const u8* block, u32 size, int, const file_recovery* current, file_recovery* fresh) {
  if (file_format_is(current, "dv") || !frame_start(block, size, 0)) return 0;
  accept_named(fresh, "dv");
  fresh->data_check = data_check_dv;
  fresh->file_check = file_check_exact_size;
  return 1;
}

void register_dv(format_tally* tally) {
  register_signature(0, dv_signature, sizeof dv_signature, header_test_dv, tally);
}

}  // namespace

const format_descriptor format_dv = {"dv", "DIF Digital Video", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_dv};
