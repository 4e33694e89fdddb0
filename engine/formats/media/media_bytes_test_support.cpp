/*
 * Builds synthetic sound and video files for the media tests and checks how a format's header test
 * and data check judge them. Small builders return finished pieces, and larger ones nest or append
 * them, so length fields mostly come from bytes already in place. The layouts are exact because
 * the tests compare whole files and sizes; a few builders take a parameter that spoils one field
 * or one frame on purpose. expect_sized_headers tries single blocks, while size_from_data_checks
 * runs the header test and then hands its file_recovery through successive data checks.
 */
#include "engine/formats/media/media_bytes_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace mediatest {

using namespace formattest;

// Padding follows the size field and is not counted in it, so a reader must round an odd size up
// to find the next chunk.
Bytes chunk(const std::string& id, const Bytes& data) {
  Bytes b = text_bytes(id);
  put_le32_at(b, 4, static_cast<std::uint32_t>(data.size()));
  put_bytes(b, 8, data);
  if (b.size() % 2 != 0) b.push_back(0);
  return b;
}

// The four type bytes belong to the data: an empty list has size 4 and takes 12 bytes.
Bytes list(const std::string& id, const std::string& type, const Bytes& chunks) {
  Bytes data = text_bytes(type);
  put_bytes(data, 4, chunks);
  return chunk(id, data);
}

// Unlike a chunk, an atom counts its own 8 header bytes in the size and gets no padding: 600 data
// bytes give 608.
Bytes atom(const std::string& type, const Bytes& data) {
  Bytes b;
  put_be32_at(b, 0, static_cast<std::uint32_t>(data.size() + 8));
  put_bytes(b, 4, text_bytes(type));
  put_bytes(b, 8, data);
  return b;
}

namespace {

const Bytes asf_header_guid = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                               0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
const Bytes file_properties_guid = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                    0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};

// Takes 76 bytes, and its frame total stays 1 however many frames the caller adds.
Bytes header_list() {
  Bytes avih(56, 0);
  put_le32_at(avih, 0, 40000);  // microseconds per frame
  put_le32_at(avih, 24, 1);     // total frames
  return list("LIST", "hdrl", chunk("avih", avih));
}

Bytes frames(unsigned count, std::uint32_t size, std::uint8_t seed) {
  Bytes out;
  for (unsigned i = 0; i < count; ++i) put_bytes(out, out.size(), chunk("00db", filler(size, seed + i)));
  return out;
}

}  // namespace

Bytes avi_file(unsigned count, std::uint32_t frame_size) {
  Bytes index;
  for (unsigned i = 0; i < count; ++i) {
    put_bytes(index, index.size(), text_bytes("00db"));
    put_le32_at(index, index.size(), 0x10);
    // Each frame takes its data plus 8 header bytes, with no allowance for a pad byte, so the
    // index fits the movi list for even frame sizes.
    put_le32_at(index, index.size(), 4 + i * (frame_size + 8));
    put_le32_at(index, index.size(), frame_size);
  }
  Bytes body = header_list();
  put_bytes(body, body.size(), list("LIST", "movi", frames(count, frame_size, 1)));
  put_bytes(body, body.size(), chunk("idx1", index));
  return list("RIFF", "AVI ", body);
}

// The AVIX chunks are appended after the first RIFF chunk is closed, so its size does not cover
// them and a reader has to look past its end. Frame sizes grow by 100 bytes per extension, which
// gives each one a different length.
Bytes avi_with_avix(unsigned extensions) {
  Bytes out = avi_file(2, 700);
  for (unsigned i = 0; i < extensions; ++i)
    put_bytes(out, out.size(), list("RIFF", "AVIX", list("LIST", "movi", frames(3, 1500 + 100 * i, 7))));
  return out;
}

Bytes avi_frames_after_riff(unsigned count, std::uint32_t frame_size) {
  Bytes body = header_list();
  put_bytes(body, body.size(), list("LIST", "movi", {}));
  Bytes out = list("RIFF", "AVI ", body);
  put_bytes(out, out.size(), frames(count, frame_size, 3));
  return out;
}

// The loop starts at 1 because the innermost list is the first level; depths 0 and 1 therefore
// give the same file.
Bytes avi_nested_lists(unsigned depth) {
  Bytes inner = list("LIST", "deep", chunk("JUNK", filler(16)));
  // Overwritten once the innermost list is complete. The enclosing lists take their sizes from the
  // real byte counts, so this is the one false size.
  put_le32_at(inner, 4, 0x7FFFFF00);
  for (unsigned level = 1; level < depth; ++level) inner = list("LIST", "nest", inner);
  Bytes body = header_list();
  put_bytes(body, body.size(), inner);
  return list("RIFF", "AVI ", body);
}

// The length must be at least 3, because the header bytes are stored without a check.
Bytes mp3_frame(std::uint8_t header_byte1, std::uint8_t header_byte2, std::size_t length) {
  Bytes b(length, 0);
  b[0] = 0xFF;
  b[1] = header_byte1;
  b[2] = header_byte2;
  return b;
}

