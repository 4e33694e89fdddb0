// What a kept compound document says about itself: the directory names and the Summary
// Information stream (the application that wrote it and the document's title).
#include <cstring>

#include "engine/formats/output_file_access.h"
#include "ondisk/byte_order.h"
#include "engine/disk/base/engine_log.h"
#include "engine/formats/file_doc.h"
#include "engine/formats/ole_directory.h"

namespace {

// The parser reads the section offset at bytes 44 to 47, so a shorter stream cannot be parsed.
constexpr u64 SUMMARY_MIN = 48;
constexpr u64 SUMMARY_MAX = 1048576;
constexpr u64 MINI_STREAM_MAX = 1048575;
constexpr u32 MINI_SECTOR = 64;
constexpr u32 PROPERTY_TITLE = 2;
constexpr u32 PROPERTY_APPLICATION = 18;
constexpr u32 VT_LPSTR = 30;
constexpr u32 VT_LPWSTR = 31;

// The file and header are borrowed from ole_find_name and must outlive this record. shift is the
// base-2 logarithm of the sector size; fat gives for a sector the next one of its chain.
struct ole_file {
  std::FILE* file;
  const u8* header;
  u32 shift;
  std::vector<u32> fat;
};

// size bytes of a stream along the FAT chain from start, whole sectors; empty on failure.
std::vector<u8> ole_read_stream(const ole_file& f, u32 start, u64 size) {
  const u64 sector_size = u64{1} << f.shift;
  // Rounded up: 700 bytes in 512-byte sectors need 2 sectors, and the result holds 1024 bytes.
  const u64 sectors = (size + sector_size - 1) / sector_size;
  std::vector<u8> data(sectors * sector_size);
  u32 sector = start;
  // The sector count bounds the loop, so a chain that runs in a circle still ends.
  for (u64 k = 0; k < sectors; ++k) {
    if (sector >= f.fat.size()) return {};
    if (read_file_at(f.file, ole_sector_offset(sector, f.shift), data.data() + k * sector_size, sector_size) !=
        sector_size)
      return {};
    // The value after the last sector is never checked, so an end-of-chain mark there does no
    // harm; met earlier, it fails the bounds test and the stream is given up.
    sector = f.fat[sector];
  }
  return data;
}

// The mini FAT is itself stored in ordinary sectors chained by the FAT. A chain that ends early
// gives a shorter table, while a failed read gives an empty one.
std::vector<u32> ole_load_minifat(const ole_file& f) {
  const u64 sector_size = u64{1} << f.shift;
  const u32 count = le32(f.header + 0x40);
  // A mini FAT longer than the FAT itself is damaged.
  if (count > f.fat.size()) return {};
  std::vector<u32> minifat;
  u32 sector = le32(f.header + 0x3C);
  std::vector<u8> piece(sector_size);
  for (u32 k = 0; k < count && sector < f.fat.size(); ++k) {
    if (read_file_at(f.file, ole_sector_offset(sector, f.shift), piece.data(), sector_size) != sector_size) return {};
    for (u64 j = 0; j < sector_size / 4; ++j) minifat.push_back(le32(piece.data() + 4 * j));
    sector = f.fat[sector];
  }
  return minifat;
}

// Works like ole_read_stream, but with 64-byte sectors cut from the mini stream already in memory
// and chained by the mini FAT.
std::vector<u8> ole_read_mini_stream(const std::vector<u8>& mini_stream, const std::vector<u32>& minifat, u32 start,
                                     u64 size) {
  const u64 sectors = (size + MINI_SECTOR - 1) / MINI_SECTOR;
  std::vector<u8> data(sectors * MINI_SECTOR, 0);
  u32 sector = start;
  for (u64 k = 0; k < sectors; ++k) {
    if (sector >= minifat.size()) return {};
    const u64 at = u64{sector} * MINI_SECTOR;
    // A mini sector past the end of the mini stream leaves zeros in the result and the chain goes
    // on.
    if (at + MINI_SECTOR <= mini_stream.size()) std::memcpy(data.data() + k * MINI_SECTOR, mini_stream.data() + at, MINI_SECTOR);
    sector = minifat[sector];
  }
  return data;
}

// Fetches the summary stream and hands it to ole_parse_summary. Streams below the cutoff at header
// offset 0x38 live in the mini stream, which is the root entry's own stream; larger ones are read
// directly through the FAT. On failure the extension and title stay as they were.
void ole_read_summary(const ole_file& f, u32 start, u64 size, u32 root_start, u64 root_size, const char** extension,
                      std::string* title) {
  if (size < SUMMARY_MIN || size > SUMMARY_MAX) return;
  std::vector<u8> stream;
  if (size < le32(f.header + 0x38)) {
    if (le32(f.header + 0x40) == 0 || root_size == 0 || root_size > MINI_STREAM_MAX) return;
    const std::vector<u32> minifat = ole_load_minifat(f);
    if (minifat.empty()) return;
    const std::vector<u8> mini_stream = ole_read_stream(f, root_start, root_size);
    if (mini_stream.empty()) return;
    stream = ole_read_mini_stream(mini_stream, minifat, start, size);
  } else {
    stream = ole_read_stream(f, start, size);
  }
  // The stream is padded to whole sectors, so the entry's size is passed on to keep the padding
  // out of the parse.
  if (!stream.empty()) ole_parse_summary(stream.data(), size, extension, title);
}

// The name rules of a kept document's directory entry (index: its place in the sector).
void apply_entry(const ole_file& f, const u8* entry, u32 index, u32 root_start, u64 root_size, const char** extension,
                 std::string* title) {
  if (const char* named = ole_named_extension(entry)) {
    // "Workbook" fills in an extension where none is set yet and never replaces one. The other
    // table names override an earlier choice, except that sda does not replace sdd.
    if (std::strcmp(named, "xls") == 0 && ole_name_is(entry, "Workbook")) {
      if (*extension == nullptr) *extension = named;
    } else if (!(std::strcmp(named, "sda") == 0 && *extension != nullptr && std::strcmp(*extension, "sdd") == 0)) {
      *extension = named;
    }
  } else if (index == 1 && ole_name_is(entry, "doc.det")) {
    *extension = "psmodel";
  } else if (index == 1 && ole_name_is(entry, "Version")) {
    *extension = "snt";
  } else if (ole_name_is(entry, "\x05SummaryInformation")) {
    ole_read_summary(f, le32(entry + 0x74), le32(entry + 0x78), root_start, root_size, extension, title);
  } else if (index == 1 && le16(entry + 0x40) > 5 && ole_name_starts(entry, "Dgn")) {
    *extension = "dgn";
  }
}

}  // namespace

