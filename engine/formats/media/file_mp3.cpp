// MPEG audio Layer III streams: recognised at an ID3v2 tag or at two chained frame headers, then
// followed frame by frame over the ID3v1, Lyrics3, APE and MusicMatch tags.
#include "engine/formats/media/file_mp3.h"

#include <algorithm>
#include <cstring>

#include "engine/formats/format_helpers.h"
#include "engine/formats/signature_index.h"
#include "ondisk/byte_order.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

// Accepts a stream at a tag or at chained frames, then keeps calculated_size at the offset where
// the next frame or tag should start. The data checks see a window of two halves whose second half
// begins at file offset file_size, so that offset lies at index calculated_size + half -
// file_size. Each record found moves calculated_size past itself; bytes that fit no record end the
// file there. A stream that opens with a tag starts in the padding check, which hands over to the
// frame check for good at the first nonzero byte.
const u8 id3_signature[] = {'I', 'D', '3'};
const u8 frame_signatures[][2] = {{0xFF, 0xFA}, {0xFF, 0xFB}, {0xFF, 0xF2}, {0xFF, 0xF3}, {0xFF, 0xE2}, {0xFF, 0xE3}};
constexpr u32 MP3_MIN_SIZE = 287;
// The header test follows frames until it is this far into the block.
constexpr u32 HEADER_WALK = 2048;
// A Lyrics3 tag is searched this far for its end marker: version 2, then version 1.
constexpr u32 LYRICS2_SEARCH = 4096;
constexpr u32 LYRICS1_SEARCH = 5100;

// These are the raw two-bit codes of the frame header, not version or layer numbers, so they index
// the rate tables directly.
enum : u8 { MPEG_25 = 0, MPEG_RESERVED = 1, MPEG_2 = 2, MPEG_1 = 3 };
enum : u8 { LAYER_RESERVED = 0, LAYER_III = 1, LAYER_II = 2, LAYER_I = 3 };

