/*
 * Recognises TIFF-based pictures by their first bytes, picks an extension for them, and later
 * measures the written file by walking its IFDs. header_test_tif installs file_check_tiff, which
 * reads the header back from the output file and hands the first IFD offset to tiff_data_end. From
 * there visit_ifd, ifd_end and ifd_data_end call each other through sub-IFDs and next-IFD links,
 * sharing one ifd_walk that holds the file, the byte order and the IFDs already seen. The walk
 * yields the largest end offset found, and 0 doubles as the failure answer.
 */
#include "engine/formats/file_tiff.h"

#include <cstring>

#include "engine/formats/output_file_access.h"
#include "engine/formats/signature_index.h"
#include "engine/disk/base/engine_alloc.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/tiff_readers.h"

const format_descriptor format_tif = {"tif", "Tag Image File Format and some raw file formats (pef/nef/dcr/sr2/cr2)",
                                      0, 104857600, 1, 1, register_tif};

namespace {

const u8 tiff_be_signature[] = {0x4D, 0x4D, 0x00, 0x2A};
const u8 tiff_le_signature[] = {0x49, 0x49, 0x2A, 0x00};

constexpr u16 TAG_MAKE = 271;
constexpr u16 TAG_STRIP_OFFSETS = 273;
constexpr u16 TAG_STRIP_BYTE_COUNTS = 279;
constexpr u16 TAG_TILE_OFFSETS = 324;
constexpr u16 TAG_TILE_BYTE_COUNTS = 325;
constexpr u16 TAG_SUB_IFDS = 330;
constexpr u16 TAG_JPEG_OFFSET = 513;
constexpr u16 TAG_JPEG_LENGTH = 514;
constexpr u16 TAG_KODAK_IFD = 33424;
constexpr u16 TAG_EXIF_IFD = 34665;
constexpr u16 TAG_IMAGE_OFFSET = 48320;
constexpr u16 TAG_IMAGE_BYTE_COUNT = 48321;
constexpr u16 TAG_ALPHA_OFFSET = 48322;
constexpr u16 TAG_ALPHA_BYTE_COUNT = 48323;
constexpr u16 TAG_DNG_VERSION = 50706;

// One read has to hold a whole IFD: 8192 bytes leave room for the 2-byte count and (8192 - 2) / 12
// = 682 entries.
constexpr u32 IFD_READ_SIZE = 8192;
constexpr u32 MAX_DEPTH = 4;
constexpr u32 MAX_CHAIN = 16;
constexpr u32 MAX_SUB_IFDS = 32;
constexpr u32 MAX_STRIPS = 2048;
constexpr u64 LARGE_TIFF = 1073741824;
// A hostile file can make every IFD point at dozens of others: the walk of one file visits at most
// this many distinct IFDs and walks each of them once.
constexpr unsigned IFD_VISIT_BUDGET = 256;
constexpr u64 IFD_IN_PROGRESS = ~u64{0};

// value is the 4-byte field read as one u32. It is a file offset when the data takes more than 4
// bytes; shorter values must be read through small_value instead.
struct ifd_entry {
  u16 type;
  u32 count;
  u32 value;
};

// The first visits slots of the two arrays are in use and belong together by index, so visits must
// start at 0.
struct ifd_walk {
  std::FILE* file;
  tiff_byte_order order;
  bool arw;
  unsigned visits;
  u64 visited_offset[IFD_VISIT_BUDGET];
  u64 visited_end[IFD_VISIT_BUDGET];
};

u64 ifd_end(ifd_walk* walk, u64 offset, u32 depth, u32 chain);
u64 ifd_data_end(ifd_walk* walk, const u8* data, std::size_t got, u32 depth, u32 chain);

u64 larger(u64 a, u64 b) { return a > b ? a : b; }

// Reads count u32 values at offset; false when the file does not hold them.
bool read_u32_array(ifd_walk* walk, u64 offset, u32 count, u32* values) {
  const std::size_t bytes = std::size_t{count} * 4;
  auto* raw = static_cast<u8*>(engine_alloc(bytes));
  const bool complete = read_file_at(walk->file, offset, raw, bytes) == bytes;
  if (complete)
    for (u32 i = 0; i < count; ++i) values[i] = walk->order.u32_at(raw + 4 * i);
  engine_free(raw);
  return complete;
}

// Largest end among strips or tiles listed in two parallel arrays. A tag that was not seen leaves
// a zeroed entry, caught by the count test. With type 4 and a count above 1 the data takes at
// least 8 bytes, so value is surely an offset to the array. If either array cannot be read in full
// the answer is 0, which larger ignores.
u64 strips_end(ifd_walk* walk, const ifd_entry& offsets, const ifd_entry& counts) {
  if (offsets.count == 0 || offsets.count != counts.count || offsets.type != 4 || counts.type != 4) return 0;
  const u32 n = offsets.count < MAX_STRIPS ? offsets.count : MAX_STRIPS;
  auto* starts = static_cast<u32*>(engine_alloc(std::size_t{n} * 4));
  auto* lengths = static_cast<u32*>(engine_alloc(std::size_t{n} * 4));
  u64 end = 0;
  if (read_u32_array(walk, offsets.value, n, starts) && read_u32_array(walk, counts.value, n, lengths))
    for (u32 i = 0; i < n; ++i) end = larger(end, static_cast<u32>(starts[i] + lengths[i]));
  engine_free(starts);
  engine_free(lengths);
  return end;
}

// The single value of an entry whose value fits its 4-byte field.
u32 small_value(const ifd_walk* walk, const u8* field, u16 type) {
  switch (type) {
    case 1: return field[0];
    case 3: return walk->order.u16_at(field);
    case 4: return walk->order.u32_at(field);
    default: return 0;
  }
}

// Walks each IFD once: a revisit answers the remembered end, a cycle answers 0.
u64 visit_ifd(ifd_walk* walk, u64 offset, u32 depth, u32 chain) {
  if (depth > MAX_DEPTH || chain > MAX_CHAIN || offset == 0) return 0;
  for (unsigned i = 0; i < walk->visits; ++i)
    if (walk->visited_offset[i] == offset) return walk->visited_end[i] == IFD_IN_PROGRESS ? 0 : walk->visited_end[i];
  if (walk->visits == IFD_VISIT_BUDGET) return 0;
  // The slot is claimed and marked before descending, so that an IFD pointing back to this one
  // finds the mark instead of recursing again.
  const unsigned slot = walk->visits++;
  walk->visited_offset[slot] = offset;
  walk->visited_end[slot] = IFD_IN_PROGRESS;
  const u64 end = ifd_end(walk, offset, depth, chain);
  walk->visited_end[slot] = end;
  return end;
}

// Owns the read buffer, so ifd_data_end can return early from many places without leaking it. The
// buffer stays allocated while nested IFDs are walked; being on the heap, it does not add 8 KiB of
// stack per level.
u64 ifd_end(ifd_walk* walk, u64 offset, u32 depth, u32 chain) {
  auto* data = static_cast<u8*>(engine_alloc(IFD_READ_SIZE));
  const u64 end = ifd_data_end(walk, data, read_file_at(walk->file, offset, data, IFD_READ_SIZE), depth, chain);
  engine_free(data);
  return end;
}

u64 ifd_data_end(ifd_walk* walk, const u8* data, std::size_t got, u32 depth, u32 chain) {
  if (got < 2) return 0;
  u32 entries = walk->order.u16_at(data);
  // The count comes from the file, so it is cut to the entries that were really read: with got =
  // 100, at most 98 / 12 = 8 are looked at.
  if (entries > (got - 2) / 12) entries = static_cast<u32>((got - 2) / 12);
  if (entries == 0) return 0;

  u64 best = 0;
  // Offsets and lengths arrive as separate tags, so they are collected here and paired only after
  // the loop. A length still 0 then means there is nothing to add.
  u32 strip_offset = 0, strip_bytes = 0, tile_offset = 0, tile_bytes = 0, jpeg_offset = 0, jpeg_length = 0;
  u32 image_offset = 0, image_bytes = 0, alpha_offset = 0, alpha_bytes = 0;
  ifd_entry strip_offsets{}, strip_counts{}, tile_offsets{}, tile_counts{};
  for (u32 i = 0; i < entries; ++i) {
    const u8* entry = data + 2 + 12 * i;
    const u16 tag = walk->order.u16_at(entry);
    const ifd_entry e{walk->order.u16_at(entry + 2), walk->order.u32_at(entry + 4), walk->order.u32_at(entry + 8)};
    const u64 bytes = u64{e.count} * tiff_type_size(e.type);
    // Data over 4 bytes lies elsewhere in the file: 8 bytes at offset 200 end at 208. The 64-bit
    // sum keeps large counts from wrapping.
    if (bytes > 4) best = larger(best, e.value + bytes);
    if (e.count == 1 && bytes <= 4) {
      const u32 v = small_value(walk, entry + 8, e.type);
      switch (tag) {
        case TAG_STRIP_OFFSETS: strip_offset = v; break;
        case TAG_STRIP_BYTE_COUNTS: strip_bytes = v; break;
        case TAG_TILE_OFFSETS: tile_offset = v; break;
        case TAG_TILE_BYTE_COUNTS: tile_bytes = v; break;
        case TAG_JPEG_OFFSET: jpeg_offset = v; break;
        case TAG_JPEG_LENGTH: jpeg_length = v; break;
        case TAG_IMAGE_OFFSET: image_offset = v; break;
        case TAG_IMAGE_BYTE_COUNT: image_bytes = v; break;
        case TAG_ALPHA_OFFSET: alpha_offset = v; break;
        case TAG_ALPHA_BYTE_COUNT: alpha_bytes = v; break;
        case TAG_SUB_IFDS:
        case TAG_KODAK_IFD:
        case TAG_EXIF_IFD: {
          // Sony's arw stores its raw data where other files point at a sub-IFD.
          if (tag == TAG_SUB_IFDS && walk->arw && !walk->order.big_endian) {
            best = larger(best, v);
            break;
          }
          const u64 sub = visit_ifd(walk, v, depth + 1, 0);
          // A sub-IFD without a usable end makes the whole IFD fail, and the 0 travels up to
          // file_check_tiff, which then rejects the file. This includes a sub-IFD that points back
          // to an IFD still being walked.
          if (sub == 0) return 0;
          best = larger(best, sub);
          break;
        }
        default: break;
      }
    } else if (e.count > 1) {
      switch (tag) {
        case TAG_STRIP_OFFSETS: strip_offsets = e; break;
        case TAG_STRIP_BYTE_COUNTS: strip_counts = e; break;
        case TAG_TILE_OFFSETS: tile_offsets = e; break;
        case TAG_TILE_BYTE_COUNTS: tile_counts = e; break;
        case TAG_SUB_IFDS:
        case TAG_KODAK_IFD:
        case TAG_EXIF_IFD: {
          if (e.type != 4) break;
          // The cap also bounds the fixed array below; further sub-IFDs are ignored.
          const u32 n = e.count < MAX_SUB_IFDS ? e.count : MAX_SUB_IFDS;
          u32 subs[MAX_SUB_IFDS];
          if (!read_u32_array(walk, e.value, n, subs)) return 0;
          for (u32 k = 0; k < n; ++k) {
            const u64 sub = visit_ifd(walk, subs[k], depth + 1, 0);
            if (sub == 0) return 0;
            best = larger(best, sub);
          }
          break;
        }
        default: break;
      }
    }
  }
  if (alpha_bytes != 0) best = larger(best, u64{alpha_offset} + alpha_bytes);
  if (image_bytes != 0) best = larger(best, u64{image_offset} + image_bytes);
  if (jpeg_length != 0) best = larger(best, u64{jpeg_offset} + jpeg_length);
  if (strip_bytes != 0 && strip_offset != 0xFFFFFFFF) best = larger(best, u64{strip_offset} + strip_bytes);
  if (tile_bytes != 0 && tile_offset != 0xFFFFFFFF) best = larger(best, u64{tile_offset} + tile_bytes);
  best = larger(best, strips_end(walk, strip_offsets, strip_counts));
  best = larger(best, strips_end(walk, tile_offsets, tile_counts));

  const std::size_t next_field = 2 + std::size_t{12} * entries;
  if (next_field + 4 <= got) {
    const u32 next = walk->order.u32_at(data + next_field);
    // Unlike a sub-IFD, a next IFD that answers 0 does not discard what was found so far. Depth
    // stays the same here and only chain grows, while sub-IFDs start again with chain 0.
    if (next != 0) best = larger(best, visit_ifd(walk, next, depth, chain + 1));
  }
  return best;
}

// The terminator is compared too, so "Kodak" does not match a longer name starting with it. The
// caller must guarantee enough readable bytes: the longest name used here needs 20 with its
// terminator.
bool text_is(const u8* text, const char* expected) {
  return std::memcmp(text, expected, std::strlen(expected) + 1) == 0;
}

// The raw format a camera maker's name tells; null when it tells none.
const char* raw_extension_for_make(const u8* make) {
  if (text_is(make, "PENTAX Corporation ") || text_is(make, "PENTAX             ")) return "pef";
  if (text_is(make, "NIKON CORPORATION")) return "nef";
  if (text_is(make, "Kodak")) return "dcr";
  if (text_is(make, "SONY")) return "sr2";
  if (std::memcmp(make, "SONY ", 5) == 0) return "arw";
  return nullptr;
}

}  // namespace