Bytes mp3_frames(unsigned count) {
  Bytes out;
  for (unsigned i = 0; i < count; ++i) put_bytes(out, out.size(), mp3_frame());
  return out;
}

// The extern declaration in the header gives these constants external linkage, which a const at
// namespace scope would otherwise lack. They are filled during static initialisation, so another
// file's static initialiser must not rely on them.
const Bytes mpeg2_pack = {0, 0, 1, 0xBA, 0x44, 0x00, 0x04, 0x00, 0x04, 0x01, 0x01, 0x89, 0xC3, 0xF8};
const Bytes system_header = {0, 0, 1, 0xBB, 0x00, 0x09, 0x80, 0x00, 0x01, 0x04, 0xE1, 0xFF};
const Bytes sequence = {0, 0, 1, 0xB3, 0x16, 0x00, 0xF0, 0x14, 0xFF, 0xFF, 0xE0, 0x18};
const Bytes stream_end = {0, 0, 1, 0xB7, 0, 0, 1, 0xB9};

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) put_bytes(out, out.size(), p);
  return out;
}

// The size names the bytes after the header, so a whole tag takes 32 + size bytes, the same step
// data_check_wv makes for it.
Bytes ape_tag_header(std::uint32_t size) {
  Bytes b = text_bytes("APETAGEX");
  put_le32_at(b, 8, 2000);
  put_le32_at(b, 12, size);
  b.resize(32, 0);
  return b;
}

Bytes ape_tag(std::uint32_t size) { return concat({ape_tag_header(size), filler(size, 0x31)}); }

// The size includes the 8-byte atom header. Below 8 the subtraction wraps to a huge length, and
// below 12 the brand is cut.
Bytes ftyp(const char* brand, std::uint32_t size) {
  Bytes data = text_bytes(brand);
  data.resize(size - 8, 0);
  return atom("ftyp", data);
}

// Comes to 24 + 616 + 48 + 5008 + 48 = 5744 bytes with the default ftyp size.
Bytes movie(const char* brand) {
  return concat({ftyp(brand), atom("moov", atom("trak", filler(600))), atom("free", Bytes(40, 0)),
                 atom("mdat", filler(5000, 3)), atom("uuid", filler(40))});
}

// Follows the path of file_check_xm: counts at 70 and 72, the pattern at 336, instruments from
// 365. Samples {100, 200}, {} and {3000} add 643, 40 and 3303 bytes, 4351 in all.
Bytes xm_module(const std::vector<std::vector<std::uint32_t>>& instruments) {
  Bytes b = text_bytes("Extended Module: sample");
  b.resize(336, 0x20);
  put_le16_at(b, 70, 1);
  put_le16_at(b, 72, static_cast<std::uint16_t>(instruments.size()));
  put_le32_at(b, 336, 9);
  b.push_back(0);
  put_le16_at(b, b.size(), 64);
  put_le16_at(b, b.size(), 20);
  put_bytes(b, b.size(), filler(20));
  for (const auto& samples : instruments) {
    const std::size_t start = b.size();
    // With samples the length has to be 263, the one value xm_skip_instruments accepts there;
    // without samples 40 passes its minimum of 29.
    put_le32_at(b, start, samples.empty() ? 40 : 263);
    put_bytes(b, start + 4, filler(22));
    b.push_back(0);
    put_le16_at(b, start + 27, static_cast<std::uint16_t>(samples.size()));
    b.resize(start + (samples.empty() ? 40 : 263), 0);
    for (std::uint32_t length : samples) {
      const std::size_t s = b.size();
      put_le32_at(b, s, length);
      b.resize(s + 40, 0);
    }
    // A second loop, because the data of the samples starts after the last of their headers.
    for (std::uint32_t length : samples) put_bytes(b, b.size(), filler(length, 9));
  }
  return b;
}

// The packet length 07 D0 is 2000 and must match the filler below. Twenty packets with the default
// end give 38 + 20 * 2006 + 8 = 40166 bytes.
Bytes program_stream(unsigned packets, const Bytes& end) {
  Bytes out = mpeg2_pack;
  put_bytes(out, out.size(), system_header);
  put_bytes(out, out.size(), sequence);
  for (unsigned i = 0; i < packets; ++i) {
    put_bytes(out, out.size(), {0, 0, 1, 0xE0, 0x07, 0xD0});
    put_bytes(out, out.size(), filler(2000, static_cast<std::uint8_t>(i)));
  }
  put_bytes(out, out.size(), end);
  return out;
}

Bytes dv_stream(unsigned frames, bool pal, unsigned broken) {
  const std::size_t length = pal ? 144000 : 120000;
  Bytes out;
  for (unsigned n = 0; n < frames; ++n) {
    Bytes frame = filler(length, static_cast<std::uint8_t>(n));
    put_bytes(frame, 0, {0x1F, 0x07, 0x00, static_cast<std::uint8_t>(pal ? 0xBF : 0x3F), 0x68, 0x78, 0x78, 0x78});
    // One changed byte spoils the start pattern while the frame keeps its length, so later frames
    // stay in place. The default number of broken matches no frame.
    if (n == broken) frame[5] = 0x79;
    put_bytes(out, out.size(), frame);
  }
  return out;
}

