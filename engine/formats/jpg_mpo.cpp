// Multi-Picture files: the MP index in an APP2 segment lists every image; the file ends where the
// last of them ends.
#include <cstring>

#include "engine/formats/output_file_access.h"
#include "ondisk/byte_order.h"
#include "engine/formats/file_jpg.h"

namespace {

constexpr u32 SEGMENT_READ_SIZE = 512;
constexpr u64 ENTRY_SIZE = 12;
constexpr u64 MP_ENTRY_SIZE = 16;
constexpr u16 TAG_MP_VERSION = 0xB000;
constexpr u16 TAG_NUMBER_OF_IMAGES = 0xB001;
constexpr u16 TAG_MP_ENTRY = 0xB002;

}  // namespace

// Reads a little-endian index whose offsets count from its own header, at index_offset in the
// file. Returns the furthest image end, or 0 when the index is malformed or does not fit in size
// bytes.
u64 mpo_images_end(const u8* index, u64 index_offset, u64 size) {
  if (size < 8) return 0;
  const u64 ifd = le32(index + 4);
  if (ifd + 2 >= size) return 0;
  const u32 count = le16(index + ifd);
  u64 images = 0;
  u64 entries = 0;
  bool have_entries = false;
  for (u32 k = 0; k < count; ++k) {
    const u64 entry = ifd + 2 + ENTRY_SIZE * k;
    if (entry + ENTRY_SIZE > size) return 0;
    const u16 tag = le16(index + entry);
    const u16 type = le16(index + entry + 2);
    const u32 values = le32(index + entry + 4);
    const u32 value = le32(index + entry + 8);
    if (tag == TAG_MP_VERSION) {
      if (type != 7 || values != 4) return 0;
    } else if (tag == TAG_NUMBER_OF_IMAGES) {
      if (type != 4 || values != 1) return 0;
      images = value;
    } else if (tag == TAG_MP_ENTRY) {
      // The image count must already have been read: if its tag comes later, images is still 0
      // here and a non-empty entry list is rejected.
      if (type != 7 || values != MP_ENTRY_SIZE * images) return 0;
      entries = value;
      have_entries = true;
    }
  }
  if (!have_entries || entries + MP_ENTRY_SIZE * images > size) return 0;
  u64 end = 0;
  for (u64 k = 0; k < images; ++k) {
    const u8* mp_entry = index + entries + MP_ENTRY_SIZE * k;
    const u64 image_size = le32(mp_entry + 4);
    const u64 image_offset = le32(mp_entry + 8);
    // Offset 0 stands for the first image, which starts with the file itself, so its size is its
    // end. With the index at 100, an image of 5000 bytes at offset 9000 ends at 14100.
    const u64 image_end = image_offset == 0 ? image_size : image_offset + image_size + index_offset;
    if (image_end > end) end = image_end;
  }
  return end;
}

void file_check_mpo(file_recovery* file) {
  u8 segment[SEGMENT_READ_SIZE];
  u64 offset = 2;
  std::size_t got = 0;
  for (;;) {
    got = read_file_at(file->output_file, offset, segment, sizeof segment);
    // Reaching the scan data or the end of the file without an index rejects the file. Each step
    // below moves on by at least 2 bytes, so the loop cannot stand still.
    if (got < 8 || segment[0] != 0xFF || segment[1] == JPEG_SOS) {
      file->file_size = 0;
      return;
    }
    if (segment[1] == JPEG_APP2 && std::memcmp(segment + 4, "MPF", 4) == 0) break;
    offset += 2 + u64{be16(segment + 2)};
  }
  const u64 length = be16(segment + 2);
  // Counted from the length field, and capped by what was read of the segment.
  const u64 size = length < got - 2 ? length : got - 2;
  if (size < 12) {
    file->file_size = 0;
    return;
  }
  const u8* index = segment + 8;
  u64 end = 0;
  if (index[0] == 'I' && index[1] == 'I' && index[2] == 0x2A && index[3] == 0x00)
    end = mpo_images_end(index, offset + 8, size - 8);
  else if (index[0] == 'M' && index[1] == 'M' && index[2] == 0x00 && index[3] == 0x2A)
    return;  // a big-endian index is not evaluated: the carved size stands
  // An end beyond the carved size means that image data is missing. An unrecognised byte order
  // leaves end at 0, with the same result.
  file->file_size = end <= file->file_size ? end : 0;
}