// The extension only decides whether "arw" handling applies. The walk record is created for one
// call and freed before returning, so no remembered IFD carries over to another file.
u64 tiff_data_end(std::FILE* file, const char* extension, u64 ifd_offset, bool big_endian) {
  auto* walk = engine_new<ifd_walk>();
  walk->file = file;
  walk->order.big_endian = big_endian;
  walk->arw = extension != nullptr && std::strcmp(extension, "arw") == 0;
  const u64 end = visit_ifd(walk, ifd_offset, 0, 0);
  engine_free(walk);
  return end;
}

void register_tif(format_tally* tally) {
  register_signature(0, tiff_be_signature, sizeof tiff_be_signature, header_test_tif, tally);
  register_signature(0, tiff_le_signature, sizeof tiff_le_signature, header_test_tif, tally);
}

int header_test_tif(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  if (size < 8) return 0;
  if (std::memcmp(block, tiff_be_signature, 4) != 0 && std::memcmp(block, tiff_le_signature, 4) != 0) return 0;
  reset_file_recovery(fresh);
  fresh->extension = "tif";
  u32 value = 0;
  // The order of the tests matters: a DNG can also carry a maker's name, so the DNG tag is tried
  // before the maker, or such a file could be named after the maker's own raw format.
  if (size > 10 && block[8] == 'C' && block[9] == 'R' && block[10] == 2) {
    fresh->extension = "cr2";
  } else if (tiff_find_tag(block, size, TAG_DNG_VERSION, &value, nullptr)) {
    fresh->extension = "dng";
  } else if (tiff_find_tag(block, size, TAG_MAKE, &value, nullptr) && size > 20 && value < size - 20) {
    if (const char* raw = raw_extension_for_make(block + value)) fresh->extension = raw;
  }
  fresh->file_time = tiff_header_date(block, size);
  fresh->file_check = file_check_tiff;
  return 1;
}

