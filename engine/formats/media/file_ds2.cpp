// Digital Speech Standard v2 recordings: dated from their header.
#include "engine/formats/signature_index.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/media/speech_recording.h"
#include "engine/formats/named_format.h"

namespace {

const u8 ds2_signature[] = {0x03, 'd', 's', '2'};
// The recording and the other header times: 24 decimal digits.
constexpr u32 HEADER_DIGITS = 24;

// Reads 24 bytes from SPEECH_TIME_OFFSET without a bounds check, so the caller must test the block
// size first.
bool header_digits(const u8* block) {
  for (u32 k = SPEECH_TIME_OFFSET; k < SPEECH_TIME_OFFSET + HEADER_DIGITS; ++k)
    if (block[k] < '0' || block[k] > '9') return false;
  return true;
}

int header_test_ds2(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  // The order matters: header_digits runs only after the size test has shown that all its bytes
  // are in the block. A single non-digit among them refuses the file, which backs up the short
  // signature.
  if (!block_has(block, size, 0, ds2_signature, sizeof ds2_signature) || size < SPEECH_TIME_OFFSET + HEADER_DIGITS ||
      !header_digits(block))
    return 0;
  accept_named(fresh, "ds2");
  fresh->min_size = 512;
  // The time is taken from the same header area whose digits were just checked.
  fresh->file_time = speech_recording_time(block, size);
  return 1;
}

void register_ds2(format_tally* tally) {
  register_signature(0, ds2_signature, sizeof ds2_signature, header_test_ds2, tally);
}

}  // namespace

const format_descriptor format_ds2 = {"ds2", "Digital Speech Standard v2", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_ds2};
