/*
 * Builds AVI, MP3 and atom byte images in memory and measures an image with a format's own checks.
 * Files are assembled from the inside out: chunk takes finished data, list wraps finished chunks,
 * and each size field is therefore taken from bytes that already exist. Longer images come from
 * appending whole pieces to one buffer. size_from_data_checks gives the start of an image to the
 * header test, then feeds the image block by block to the data check that the test installed.
 */
#include "engine/formats/media/media_bytes.h"

#include <algorithm>

namespace mediatest {

using namespace formattest;

// The stored size leaves out the 8-byte header and the pad byte: 3 data bytes give size 3 and a
// 12-byte chunk. The identifier must have four characters, since the size goes to offset 4.
Bytes chunk(const std::string& id, const Bytes& data) {
  Bytes b = text_bytes(id);
  put_le32_at(b, 4, static_cast<std::uint32_t>(data.size()));
  put_bytes(b, 8, data);
  if (b.size() % 2 != 0) b.push_back(0);
  return b;
}

Bytes list(const std::string& id, const std::string& type, const Bytes& chunks) {
  Bytes data = text_bytes(type);
  put_bytes(data, 4, chunks);
  return chunk(id, data);
}

Bytes atom(const std::string& type, const Bytes& data) {
  Bytes b;
  put_be32_at(b, 0, static_cast<std::uint32_t>(data.size() + 8));
  put_bytes(b, 4, text_bytes(type));
  put_bytes(b, 8, data);
  return b;
}

namespace {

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
    // Offsets count from the movi type word: the first frame is at 4 and, with 3000-byte frames,
    // the second at 3012. Pad bytes are not counted, so frame_size must be even for the index to
    // match.
    put_le32_at(index, index.size(), 4 + i * (frame_size + 8));
    put_le32_at(index, index.size(), frame_size);
  }
  Bytes body = header_list();
  put_bytes(body, body.size(), list("LIST", "movi", frames(count, frame_size, 1)));
  put_bytes(body, body.size(), chunk("idx1", index));
  return list("RIFF", "AVI ", body);
}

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

Bytes avi_nested_lists(unsigned depth) {
  Bytes inner = list("LIST", "deep", chunk("JUNK", filler(16)));
  put_le32_at(inner, 4, 0x7FFFFF00);
  for (unsigned level = 1; level < depth; ++level) inner = list("LIST", "nest", inner);
  Bytes body = header_list();
  put_bytes(body, body.size(), inner);
  return list("RIFF", "AVI ", body);
}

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

std::uint64_t size_from_data_checks(const format_descriptor& format, const Bytes& image, std::uint32_t block) {
  Bytes first(image.begin(), image.begin() + std::min<std::size_t>(image.size(), 65536));
  first.resize(65536, 0);
  const HeaderAnswer answer = test_header(format, first);
  if (!answer.found || answer.fresh.data_check == nullptr) return 0;
  file_recovery file = answer.fresh;
  // Holds the previous block in front of the current one; in the first round the front half is
  // zeros.
  Bytes buffer(2 * std::size_t{block}, 0);
  for (std::size_t at = 0; at + block <= image.size(); at += block) {
    std::copy(buffer.begin() + block, buffer.end(), buffer.begin());
    std::copy(image.begin() + static_cast<long>(at), image.begin() + static_cast<long>(at + block),
              buffer.begin() + block);
    const int status = file.data_check(buffer.data(), 2 * block, &file);
    // Raised after the call, so during a check file_size counts the blocks before the current one.
    file.file_size += block;
    if (status == DATA_CHECK_END) return file.calculated_size;
  }
  return 0;
}

}  // namespace mediatest
