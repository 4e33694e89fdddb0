// Digital Speech Standard recordings: dated from their header.
#include "engine/formats/signature_index.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/media/speech_recording.h"
#include "engine/formats/named_format.h"

namespace {

const u8 dss_signature[] = {0x02, 'd', 's', 's'};

int header_test_dss(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  // The signature alone decides: the header's time text is not checked before the file is
  // accepted.
  if (!block_has(block, size, 0, dss_signature, sizeof dss_signature)) return 0;
  accept_named(fresh, "dss");
  fresh->min_size = 898;
  // The block size is passed along with the block, as no length test for the time field is made
  // here.
  fresh->file_time = speech_recording_time(block, size);
  return 1;
}

void register_dss(format_tally* tally) {
  register_signature(0, dss_signature, sizeof dss_signature, header_test_dss, tally);
}

}  // namespace

const format_descriptor format_dss = {"dss", "Digital Speech Standard", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_dss};
