/*
 * Recognises JPEG pictures and follows their structure block by block to find the end.
 * header_test_jpg first refuses headers that belong to the file in progress, then walks the
 * metadata segments and hooks the checks. data_check_jpg steps over segments by their lengths and
 * hands over to data_check_jpg_scan at the start of a scan, which hands back when tables or
 * another scan follow. Both share calculated_size, the file position reached so far, and switch
 * between themselves through the data_check pointer, so a picture can pause at the end of any
 * block.
 */
#include "engine/formats/file_jpg.h"

#include <cstring>

#include "engine/formats/signature_index.h"
#include "ondisk/byte_order.h"
#include "engine/disk/base/engine_log.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/avi_frames.h"
#include "engine/formats/tiff_readers.h"

const format_descriptor format_jpg = {"jpg", "JPG picture", 0, 52428800, 1, 1, register_jpg};

namespace {

const u8 jpg_jfif[] = {0xFF, 0xD8, 0xFF, 0xE0};
const u8 jpg_exif[] = {0xFF, 0xD8, 0xFF, 0xE1};
const u8 jpg_app12[] = {0xFF, 0xD8, 0xFF, 0xEC};
const u8 jpg_comment[] = {0xFF, 0xD8, 0xFF, 0xFE};
const u8 avi_frame[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'A', 'V', 'I', '1', 0x00, 0x00};
const u8 mov_frame[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00,
                        0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

constexpr u64 MIN_JPEG_SIZE = 288;
constexpr u64 HEADER_ONLY_MIN = 3072;
constexpr u32 THUMBNAIL_MAX_SIDE = 199;

bool starts_with(const u8* block, u32 size, const u8* value, u32 length) {
  return size >= length && std::memcmp(block, value, length) == 0;
}

// A header that belongs inside the file in progress rather than starting a new one.
bool inside_current_file(const u8* block, u32 size, const file_recovery* current) {
  // Without a tally no file is in progress, so the header can't belong to one.
  if (current->tally == nullptr) return false;
  if (file_format_is(current, "indd")) return true;
  if (file_format_is(current, "doc") && std::strstr(current->file_name, ".albm") != nullptr) return true;
  if (file_format_is(current, "jpg")) {
    // Near the start of a picture, an APP12 header counts as part of it; beyond 1024 bytes it
    // starts a new file.
    if (current->file_size <= 1024 && starts_with(block, size, jpg_app12, 4)) {
      engine_log_info("jpg %llu %llu\n", static_cast<unsigned long long>(current->calculated_size),
                      static_cast<unsigned long long>(current->file_size));
      return true;
    }
    if (current->file_size <= 4096 && starts_with(block, size, jpg_jfif, 4)) {
      const jpg_dimensions d = jpg_get_dimensions(block, size);
      // A small JFIF picture this early is taken for the embedded thumbnail. Dimensions of 0,
      // meaning no frame header was found, don't qualify.
      if (d.width >= 1 && d.width <= THUMBNAIL_MAX_SIDE && d.height >= 1 && d.height <= THUMBNAIL_MAX_SIDE)
        return true;
    }
    // The 6 bytes skipped are the start-of-image marker, the APP1 marker and the segment length,
    // which leads to the segment's contents.
    if (starts_with(block, size, jpg_exif, 4) && size >= 6 + XMP_PREFIX_LENGTH &&
        std::memcmp(block + 6, XMP_NAMESPACE_PREFIX, XMP_PREFIX_LENGTH) == 0)
      return true;
  }
  if (file_format_is(current, "riff") &&
      (starts_with(block, size, avi_frame, sizeof avi_frame) || current->data_check == data_check_avi_frames))
    return true;
  if (file_format_is(current, "mov") && starts_with(block, size, mov_frame, sizeof mov_frame)) return true;
  return false;
}

void accept_jpg(file_recovery* fresh, u64 min_size, s64 date, bool mpo, bool marker_reached) {
  reset_file_recovery(fresh);
  fresh->min_size = min_size;
  // The walk starts behind the two bytes of the start-of-image marker.
  fresh->calculated_size = 2;
  fresh->file_time = date;
  fresh->extension = mpo && !marker_reached ? "mpo" : "jpg";
  // A Multi-Picture file gets no block walk, since that walk would stop at the end marker of the
  // first image.
  if (mpo) {
    if (marker_reached) fresh->file_check = file_check_mpo;
    return;
  }
  fresh->data_check = data_check_jpg;
  fresh->file_check = file_check_jpg;
}

// Segments that may stand between the scans of a progressive picture.
bool separates_scans(u8 code) {
  return code == JPEG_DHT || code == JPEG_SOS || code == JPEG_DQT || code == JPEG_DRI ||
         (code >= JPEG_APP0 && code <= JPEG_APP15) || code == JPEG_COM;
}

}  // namespace

void register_jpg(format_tally* tally) {
  register_signature(0, jpg_jfif, sizeof jpg_jfif, header_test_jpg, tally);
  register_signature(0, jpg_exif, sizeof jpg_exif, header_test_jpg, tally);
  register_signature(0, jpg_app12, sizeof jpg_app12, header_test_jpg, tally);
  register_signature(0, jpg_comment, sizeof jpg_comment, header_test_jpg, tally);
}

int header_test_jpg(const u8* block, u32 size, int, const file_recovery* current, file_recovery* fresh) {
  if (inside_current_file(block, size, current)) return 0;
  if (size <= 6 || block[0] != 0xFF || block[1] != JPEG_SOI) return 0;
  s64 date = 0;
  bool mpo = false;
  u64 i = 2;
  while (i + 4 < size && block[i] == 0xFF) {
    const u8 code = block[i + 1];
    const u64 length = be16(block + i + 2);
    if (code == JPEG_APP1) {
      if (i + 10 < size && length > 8) {
        // The ten bytes skipped are the marker (2), the length (2) and the Exif identifier (6).
        // The length field counts itself and the identifier, hence length - 8 for the TIFF data,
        // cut to what the block holds.
        const u64 room = size - i - 10;
        date = tiff_header_date(block + i + 10, length - 8 < room ? length - 8 : room);
      }
    } else if (code == JPEG_APP2) {
      // Compares four bytes, so the terminating zero after "MPF" must match as well.
      if (i + 8 < size && std::memcmp(block + i + 4, "MPF", 4) == 0) mpo = true;
    } else if (!((code >= JPEG_APP0 && code <= JPEG_APP15) || code == JPEG_COM || code == JPEG_DQT)) {
      // The first marker that is not metadata, a comment or a quantisation table proves the
      // header. A frame marker at offset 89 gives a minimum size of 288, one at 5000 gives 5000.
      accept_jpg(fresh, i > MIN_JPEG_SIZE ? i : MIN_JPEG_SIZE, date, mpo, true);
      return 1;
    }
    i += 2 + length;
  }
  // The walk left the block or met a byte other than FF without reaching such a marker, so only a
  // long run of metadata is accepted.
  if (i < HEADER_ONLY_MIN) return 0;
  accept_jpg(fresh, i, date, mpo, false);
  return 1;
}

jpg_dimensions jpg_get_dimensions(const u8* block, u32 size) {
  u64 i = 2;
  // The width is read from i + 7 and i + 8, so both must lie in the block.
  while (i + 8 < size) {
    if (block[i] != 0xFF) break;
    // Extra FF bytes may pad the space before a marker; they are stepped over one at a time.
    if (block[i + 1] == 0xFF) {
      ++i;
    } else if (block[i + 1] == JPEG_SOF0) {
      return {be16(block + i + 5), be16(block + i + 7)};
    } else {
      i += 2 + u64{be16(block + i + 2)};
    }
  }
  return {0, 0};
}

// segment_size includes the two marker bytes. A table needs 21 bytes (marker, length, table id and
// 16 counts) plus one per code, so a segment of 33 bytes has room for 12 codes but not for 13.
// Where the buffer ends early, only the counts present are added up, and a table that can't be
// seen passes.
int jpg_check_dht(const u8* buffer, u64 size, u64 position, u64 segment_size) {
  if (segment_size < 18) return 1;
  const u64 j = position + 4;
  if (j >= size) return 0;
  if ((buffer[j] & 0x0F) > 3) return 1;
  u64 codes = 0;
  for (u64 k = j + 1; k <= j + 16 && k < size; ++k) codes += buffer[k];
  if (codes > 255 || j + 17 + codes > position + segment_size) return 1;
  return 0;
}

int data_check_jpg(const u8* buffer, u32 size, file_recovery* file) {
  const u64 half = size / 2;
  if (file->calculated_size == 0) file->calculated_size = 2;
  // The buffer holds the previous block and then the new one, and file_size is the file position
  // of the new one. With blocks of 512, file_size 1024 and calculated_size 1000, i is 488. The two
  // conditions keep i at 0 or above and all four header bytes inside the buffer.
  while (file->calculated_size + half >= file->file_size && file->calculated_size + 4 < file->file_size + half) {
    const u64 i = file->calculated_size + half - file->file_size;
    if (buffer[i] != 0xFF) return DATA_CHECK_END;
    const u8 code = buffer[i + 1];
    if (code == 0xFF) {
      file->calculated_size += 1;
      continue;
    }
    const u64 length = be16(buffer + i + 2);
    file->calculated_size += 2 + length;
    if (code == JPEG_DHT && jpg_check_dht(buffer, size, i, 2 + length) != 0) return DATA_CHECK_END;
    if (code == JPEG_SOS) {
      // The pointer is changed for later blocks, and the direct call goes on with the rest of this
      // one.
      file->data_check = data_check_jpg_scan;
      return data_check_jpg_scan(buffer, size, file);
    }
  }
  return DATA_CHECK_GROW;
}

int data_check_jpg_scan(const u8* buffer, u32 size, file_recovery* file) {
  if (file->calculated_size < 2) {
    file->data_check = data_check_jpg;
    return data_check_jpg(buffer, size, file);
  }
  const u64 half = size / 2;
  const u64 end = 2 * half;
  // The comparison is strict here, unlike in data_check_jpg, because the search reads buffer[i -
  // 1].
  while (file->calculated_size + half > file->file_size && file->calculated_size < file->file_size + half) {
    // calculated_size stands at the code byte i of a possible marker: the next 0xFF from i - 1 on
    // whose code byte lies in the buffer.
    const u64 i = file->calculated_size + half - file->file_size;
    const void* mark = std::memchr(buffer + i - 1, 0xFF, end - i);
    if (mark == nullptr) {
      // Moves to the end of the buffer. The next call starts its search one byte earlier, so an FF
      // that closes this block is still paired with its code byte.
      file->calculated_size += end - i;
      return DATA_CHECK_GROW;
    }
    const u64 at = static_cast<u64>(static_cast<const u8*>(mark) - buffer) + 1;
    file->calculated_size += at - i;
    const u8 code = buffer[at];
    if (code == JPEG_EOI) {
      // Counts the code byte of the end marker, which makes calculated_size the full length of the
      // picture.
      file->calculated_size += 1;
      return DATA_CHECK_END;
    }
    if (separates_scans(code)) {
      // A progressive picture goes on with tables and its next scan: walk them as segments.
      file->calculated_size -= 1;
      file->data_check = data_check_jpg;
      return data_check_jpg(buffer, size, file);
    }
    // FF 00 is a data byte of value FF, and D0 to D7 are restart markers; both are part of the
    // scan. Any other code ends the picture and its position is recorded as the error.
    if (code != 0x00 && !(code >= 0xD0 && code <= 0xD7)) {
      file->error_offset = file->calculated_size;
      return DATA_CHECK_END;
    }
    file->calculated_size += 1;
  }
  return DATA_CHECK_GROW;
}
