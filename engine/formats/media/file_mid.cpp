// Standard MIDI files: cut right after their last end-of-track event.
#include "engine/formats/format_helpers.h"
#include "engine/formats/signature_index.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

// Accepts a block on its four opening bytes alone and records no length, so the end is found only
// afterwards, when the file check searches the output for the end-of-track bytes.
const u8 mid_signature[] = {'M', 'T', 'h', 'd'};
// Meta event 0x2F with a zero length. Each track closes with one, so a file of several tracks
// holds several, and stopping at the first would lose the later tracks.
const u8 end_of_track[] = {0xFF, 0x2F, 0x00};

void file_check_mid(file_recovery* file) { file_trim_after_footer(file, end_of_track, sizeof end_of_track, 0); }

int header_test_mid(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  if (!block_has(block, size, 0, mid_signature, sizeof mid_signature)) return 0;
  accept_named(fresh, "mid");
  fresh->min_size = 21;
  fresh->file_check = file_check_mid;
  return 1;
}

void register_mid(format_tally* tally) {
  register_signature(0, mid_signature, sizeof mid_signature, header_test_mid, tally);
}

}  // namespace

const format_descriptor format_mid = {"mid",       "MIDI Musical Instrument Digital Interface", 0, 52428800, 1, 1,
                                      register_mid};