// kbit/s by bit-rate index; the free (0) and bad (15) indexes give 0.
const u16 mpeg1_rates[4][16] = {{},
                                {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
                                {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
                                {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0}};
// Shared by MPEG-2 and MPEG-2.5, which differ only in their sampling rates.
const u16 mpeg2_rates[4][16] = {{},
                                {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
                                {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
                                {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0}};
const u32 sampling_rates[4][3] = {{11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};

u8 layer_of(const u8* h) { return (h[1] >> 1) & 3; }

// The frame length of the header at h (3 bytes); 0 when the header is invalid or of Layer I.
u32 frame_length(const u8* h) {
  if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return 0;
  const u8 version = (h[1] >> 3) & 3;
  const u8 layer = layer_of(h);
  const u8 rate_index = h[2] >> 4;
  const u8 sampling_index = (h[2] >> 2) & 3;
  if (version == MPEG_RESERVED || layer == LAYER_I || layer == LAYER_RESERVED || sampling_index == 3) return 0;
  const u32 rate = version == MPEG_1 ? mpeg1_rates[layer][rate_index] : mpeg2_rates[layer][rate_index];
  const u32 sampling = sampling_rates[version][sampling_index];
  if (rate == 0 || sampling == 0) return 0;
  const u32 padding = (h[2] >> 1) & 1;
  // A Layer III frame holds 1152 samples in MPEG-1 but 576 in the later versions, hence half the
  // factor. With rates in kbit/s, 128 at 44100 Hz gives 144000 * 128 / 44100 = 417 bytes, and
  // MPEG-2 at 64 and 22050 Hz gives 208; the padding bit adds one. The division must come last, as
  // its rounding down is part of the format.
  const u32 factor = layer == LAYER_III && version != MPEG_1 ? 72000 : 144000;
  return factor * rate / sampling + padding;
}

bool at_text(const u8* data, const char* text) { return std::memcmp(data, text, std::strlen(text)) == 0; }

int data_check_mp3(const u8* buffer, u32 size, file_recovery* file) {
  const u32 half = size / 2;
  // The next record starts before the window and cannot be read. Without this return the
  // subtraction for i would wrap.
  if (file->calculated_size + half < file->file_size) return DATA_CHECK_GROW;
  // Guarantees 16 readable bytes at i, enough for the deepest fixed read below, the APE size at
  // bytes 12 to 15. The longer tags check their own bounds.
  while (file->calculated_size + 16 < file->file_size + half) {
    const u32 i = static_cast<u32>(file->calculated_size + half - file->file_size);
    const u8* here = buffer + i;
    if (here[0] == 0xFF && here[1] >= 0xE0) {
      const u32 length = frame_length(here);
      // An invalid header gives 0, which would otherwise loop forever on the same offset.
      if (length <= 2) return DATA_CHECK_END;
      file->calculated_size += length;
    } else if (at_text(here, "LYRICSBEGIN")) {
      // A tag that starts in the current block gets one more block to show its end; after that only
      // what the window holds is searched, and a tag without its end marker ends the file.
      if (i >= half && i + LYRICS1_SEARCH > size) return DATA_CHECK_GROW;
      const u32 available = size - i;
      u32 n = find_lyrics_end("LYRICS200", here, std::min(LYRICS2_SEARCH, available));
      if (n == 0) n = find_lyrics_end("LYRICSEND", here, std::min(LYRICS1_SEARCH, available));
      if (n == 0) return DATA_CHECK_END;
      file->calculated_size += n;
    } else if (at_text(here, "APETAGEX")) {
      // The APE size field leaves out the 32-byte header: a field of 100 advances by 132. The sum
      // is 64-bit, so a huge field cannot wrap.
      file->calculated_size += u64{le32(here + 12)} + 32;
    } else if (at_text(here, "TAG")) {
      file->calculated_size += 128;
    } else {
      // This tag runs to thousands of bytes, so one that starts inside the newest block waits for
      // more data before its absence is taken as the end of the file.
      if (file->calculated_size > file->file_size) return DATA_CHECK_GROW;
      const u32 n = musicmatch_tag_size(buffer, i, size);
      if (n == 0) return DATA_CHECK_END;
      file->calculated_size += n;
    }
  }
  return DATA_CHECK_GROW;
}

// Skips the zero padding after an ID3v2 tag, then follows the frames.
int data_check_id3(const u8* buffer, u32 size, file_recovery* file) {
  const u32 half = size / 2;
  if (file->calculated_size + half < file->file_size) return DATA_CHECK_GROW;
  while (file->calculated_size + 1 < file->file_size + half) {
    const u32 i = static_cast<u32>(file->calculated_size + half - file->file_size);
    if (buffer[i] != 0) {
      // Replacing the pointer makes the switch permanent: zero bytes met later are no longer
      // skipped as padding. The same window is passed on at once because the first frame is
      // already in it.
      file->data_check = data_check_mp3;
      file->file_check = file_check_exact_size;
      return data_check_mp3(buffer, size, file);
    }
    file->calculated_size += 1;
  }
  return DATA_CHECK_GROW;
}

int header_test_id3(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  if (size < 10 || block[3] < 2 || block[3] > 4 || block[4] != 0) return 0;
  // Tag sizes carry seven bits per byte with the top bit unused. Bytes 00 00 02 01 give 2 * 128 +
  // 1 = 257, and the 10-byte tag header brings the first offset to 267.
  const u32 tag_size = (u32{block[6]} & 0x7F) << 21 | (u32{block[7]} & 0x7F) << 14 | (u32{block[8]} & 0x7F) << 7 |
                       (u32{block[9]} & 0x7F);
  reset_file_recovery(fresh);
  fresh->calculated_size = u64{tag_size} + 10;
  // In version 2.4 this flag announces a 10-byte footer that the size field does not count.
  if (block[3] == 4 && (block[5] & 0x10) != 0) fresh->calculated_size += 10;
  fresh->min_size = MP3_MIN_SIZE;
  fresh->extension = "mp3";
  fresh->data_check = data_check_id3;
  fresh->file_check = file_check_exact_size;
  return 1;
}

int header_test_mp3(const u8* block, u32 size, int, const file_recovery* current, file_recovery* fresh) {
  // Frame headers recur throughout an MP3 and can occur in a Matroska audio track, so they do not
  // start a new file there.
  if (file_format_is(current, "mp3") || file_format_is(current, "mkv")) return 0;
  if (size < 3 || block[0] != 0xFF) return 0;
  // Drops the bit that tells whether a checksum is present; both of its values are registered.
  const u8 second = block[1] & 0xFE;
  if (second != 0xFA && second != 0xF2 && second != 0xE2) return 0;
  u32 p = 0;
  unsigned frames = 0;
  // Every header in reach must be valid. Frames of 417 bytes in a large block are read at 0, 417,
  // 834, 1251 and 1668, leaving p at 2085; in a 512-byte block two are read and p ends at 834.
  while (p + 1 < HEADER_WALK && p + 1 < size) {
    if (p + 2 >= size) return 0;
    const u32 length = frame_length(block + p);
    if (length == 0) return 0;
    ++frames;
    p += length;
  }
  // Two sync bytes alone are common in other data. A frame longer than a small block leaves just
  // one header to see, which is refused too.
  if (frames < 2) return 0;
  reset_file_recovery(fresh);
  // The data check resumes at the first frame not yet examined, which may lie beyond this block.
  fresh->calculated_size = p;
  fresh->min_size = MP3_MIN_SIZE;
  fresh->extension = "mp3";
  if (fresh->block_size >= 8) {
    fresh->data_check = data_check_mp3;
    fresh->file_check = file_check_exact_size;
  }
  return 1;
}

void register_mp3(format_tally* tally) {
  register_signature(0, id3_signature, sizeof id3_signature, header_test_id3, tally);
  for (const auto& signature : frame_signatures) register_signature(0, signature, 2, header_test_mp3, tally);
}

const u8 musicmatch_marker[] = {'1', '8', '2', '7', '3', '6', '4', '5', 0, 0};
const char brava[] = "Brava Software Inc.";
constexpr u32 BRAVA_LENGTH = sizeof brava - 1;
const u32 musicmatch_ends[] = {7868, 7936, 8004, 8132};

}  // namespace

u32 find_lyrics_end(const char* text9, const u8* data, u32 limit) {
  const u64 found = find_bytes(data, limit, text9, 9);
  // A hit gives at least 9, so 0 is free to mean not found.
  return found == NOT_FOUND ? 0 : static_cast<u32>(found + 9);
}

u32 musicmatch_tag_size(const u8* buffer, u32 position, u32 size) {
  const u64 i = position;
  if (i + 10 > size) return 0;
  const u8* tag = buffer + position;
  u64 h = 0;
  // The tag may open with a 256-byte header that starts with the marker, or directly with the
  // image's four-character type.
  if (std::memcmp(tag, musicmatch_marker, sizeof musicmatch_marker) == 0)
    h = 256;
  else if (!at_text(tag, "    ") && !at_text(tag, "bmp ") && !at_text(tag, "jpg "))
    return 0;
  if (i + h + 8 > size) return 0;
  // The image follows its type and a four-byte size. With the header and a 1000-byte image, e is
  // 256 + 8 + 1000 = 1264.
  const u64 e = h + 8 + le32(tag + h + 4);  // the end of the image
  if (i + e + 14 > size || std::memcmp(tag + e, "\0\0\0\0", 4) != 0 ||
      std::memcmp(tag + e + 4, musicmatch_marker, sizeof musicmatch_marker) != 0)
    return 0;
  const u64 b = e + 280;
  // 8151 is the largest end offset, 8132, plus the 19 characters compared there, so the loop below
  // needs no bounds test.
  if (i + b + 8151 > size) return 0;
  // The section before the footer has one of four lengths. The closing text starts the last 48
  // bytes of the tag; where "TAG" stands instead, the 128-byte ID3v1 tag is counted in.
  for (u32 end : musicmatch_ends) {
    const u64 f = b + end;
    if (std::memcmp(tag + f, brava, BRAVA_LENGTH) == 0) return static_cast<u32>(f + 48);
    if (at_text(tag + f, "TAG")) return static_cast<u32>(f + 128);
  }
  return 0;
}

const format_descriptor format_mp3 = {"mp3",       "MP3 audio (MPEG ADTS, layer III, v1)", 0, DEFAULT_SIZE_LIMIT, 1, 1,
                                      register_mp3};