// Walks the directory chain and applies the name rules to its entries in order, so a later entry
// can override an earlier one. Whatever was found before a failed read is still returned.
ole_name_hint ole_find_name(std::FILE* file, u64 file_length, const char* file_name) {
  // An .sdd in the file name seeds the extension; apply_entry relies on it to keep sdd over sda.
  ole_name_hint hint{std::strstr(file_name, ".sdd") != nullptr ? "sdd" : nullptr, {}};
  engine_log_debug("file_rename_doc(%s)\n", file_name);
  u8 header[OLE_HEADER_SIZE];
  if (read_file_at(file, 0, header, sizeof header) != sizeof header) return hint;
  // Documents of 4096-byte sectors are not examined.
  if (!ole_header_plausible(header) || ole_sector_shift(header) == 12) return hint;
  ole_file f{file, header, ole_sector_shift(header), OLE_load_FAT(header, file, file_length)};
  if (f.fat.empty()) return hint;
  const u64 sector_size = u64{1} << f.shift;
  u32 sector = le32(header + 0x30);
  engine_log_debug("file_rename_doc root_start_block=%u, fat_entries=%u\n", sector, static_cast<u32>(f.fat.size()));
  std::vector<u8> directory(sector_size);
  u32 root_start = 0;
  u64 root_size = 0;
  // At most as many sectors are visited as the FAT has entries, which ends a directory chain that
  // loops.
  for (u64 visits = 0; sector < f.fat.size() && sector != OLE_END_OF_CHAIN && visits < f.fat.size(); ++visits) {
    if (read_file_at(file, ole_sector_offset(sector, f.shift), directory.data(), sector_size) != sector_size) break;
    engine_log_debug("Root Directory block=%u (0x%x)\n", sector, sector);
    // The first entry of the first directory sector is the root; it locates the mini stream and
    // must be known before the summary entry is handled.
    if (visits == 0) {
      root_start = le32(directory.data() + 0x74);
      root_size = le32(directory.data() + 0x78);
    }
    for (u32 i = 0; i < sector_size / OLE_ENTRY_SIZE; ++i) {
      const u8* entry = directory.data() + i * OLE_ENTRY_SIZE;
      // Type 0 marks an unused entry.
      if (entry[0x42] == 0) continue;
      ole_log_entry(entry, "Red");
      const char* before = hint.extension;
      apply_entry(f, entry, i, root_start, root_size, &hint.extension, &hint.title);
      if (hint.extension != nullptr && hint.extension != before)
        engine_log_debug("Found %s %u\n", hint.extension, le16(entry + 0x40));
    }
    sector = f.fat[sector];
  }
  return hint;
}

