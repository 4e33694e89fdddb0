// The JPEG finish check: re-reads the start of the written file, walks its marker segments, finds
// pictures that start inside it, and writes the Exif thumbnail beside a kept file.
#include <cerrno>
#include <cstring>

#include "engine/formats/carving_io.h"
#include "engine/formats/output_file_access.h"
#include "ondisk/byte_order.h"
#include "engine/disk/base/engine_alloc.h"
#include "engine/disk/base/engine_log.h"
#include "engine/formats/file_jpg.h"
#include "engine/formats/tiff_readers.h"

namespace {

// Limits the structure walk to the first 320 KiB of the file; jpg_search_marker reads pieces of
// this size plus one byte.
constexpr u64 STRUCTURE_READ_SIZE = 327680;
constexpr u16 TAG_THUMBNAIL_OFFSET = 0x201;
constexpr u16 TAG_THUMBNAIL_LENGTH = 0x202;

// The 0xC0 to 0xCF range also takes in DHT, so both walks handle DHT first to have its tables
// checked. SOI and SOS are left out: an SOI between segments counts as an unknown marker.
bool known_segment(u8 code) {
  return code == JPEG_DQT || (code >= 0xC0 && code <= 0xCF) || code == JPEG_DRI ||
         (code >= JPEG_APP0 && code <= JPEG_APP15) || code == JPEG_COM;
}

// Wider than known_segment by SOI and SOS, since jpg_search_marker may find the data resuming at
// either of them.
bool plausible_marker(u8 code) {
  return code == JPEG_SOI || code == JPEG_DQT || (code >= 0xC0 && code <= 0xCF) || code == JPEG_SOS ||
         code == JPEG_DRI || (code >= JPEG_APP0 && code <= JPEG_APP15) || code == JPEG_COM;
}

u64 larger(u64 a, u64 b) { return a > b ? a : b; }

// A picture that starts at a later block: an APP12 header, or an Exif header that is not XMP.
bool picture_starts_at(const u8* data, u64 n, u64 i) {
  if (i + 4 > n || data[i] != 0xFF || data[i + 1] != JPEG_SOI || data[i + 2] != 0xFF) return false;
  if (data[i + 3] == JPEG_APP12) return true;
  if (data[i + 3] != JPEG_APP1) return false;
  // An APP1 too close to the end of the data to compare the whole prefix is not taken for XMP and
  // so counts as a picture start.
  const bool xmp = i + 6 + XMP_PREFIX_LENGTH <= n &&
                   std::memcmp(data + i + 6, XMP_NAMESPACE_PREFIX, XMP_PREFIX_LENGTH) == 0;
  return !xmp;
}

// The thumbnail goes beside the kept file: the carver's name with its leading 'f' made 't'.
void write_thumbnail(const file_recovery* file, const u8* bytes, u64 size) {
  char name[FILE_NAME_SIZE];
  std::memcpy(name, file->file_name, sizeof name);
  name[sizeof name - 1] = '\0';
  char* base = name;
  for (char* p = name; *p != '\0'; ++p)
    if (*p == '/' || *p == '\\') base = p + 1;
  // Without the changed letter the name would still be the picture's own, and opening it with "wb"
  // would empty that file. For example, dir/f123.jpg gives dir/t123.jpg, and dir/x123.jpg gives no
  // thumbnail.
  if (*base != 'f') return;
  *base = 't';
  std::FILE* out = std::fopen(name, "wb");
  if (out == nullptr) {
    engine_log_error("fopen %s failed\n", name);
    return;
  }
  const std::size_t written = std::fwrite(bytes, 1, size, out);
  ++carving_io.write_calls;
  carving_io.bytes_written += written;
  if (written != size) engine_log_error("Can't write to %s: %s\n", name, std::strerror(errno));
  std::fclose(out);
}

enum class walk_end { go_on, stop };

// Walks the thumbnail's segments from its SOI; true when its SOS was reached.
walk_end walk_thumbnail(file_recovery* file, const u8* data, u64 n, u64 t, bool* reached_sos) {
  // The caller has made sure that t + 1 lies inside the n bytes. Here and below, error_offset must
  // be set before jpg_search_marker, which starts its search there.
  if (data[t] != 0xFF) {
    file->error_offset = t;
    jpg_search_marker(file);
    return walk_end::stop;
  }
  if (data[t + 1] != JPEG_SOI) {
    file->error_offset = t + 1;
    return walk_end::stop;
  }
  // Too few bytes for a segment: this is no error, but reached_sos stays false and no thumbnail is
  // written.
  if (t + 6 >= n) return walk_end::go_on;
  for (u64 p = t + 2; p + 4 < n;) {
    if (data[p] != 0xFF) {
      file->error_offset = p;
      jpg_search_marker(file);
      return walk_end::stop;
    }
    const u8 code = data[p + 1];
    // A marker may be preceded by extra 0xFF fill bytes, so step one byte and look at the code
    // again.
    if (code == 0xFF) {
      ++p;
      continue;
    }
    if (code == JPEG_SOS) {
      *reached_sos = true;
      return walk_end::go_on;
    }
    // The length counts its own two bytes but not the marker: a segment at 20 with length 16 is
    // followed by the next marker at 38.
    const u64 length = be16(data + p + 2);
    if (code == JPEG_DHT && jpg_check_dht(data, n, p, 2 + length) != 0) {
      file->error_offset = p + 2;
      return walk_end::stop;
    }
    if (code != JPEG_DHT && !known_segment(code)) {
      engine_log_info("%s thumb unknown marker 0x%02x at 0x%x\n", file->file_name, code, static_cast<unsigned>(p));
      file->error_offset = p;
      return walk_end::stop;
    }
    file->ok_offset = larger(file->ok_offset, p);
    p += 2 + length;
  }
  return walk_end::go_on;
}

// An Exif segment at i: checks its IFD entries and the thumbnail, and writes the thumbnail out.
walk_end check_exif_segment(file_recovery* file, const u8* data, u64 n, u64 i, u64 length) {
  // The TIFF data follows the marker (2 bytes), the length (2) and the Exif identifier (6). The
  // length covers the last two of these, hence length - 8; the caller's tests for length > 8 and i
  // + 10 < n keep both subtractions from wrapping.
  const u64 tiff = i + 10;
  const u64 tiff_size = length - 8 < n - tiff ? length - 8 : n - tiff;
  u64 bad_entry = 0;
  u32 offset = 0;
  u32 thumb_size = 0;
  const bool has_offset = tiff_find_tag(data + tiff, tiff_size, TAG_THUMBNAIL_OFFSET, &offset, &bad_entry);
  const bool has_length =
      has_offset && tiff_find_tag(data + tiff, tiff_size, TAG_THUMBNAIL_LENGTH, &thumb_size, &bad_entry);
  // bad_entry counts from the TIFF header, with 0 for none. It is tested before has_length because
  // a lookup can fail on account of a bad entry.
  if (bad_entry != 0) {
    file->error_offset = tiff + bad_entry;
    return walk_end::stop;
  }
  file->ok_offset = larger(file->ok_offset, i);
  if (!has_length) return walk_end::go_on;
  const u64 t = tiff + offset;
  // A thumbnail that starts beyond the bytes read cannot be examined, and the walk of the main
  // picture goes on.
  if (t >= n - 1) return walk_end::go_on;
  bool reached_sos = false;
  if (walk_thumbnail(file, data, n, t, &reached_sos) == walk_end::stop) return walk_end::stop;
  const u64 after_segment = i + 2 + length;
  // The thumbnail is written only if its walk reached SOS, another marker follows the Exif
  // segment, and all of its bytes were read.
  if (reached_sos && after_segment < n && data[after_segment] == 0xFF && t + thumb_size <= n)
    write_thumbnail(file, data + t, thumb_size);
  return walk_end::go_on;
}

// Works in two passes. The first looks at each block start after the first for another picture and
// notes it in error_offset; the second follows the segments from offset 2 and stops once it
// reaches that place. An error met during the second pass replaces the noted one.
void walk_structure(file_recovery* file, const u8* data, u64 n) {
  if (file->block_size != 0)
    for (u64 i = file->block_size; i < n && file->error_offset == 0; i += file->block_size)
      if (picture_starts_at(data, n, i)) file->error_offset = i;
  if (n < 7) return;
  u64 i = 2;
  while (i + 4 < n && (file->error_offset == 0 || file->error_offset > i)) {
    if (data[i] != 0xFF) {
      file->error_offset = i;
      jpg_search_marker(file);
      return;
    }
    const u8 code = data[i + 1];
    if (code == 0xFF) {
      ++i;
      continue;
    }
    // Entropy-coded data follows SOS and has no segment lengths to follow, so the walk ends here.
    if (code == JPEG_SOS) {
      file->ok_offset = i + 1;
      return;
    }
    const u64 length = be16(data + i + 2);
    if (code == JPEG_APP1 && i + 10 < n && length > 8) {
      if (check_exif_segment(file, data, n, i, length) == walk_end::stop) return;
    } else if (code == JPEG_DHT) {
      if (jpg_check_dht(data, n, i, 2 + length) != 0) {
        file->error_offset = i + 2;
        return;
      }
      file->ok_offset = larger(file->ok_offset, i + 1);
    } else if (known_segment(code)) {
      file->ok_offset = larger(file->ok_offset, code == JPEG_APP1 ? i : i + 1);
    } else {
      engine_log_info("%s unknown marker 0x%02x at 0x%x\n", file->file_name, code, static_cast<unsigned>(i + 1));
      file->error_offset = i + 1;
      return;
    }
    i += 2 + length;
  }
  // A last segment that runs past the end of a short file means missing data: with n = 1000, a
  // segment at 900 of length 200 leads to 1102, so the error is put at 1000. When the read limit
  // was filled, the file may simply go on.
  if (i > n && n < STRUCTURE_READ_SIZE) file->error_offset = n;
}

}  // namespace

