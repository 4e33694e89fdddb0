#pragma once
// Sound and video files built byte by byte from their published layouts, for the media tests.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/formats/format_carve_test_support.h"

namespace mediatest {

using formattest::Bytes;

// A RIFF-style chunk: identifier, little-endian size, data padded to an even length.
Bytes chunk(const std::string& id, const Bytes& data);
// A LIST (or RIFF) chunk of the given type holding the chunks.
Bytes list(const std::string& id, const std::string& type, const Bytes& chunks);
// A QuickTime atom: big-endian size, type, data.
Bytes atom(const std::string& type, const Bytes& data);
// An AVI: header list, a movi list of frames "00db" of frame_size bytes, and an idx1 index.
Bytes avi_file(unsigned frames, std::uint32_t frame_size);
// An AVI followed by `extensions` RIFF AVIX chunks of frames.
Bytes avi_with_avix(unsigned extensions);
// An AVI whose RIFF chunk ends with an empty movi list; its frames follow the RIFF chunk.
Bytes avi_frames_after_riff(unsigned frames, std::uint32_t frame_size);
// An AVI holding `depth` LIST chunks nested in one another; the innermost one claims ~2 GiB.
Bytes avi_nested_lists(unsigned depth);

// A frame: FF and the two header bytes, then zeros up to length. The default is MPEG 1 Layer III at
// 128 kbit/s and 44.1 kHz, 417 bytes.
Bytes mp3_frame(std::uint8_t header_byte1 = 0xFB, std::uint8_t header_byte2 = 0x90, std::size_t length = 417);
Bytes mp3_frames(unsigned count);

Bytes concat(std::initializer_list<Bytes> parts);

// An APE tag's 32-byte header naming size bytes after it, and the whole tag with size bytes of items.
Bytes ape_tag_header(std::uint32_t size);
Bytes ape_tag(std::uint32_t size);

// An "ftyp" atom of the brand, of size bytes.
Bytes ftyp(const char* brand, std::uint32_t size = 24);
// A movie of the brand: ftyp, moov, free, mdat and uuid atoms.
Bytes movie(const char* brand);

// A FastTracker II module: the fixed header, one pattern, and the instruments given as the lengths
// of their samples.
Bytes xm_module(const std::vector<std::vector<std::uint32_t>>& instruments);

// MPEG-2 program stream pieces.
extern const Bytes mpeg2_pack, system_header, sequence, stream_end;
// A program stream: pack, system and sequence headers, video packets, then the end codes.
Bytes program_stream(unsigned packets, const Bytes& end = stream_end);

// DV frames of the system given (625 lines: PAL); the frame whose number is `broken` lacks its
// start.
Bytes dv_stream(unsigned frames, bool pal, unsigned broken = ~0u);

// An ASF file of size bytes: the header object (naming `objects` objects) with a padding object and
// the File Properties object, then data.
Bytes asf_file(std::uint64_t size, std::uint32_t objects = 2);

// A transport stream of `packets` packets of `packet` bytes whose sync byte stands at sync_offset.
Bytes transport_stream(unsigned packets, std::uint32_t packet, std::uint32_t sync_offset);

// A Flash video of audio and video: its header, then `tags` tags each followed by its size.
Bytes flv_file(unsigned tags);

// A MIDI file of one track ending with its end-of-track event.
Bytes midi();

// A block and what the format's header test must answer for it: the extension (empty: refused)
// and the calculated size.
struct SizedHeaderCase {
  const char* name;
  const format_descriptor* format;
  Bytes block;
  const char* extension;
  std::uint64_t size;
};
// Each block, padded with zeros (or cut) to block_size bytes, gets the expected answer.
void expect_sized_headers(const std::vector<SizedHeaderCase>& cases, std::size_t block_size = 512);

// Runs the format's header test on the image's first block and its data check block by block
// until it ends the file; answers the calculated size then (0 when no header or no end).
std::uint64_t size_from_data_checks(const format_descriptor& format, const Bytes& image, std::uint32_t block);

}  // namespace mediatest
