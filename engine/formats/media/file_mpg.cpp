// MPEG-1 and MPEG-2 program and elementary streams: recognised by their start codes, ended at the
// sequence end and program end codes.
#include <cstring>

#include "engine/formats/format_helpers.h"
#include "engine/formats/signature_index.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

// Tests each kind of start code by the fixed marker bits and value ranges of the fields behind it,
// and funnels each match into one common setup. Since these codes recur inside a stream, a match
// within an MPEG file in progress is refused, except for a pack header whose clock starts over.
// The data check then searches a window of two halves, the second beginning at file offset
// file_size, for an end code. It updates calculated_size on each call, so the file check has a
// current end even if no end code turns up.
const u8 sequence_header[] = {0x00, 0x00, 0x01, 0xB3};
const u8 extension_header[] = {0x00, 0x00, 0x01, 0xB5};
const u8 pack_header[] = {0x00, 0x00, 0x01, 0xBA};
const u8 system_header[] = {0x00, 0x00, 0x01, 0xBB};
// Sequence end, then program end; or stuffing before a program end.
const u8 stream_end[] = {0x00, 0x00, 0x01, 0xB7, 0x00, 0x00, 0x01, 0xB9};
const u8 stuffed_end[] = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x01, 0xB9};
// The header tests read up to byte 11.
constexpr u32 START_CODE_FIELDS = 12;

bool bit(u8 byte, int n) { return (byte >> n & 1) != 0; }

int data_check_mpg(const u8* buffer, u32 size, file_recovery* file) {
  const u32 half = size / 2;
  // Catches stuffing that fills the last four bytes of the older half with the end code opening
  // the newer one, so the file ends four bytes into the new block.
  if (half >= 7 && std::memcmp(buffer + half - 4, stuffed_end, sizeof stuffed_end) == 0) {
    file->calculated_size = file->file_size + 4;
    return DATA_CHECK_END;
  }
  if (half >= 7) {
    // Seven bytes back is just enough to find an eight-byte pattern split across the halves,
    // without finding again one that lay wholly in the older half.
    const u64 from = half - 7;
    const u64 found = find_bytes(buffer + from, size - from, stream_end, sizeof stream_end);
    if (found != NOT_FOUND) {
      // Turns the window index into a file offset. With half 512, file_size 4096 and found 10,
      // from is 505 and the pattern ends at index 523, so the file ends at 4096 + 523 - 512 =
      // 4107.
      file->calculated_size = file->file_size + from + found + sizeof stream_end - half;
      return DATA_CHECK_END;
    }
  }
  // No end yet: everything read so far belongs to the file.
  file->calculated_size = file->file_size + half;
  return DATA_CHECK_GROW;
}

int accept_mpg(file_recovery* fresh) {
  reset_file_recovery(fresh);
  fresh->extension = "mpg";
  fresh->data_check = data_check_mpg;
  fresh->file_check = file_check_exact_size;
  return 1;
}

int header_test_mpg_pack(const u8* b, u32 size, int, const file_recovery* current, file_recovery* fresh) {
  if (size < START_CODE_FIELDS) return 0;
  const bool in_mpg = file_format_is(current, "mpg");
  // MPEG-1 layout: the bits 0010 open the clock field, and marker bits separate its parts and
  // those of the rate.
  if ((b[4] & 0xF1) == 0x21 && bit(b[6], 0) && bit(b[8], 0) && bit(b[9], 7) && bit(b[11], 0)) {
    const bool initial_clock = b[5] == 0 && b[6] == 1 && b[7] == 0 && b[8] == 1;
    // Pack headers repeat with a rising clock, so within an MPEG file only a restarted clock
    // begins another.
    return !initial_clock && in_mpg ? 0 : accept_mpg(fresh);
  }
  // MPEG-2 layout: the bits 01 open the field and the markers sit at bit 2.
  if ((b[4] & 0xC4) != 0x44 || !bit(b[6], 2) || !bit(b[8], 2)) return 0;
  // The low two bits of byte 8 belong to the clock extension and are left out of the comparison.
  const bool initial_clock = b[4] == 0x44 && b[5] == 0 && b[6] == 4 && b[7] == 0 && (b[8] & 0xFC) == 4;
  return !initial_clock && in_mpg ? 0 : accept_mpg(fresh);
}

int header_test_mpg_system(const u8* b, u32 size, int, const file_recovery* current, file_recovery* fresh) {
  if (size < START_CODE_FIELDS || file_format_is(current, "mpg")) return 0;
  return bit(b[6], 7) && bit(b[8], 0) && b[11] == 0xFF ? accept_mpg(fresh) : 0;
}

int header_test_mpg_sequence(const u8* b, u32 size, int, const file_recovery* current, file_recovery* fresh) {
  if (size < START_CODE_FIELDS || file_format_is(current, "mpg")) return 0;
  // Two 12-bit values share byte 5. Bytes 2D 02 40 give a width of 720 and a height of 576.
  const u32 width = u32{b[4]} << 4 | b[5] >> 4;
  const u32 height = u32{b[5] & 0x0Fu} << 8 | b[6];
  const u32 aspect = b[7] >> 4;
  const u32 frame_rate = b[7] & 0x0F;
  // An 18-bit field that ends in the top two bits of byte 10; the marker bit tested below comes
  // right after it.
  const u32 bit_rate = u32{b[8]} << 10 | u32{b[9]} << 2 | b[10] >> 6;
  if (width == 0 || height == 0 || aspect == 0 || aspect == 15 || frame_rate == 0 || frame_rate == 15 ||
      bit_rate == 0 || !bit(b[10], 5))
    return 0;
  return accept_mpg(fresh);
}

int header_test_mpg_extension(const u8* b, u32 size, int, const file_recovery* current, file_recovery* fresh) {
  if (size < START_CODE_FIELDS || file_format_is(current, "mpg")) return 0;
  const u32 kind = (b[4] >> 3) & 0x0F;
  if ((b[4] & 0xF0) != 0x80 || (kind != 1 && kind != 2) || (b[4] & 7) == 0 || b[5] >> 4 == 0 || b[5] >> 4 == 15)
    return 0;
  return accept_mpg(fresh);
}

void register_mpg(format_tally* tally) {
  register_signature(0, sequence_header, sizeof sequence_header, header_test_mpg_sequence, tally);
  register_signature(0, extension_header, sizeof extension_header, header_test_mpg_extension, tally);
  register_signature(0, pack_header, sizeof pack_header, header_test_mpg_pack, tally);
  register_signature(0, system_header, sizeof system_header, header_test_mpg_system, tally);
}

}  // namespace

const format_descriptor format_mpg = {"mpg",       "Moving Picture Experts Group video", 0, DEFAULT_SIZE_LIMIT, 1, 1,
                                      register_mpg};