// Leaves its verdict in error_offset, where 0 means no error was found; header_extra is set only
// when a later marker was located.
void jpg_check_structure(file_recovery* file) {
  file->header_extra = 0;
  file->error_offset = 0;
  // Only the n bytes read are looked at: the buffer need not be cleared first.
  auto* data = static_cast<u8*>(engine_alloc_uncleared(STRUCTURE_READ_SIZE));
  const u64 n = read_file_at(file->output_file, 0, data, STRUCTURE_READ_SIZE);
  if (n > 0) walk_structure(file, data, n);
  engine_free(data);
}

// file_size stays 0 on each early return and takes calculated_size only when no error is known.
void file_check_jpg(file_recovery* file) {
  file->file_size = 0;
  // With no calculated size, an earlier error is dropped so that the structure is still walked,
  // though file_size ends up 0 in any case.
  if (file->calculated_size == 0) file->error_offset = 0;
  if (file->error_offset != 0) return;
  jpg_check_structure(file);
  if (file->error_offset == 0) file->file_size = file->calculated_size;
}

// Looks for the place where the segments resume, moving from error_offset in whole blocks so that
// the position within a block is kept. The distance found goes into header_extra, which is left
// unchanged when no marker turns up.
void jpg_search_marker(file_recovery* file) {
  const u64 block_size = file->block_size;
  if (block_size == 0) return;
  auto* data = static_cast<u8*>(engine_alloc(STRUCTURE_READ_SIZE + 1));
  // Each piece overlaps the next by one byte so that a marker's code byte is always seen.
  for (u64 base = file->error_offset / block_size * block_size;; base += STRUCTURE_READ_SIZE) {
    const u64 got = read_file_at(file->output_file, base, data, STRUCTURE_READ_SIZE + 1);
    if (got < 2) break;
    u64 p = file->error_offset;
    // Rounds the gap up to whole blocks to get the first candidate in this piece. With 512-byte
    // blocks and an error at 700, the second piece starts at 328192 and p becomes 700 + 640 * 512
    // = 328380.
    if (p < base) p += (base - p + block_size - 1) / block_size * block_size;
    for (; p + 1 < base + got; p += block_size) {
      if (data[p - base] == 0xFF && plausible_marker(data[p - base + 1])) {
        file->header_extra = p - file->error_offset;
        engine_free(data);
        return;
      }
    }
    // A short read means the end of the file was reached.
    if (got < STRUCTURE_READ_SIZE + 1) break;
  }
  engine_free(data);
}
