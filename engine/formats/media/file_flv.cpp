// Flash video: named by its signature and stream flags; it ends where the next file starts.
#include "engine/formats/signature_index.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

const u8 flv_signature[] = {'F', 'L', 'V', 0x01};
// Video only, or audio and video.
constexpr u8 FLAGS_VIDEO = 1;
constexpr u8 FLAGS_AUDIO_VIDEO = 5;

int header_test_flv(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  if (!block_has(block, size, 0, flv_signature, sizeof flv_signature) || size < 5) return 0;
  return block[4] == FLAGS_VIDEO || block[4] == FLAGS_AUDIO_VIDEO ? accept_named(fresh, "flv") : 0;
}

void register_flv(format_tally* tally) {
  register_signature(0, flv_signature, sizeof flv_signature, header_test_flv, tally);
}

}  // namespace

const format_descriptor format_flv = {"flv", "Macromedia", 0, 209715200, 1, 1, register_flv};
