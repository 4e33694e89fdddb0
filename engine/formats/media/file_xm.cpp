// FastTracker II modules: the finish check walks the patterns and instruments to the file's end.
#include "engine/formats/output_file_access.h"
#include "engine/formats/signature_index.h"
#include "ondisk/byte_order.h"
#include "engine/disk/base/engine_log.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

const u8 xm_signature[] = {'E', 'x', 't', 'e', 'n', 'd', 'e', 'd', ' ', 'M', 'o', 'd', 'u', 'l', 'e', ':', ' '};
constexpr u64 XM_COUNTS = 70;
constexpr u64 XM_PATTERNS = 336;
constexpr u32 PATTERN_HEADER = 9;
constexpr u32 INSTRUMENT_MIN = 29;
constexpr u32 INSTRUMENT_WITH_SAMPLES = 263;
constexpr u32 SAMPLE_HEADER = 40;

// Reads count bytes at the walk's position and moves past them.
struct XmReader {
  file_recovery* file;
  u64 position;
  // Reports failure on a short read and leaves position where it was, so a truncated file stops
  // the walk instead of passing on half-filled bytes.
  bool read(u8* out, u32 count) {
    if (read_file_at(file->output_file, position, out, count) != count) return false;
    position += count;
    return true;
  }
};

// Adds each pattern to file_size and to the position alike, so the two are equal between records.
// A pattern with 20 bytes of data takes 9 + 20 = 29 bytes, from 336 to 365.
int xm_skip_patterns(XmReader& in, unsigned count) {
  for (unsigned n = 0; n < count; ++n) {
    u8 header[PATTERN_HEADER];
    if (!in.read(header, 4)) return -1;
    const u32 length = le32(header);
    engine_log_debug("xm: pattern header of size %u\n", length);
    if (length != PATTERN_HEADER || !in.read(header + 4, 5)) return -1;
    const u32 data = le16(header + 7);
    engine_log_debug("xm: pattern data of size %u\n", data);
    // Skipped without being read, so missing data shows up at the next read or in the caller's
    // size comparison.
    in.position += data;
    in.file->file_size += PATTERN_HEADER + data;
  }
  return 0;
}

// Starts where the patterns ended. An instrument with samples of 100 and 200 bytes takes 263 + 2 *
// 40 + 300 = 643 bytes; one without samples takes just its stated header length.
int xm_skip_instruments(XmReader& in, unsigned count) {
  for (unsigned n = 0; n < count; ++n) {
    u8 header[INSTRUMENT_MIN];
    if (!in.read(header, 4)) return -1;
    const u32 length = le32(header);
    engine_log_debug("xm: instrument header of size %u\n", length);
    if (length < INSTRUMENT_MIN || !in.read(header + 4, INSTRUMENT_MIN - 4)) return -1;
    const u32 samples = le16(header + 27);
    engine_log_debug("xm: instrument with %u samples\n", samples);
    in.file->file_size += length;
    if (samples == 0) {
      // The 29 bytes already read are part of length, and the check above keeps this subtraction
      // from wrapping.
      in.position += length - INSTRUMENT_MIN;
      continue;
    }
    if (length != INSTRUMENT_WITH_SAMPLES) {
      engine_log_debug("xm: UNEXPECTED HEADER SIZE OF %u,  PLEASE REPORT THE FILE!\n", length);
      return -1;
    }
    in.position += INSTRUMENT_WITH_SAMPLES - INSTRUMENT_MIN;
    // All of an instrument's sample headers come before its sample data, so the lengths are summed
    // and skipped together after the loop. 64 bits hold the sum of up to 65535 lengths of 32 bits.
    u64 data = 0;
    for (u32 s = 0; s < samples; ++s) {
      u8 sample[4];
      if (!in.read(sample, 4)) return -1;
      engine_log_debug("xm: sample with length of %u\n", le32(sample));
      data += le32(sample);
      in.position += SAMPLE_HEADER - 4;
    }
    in.position += data;
    in.file->file_size += u64{SAMPLE_HEADER} * samples + data;
  }
  return 0;
}

// Replaces the written size with the size found by the walk, or with 0 on failure. The written
// size is saved first because file_size becomes the running total.
void file_check_xm(file_recovery* file) {
  const u64 written = file->file_size;
  file->file_size = 0;
  file->ok_offset = 0;
  file->error_offset = 0;
  XmReader in{file, XM_COUNTS};
  u8 counts[4];
  if (!in.read(counts, sizeof counts)) return;
  const unsigned patterns = le16(counts);
  const unsigned instruments = le16(counts + 2);
  engine_log_debug("xm: %u patterns, %u instruments\n", patterns, instruments);
  in.position = XM_PATTERNS;
  file->file_size = XM_PATTERNS;
  // A module whose samples run past the written data is as broken as one that loses its sync.
  if (xm_skip_patterns(in, patterns) < 0 || xm_skip_instruments(in, instruments) < 0 || file->file_size > written) {
    engine_log_debug("xm: lost sync at pos %li\n", static_cast<long>(in.position));
    // Copied before file_size is cleared, or the offset reached would be lost.
    file->error_offset = file->file_size;
    file->file_size = 0;
  }
}

int header_test_xm(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  if (!block_has(block, size, 0, xm_signature, sizeof xm_signature)) return 0;
  accept_named(fresh, "xm");
  fresh->min_size = 365;
  fresh->file_check = file_check_xm;
  return 1;
}

void register_xm(format_tally* tally) {
  register_signature(0, xm_signature, sizeof xm_signature, header_test_xm, tally);
}

}  // namespace

const format_descriptor format_xm = {"xm", "FastTrackerII Extended Module", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_xm};