// The objects value is just written into the header; two objects are placed whatever it says. The
// size must be at least 174, the length of the header with both objects, or the filler length
// wraps.
Bytes asf_file(std::uint64_t size, std::uint32_t objects) {
  Bytes b = asf_header_guid;
  put_le32_at(b, 24, objects);
  b.resize(30, 0);
  Bytes padding(40, 0);
  padding[0] = 0x74;
  put_le64_at(padding, 16, 40);
  put_bytes(b, b.size(), padding);
  Bytes properties = file_properties_guid;
  properties.resize(104, 0);
  put_le64_at(properties, 16, 104);
  put_le64_at(properties, 40, size);
  put_le64_at(properties, 48, 116444736000000000ull + 10000000ull * 1600000000ull);
  put_bytes(b, b.size(), properties);
  // Filled in after both objects are appended, so that the header's size covers them: 30 + 40 +
  // 104 = 174.
  put_le64_at(b, 16, b.size());
  put_bytes(b, b.size(), filler(size - b.size()));
  return b;
}

Bytes transport_stream(unsigned packets, std::uint32_t packet, std::uint32_t sync_offset) {
  Bytes out;
  for (unsigned i = 0; i < packets; ++i) {
    Bytes p = filler(packet, static_cast<std::uint8_t>(i));
    // Stray 0x47 bytes in the filler are changed so that each packet has a single sync byte. With
    // 192-byte packets and offset 4 they stand at 4, 196 and 388.
    for (std::uint8_t& byte : p)
      if (byte == 0x47) byte = 0x48;
    p[sync_offset] = 0x47;
    put_bytes(out, out.size(), p);
  }
  return out;
}

Bytes flv_file(unsigned tags) {
  Bytes out = {'F', 'L', 'V', 1, 5, 0, 0, 0, 9, 0, 0, 0, 0};
  for (unsigned i = 0; i < tags; ++i) {
    const std::uint32_t data_size = 700 + 50 * i;
    Bytes tag = {static_cast<std::uint8_t>(i % 2 == 0 ? 9 : 8), static_cast<std::uint8_t>(data_size >> 16),
                 static_cast<std::uint8_t>(data_size >> 8), static_cast<std::uint8_t>(data_size)};
    tag.resize(11, 0);
    put_bytes(tag, 11, filler(data_size, static_cast<std::uint8_t>(i)));
    // The trailing size counts the 11-byte tag header and the data but not itself: the first tag
    // has 700 data bytes and stores 711.
    put_be32_at(tag, tag.size(), static_cast<std::uint32_t>(tag.size()));
    put_bytes(out, out.size(), tag);
  }
  return out;
}

// The track length is taken from the event bytes, so events can be changed without touching it.
// The whole file is 14 + 8 + 12 = 34 bytes.
Bytes midi() {
  Bytes b = text_bytes("MThd");
  put_be32_at(b, 4, 6);
  put_bytes(b, 8, {0, 0, 0, 1, 0, 96});
  put_bytes(b, b.size(), text_bytes("MTrk"));
  const Bytes events = {0x00, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00};
  put_be32_at(b, b.size(), static_cast<std::uint32_t>(events.size()));
  put_bytes(b, b.size(), events);
  return b;
}

// Uses EXPECT, so one failing case does not hide the rest, and names the case in each message. The
// calculated size is compared for refused blocks too.
void expect_sized_headers(const std::vector<SizedHeaderCase>& cases, std::size_t block_size) {
  for (const SizedHeaderCase& c : cases) {
    Bytes block = c.block;
    block.resize(block_size, 0);
    const HeaderAnswer answer = test_header(*c.format, block);
    EXPECT_EQ(answer.extension, c.extension) << c.name;
    EXPECT_EQ(answer.fresh.calculated_size, c.size) << c.name;
  }
}

std::uint64_t size_from_data_checks(const format_descriptor& format, const Bytes& image, std::uint32_t block) {
  Bytes first(image.begin(), image.begin() + std::min<std::size_t>(image.size(), 65536));
  first.resize(65536, 0);
  const HeaderAnswer answer = test_header(format, first);
  if (!answer.found || answer.fresh.data_check == nullptr) return 0;
  file_recovery file = answer.fresh;
  Bytes buffer(2 * std::size_t{block}, 0);
  // Whole blocks only: a tail shorter than a block never reaches the data check, so an image needs
  // enough filler for the end to be found.
  for (std::size_t at = 0; at + block <= image.size(); at += block) {
    std::copy(buffer.begin() + block, buffer.end(), buffer.begin());
    std::copy(image.begin() + static_cast<long>(at), image.begin() + static_cast<long>(at + block),
              buffer.begin() + block);
    const int status = file.data_check(buffer.data(), 2 * block, &file);
    file.file_size += block;
    if (status == DATA_CHECK_END) return file.calculated_size;
  }
  return 0;
}

}  // namespace mediatest