void file_check_tiff(file_recovery* file) {
  u8 header[IFD_READ_SIZE];
  const std::size_t got = read_file_at(file->output_file, 0, header, sizeof header);
  if (got < 8) {
    file->file_size = 0;
    return;
  }
  // Stays 0 when neither byte order mark is present, so such a file is rejected below like one
  // with a broken structure.
  u64 end = 0;
  if (header[0] == 'I' && header[1] == 'I')
    end = tiff_data_end(file->output_file, file->extension, tiff_byte_order{false}.u32_at(header + 4), false);
  else if (header[0] == 'M' && header[1] == 'M')
    end = tiff_data_end(file->output_file, file->extension, tiff_byte_order{true}.u32_at(header + 4), true);
  // Data the IFDs point to is missing if the file stops before end: with end = 5000 and 4000 bytes
  // written, the size becomes 0.
  if (end == 0 || file->file_size < end) {
    file->file_size = 0;
    return;
  }
  // "dng" and "arw" are not listed, so those files must still pass the test above but keep their
  // carved size.
  static const char* const sized_by_end[] = {"cr2", "dcr", "nef", "orf", "pef", "sr2", "wdp"};
  const char* extension = file->extension != nullptr ? file->extension : "";
  bool cut = std::strcmp(extension, "tif") == 0 && end > LARGE_TIFF;
  for (const char* e : sized_by_end) cut = cut || std::strcmp(extension, e) == 0;
  if (cut) file->file_size = end;
}