// Parses one property section: its offset is at byte 44, its property count 4 bytes into it, then
// follow pairs of id and offset, 8 bytes a pair. Offsets count from the section start and lead to
// a type followed by the value. Parsing stops at the first value that leaves the stream, keeping
// what was found until then.
void ole_parse_summary(const u8* stream, u64 size, const char** extension, std::string* title) {
  engine_log_hex_dump(stream, static_cast<unsigned>(size));
  if (size < SUMMARY_MIN || stream[0] != 0xFE || stream[1] != 0xFF) return;
  // Held in 64 bits, as are count and v, so the sums in the bounds tests below cannot wrap.
  const u64 s = le32(stream + 44);
  if (s + 8 > size) return;
  const u64 count = le32(stream + s + 4);
  engine_log_debug("Property Info %u - %u at 0x%x\n", static_cast<u32>(count), le32(stream + s),
                   static_cast<u32>(s));
  if (s + 8 + 8 * count > size) return;
  for (u64 i = 0; i < count; ++i) {
    const u32 id = le32(stream + s + 8 + 8 * i);
    const u32 offset = le32(stream + s + 12 + 8 * i);
    // v points behind the 4-byte type: with the section at 48 and an offset of 24, the type is at
    // 72 and v is 76.
    const u64 v = s + offset + 4;
    if (v >= size) return;
    const u32 type = le32(stream + v - 4);
    engine_log_debug("entry 0x%x, tag 0x%x, offset 0x%x, valStart 0x%x, type 0x%x\n", static_cast<u32>(i), id, offset,
                     static_cast<u32>(v), type);
    if (v + 4 > size) return;
    // Counts bytes for VT_LPSTR but two-byte characters for VT_LPWSTR, hence the 2 * n in that
    // branch.
    const u64 n = le32(stream + v);
    const u8* text = stream + v + 4;
    if (id == PROPERTY_APPLICATION && type == VT_LPSTR) {
      if (v + 4 + n > size) return;
      engine_log_debug("Software %.*s\n", static_cast<int>(n), reinterpret_cast<const char*>(text));
      *extension = extension_from_software(text, static_cast<u32>(n), *extension);
    } else if (id == PROPERTY_APPLICATION && type == VT_LPWSTR) {
      if (v + 4 + 2 * n > size) return;
      static const char powershape[] = "Delcam PowerSHAPE";
      // The product name has 17 characters, so a shorter text is ruled out before the loop reads
      // it.
      bool delcam = n > 16;
      for (u32 k = 0; delcam && k < 17; ++k) delcam = text[2 * k] == powershape[k] && text[2 * k + 1] == 0;
      *extension = delcam ? "psmodel" : nullptr;
    } else if (id == PROPERTY_TITLE && type == VT_LPSTR && title->empty()) {
      if (v + 4 + n > size) return;
      title->assign(reinterpret_cast<const char*>(text), static_cast<std::size_t>(n));
      // The count can include the NUL and padding: "Report" stored with n = 7 is cut back to 6
      // characters.
      title->resize(std::strlen(title->c_str()));
      engine_log_debug("Title %s\n", title->c_str());
    }
  }
}

// text need not end in a NUL; the length tests come first so that no compare reads past n bytes.
// An unknown application leaves the extension as passed in.
const char* extension_from_software(const u8* text, u32 n, const char* extension) {
  auto begins = [&](const char* prefix) { return std::memcmp(text, prefix, std::strlen(prefix)) == 0; };
  if (n > 11 && begins("MicroStation")) return "dgn";
  if (n > 13 && begins("Microsoft Word")) return "doc";
  // SolidWorks parts can name Excel as their application, so sldprt from a directory name is kept.
  if (n > 14 && begins("Microsoft Excel")) return extension != nullptr && std::strcmp(extension, "sldprt") == 0 ? extension : "xls";
  if (n > 19 && begins("Microsoft PowerPoint")) return "ppt";
  if (n > 20 && begins("Microsoft Office Word")) return "doc";
  // The exact lengths count the NUL: 20 characters and 1 make 21, and the French name is one
  // longer.
  if (n == 21 && std::memcmp(text, "TurboCAD for Windows", 21) == 0) return "tcw";
  if (n == 22 && std::memcmp(text, "TurboCAD pour Windows", 22) == 0) return "tcw";
  return extension;
}
