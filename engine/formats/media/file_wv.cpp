// WavPack streams: followed block by block over their APE and ID3v1 tags. They are recognised so
// that their blocks are not carved as other files, but are not written out.
#include <cstring>

#include "engine/formats/signature_index.h"
#include "ondisk/byte_order.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

const u8 wv_signature[] = {'w', 'v', 'p', 'k'};
constexpr u32 BLOCK_HEADER = 8;
constexpr u32 APE_FOOTER = 32;

int data_check_wv(const u8* buffer, u32 size, file_recovery* file) {
  u32 i = 0;
  while (buffer_holds(file, size, file->calculated_size, BLOCK_HEADER, &i)) {
    const u8* here = buffer + i;
    if (std::memcmp(here, wv_signature, sizeof wv_signature) == 0) {
      file->calculated_size += BLOCK_HEADER + u64{le32(here + 4)};
    } else if (std::memcmp(here, "APETAGEX", 8) == 0) {
      // The tag size stands after the first 8 bytes: wait for it.
      if (!buffer_holds(file, size, file->calculated_size, 16, &i)) return DATA_CHECK_GROW;
      file->calculated_size += APE_FOOTER + u64{le32(here + 12)};
    } else if (std::memcmp(here, "TAG", 3) == 0) {
      file->calculated_size += 128;
    } else {
      return file->calculated_size <= file->file_size ? DATA_CHECK_END : DATA_CHECK_GROW;
    }
  }
  return DATA_CHECK_GROW;
}

int header_test_wv(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  if (!block_has(block, size, 0, wv_signature, sizeof wv_signature) || size < 20 || le32(block + 16) != 0) return 0;
  accept_named(fresh, "wv");
  fresh->data_check = data_check_wv;
  return 1;
}

void register_wv(format_tally* tally) {
  register_signature(0, wv_signature, sizeof wv_signature, header_test_wv, tally);
}

}  // namespace

const format_descriptor format_wv = {"wv",       "WavPack, Hybrid Lossless Wavefile Compressor", 0, 104857600, 0, 1,
                                     register_wv};
