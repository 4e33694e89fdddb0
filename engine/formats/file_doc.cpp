/*
 * Recognises OLE compound files by their 512-byte header, picks an extension and works out the
 * file's end from its sector table. header_test_doc takes the extension from the directory, or
 * else from texts in the block, and hooks file_check_doc and file_rename_doc for the finished
 * file. file_check_doc loads the FAT through OLE_load_FAT, derives the size from the last used
 * entry and then walks the directory chain to confirm it. ole_header_plausible runs at both
 * stages, so the header's sector counts are bounded before the FAT is read.
 */
#include "engine/formats/file_doc.h"

#include <cstring>
#include <filesystem>

#include "engine/formats/format_helpers.h"
#include "engine/formats/output_file_access.h"
#include "engine/formats/signature_index.h"
#include "ondisk/byte_order.h"
#include "engine/disk/base/engine_log.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/ole_directory.h"

const format_descriptor format_doc = {"doc",
                                      "Microsoft Office Document (doc/xls/ppt/vsd/...), 3ds Max, MetaStock, Wilcom ES",
                                      0, DEFAULT_SIZE_LIMIT, 1, 1, register_doc};

namespace {

const u8 ole_signature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// These entries fill the header from 0x4C to its end: 76 + 109 * 4 = 512.
constexpr u32 HEADER_DIFAT_ENTRIES = 109;
constexpr u32 MAX_DIFAT_SECTORS = 50;

// Single-byte texts of the header block that name the program when the directory names none.
struct block_text {
  const char* text;
  const char* extension;
};
// The order matters, as the first text found wins: the StarDraw, StarCalc and StarImpress texts
// are tried before the more general SfxDocument.
const block_text block_texts[] = {
    {"WordDocument", "doc"}, {"StarDraw", "sda"},     {"StarCalc", "sdc"},         {"StarImpress", "sdd"},
    {"Worksheet", "xls"},    {"Book", "xls"},         {"Workbook", "xls"},         {"Calc", "xls"},
    {"Power", "ppt"},        {"AccessObjSiteData", "mdb"}, {"Visio", "vsd"},      {"SfxDocument", "sdw"},
    {"CPicPage", "fla"},     {"Microsoft Publisher", "pub"}, {"Microsoft Works Database", "wdb"},
    {"MSWorksDBDoc", "wdb"}, {"MetaStock", "mws"},
};

bool block_holds(const u8* block, u32 size, const char* text) {
  return find_bytes(block, size, text, static_cast<u32>(std::strlen(text))) != NOT_FOUND;
}

}  // namespace

void register_doc(format_tally* tally) {
  register_signature(0, ole_signature, sizeof ole_signature, header_test_doc, tally);
}

// Reads up to offset 0x4B, so the caller must supply a whole header. Sectors are 512 bytes (shift
// 9) or 4096 bytes (shift 12).
bool ole_header_plausible(const u8* header) {
  const u32 shift = ole_sector_shift(header);
  if (shift != 9 && shift != 12) return false;
  const u64 fat_sectors = le32(header + 0x2C);
  const u64 difat_sectors = le32(header + 0x48);
  // Each DIFAT sector lists one FAT sector per 4-byte entry, except that its last entry links to
  // the next DIFAT sector. With 512-byte sectors and 2 DIFAT sectors, at most 109 + 2 * 127 = 363
  // FAT sectors can be listed.
  return fat_sectors != 0 && difat_sectors <= MAX_DIFAT_SECTORS &&
         fat_sectors <= HEADER_DIFAT_ENTRIES + difat_sectors * ((u64{1} << shift) - 1);
}

int header_test_doc(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  if (size < OLE_HEADER_SIZE || std::memcmp(block, ole_signature, sizeof ole_signature) != 0) return 0;
  if (le16(block + 0x22) != 0 || le32(block + 0x24) != 0 || le16(block + 0x20) != 6) return 0;
  const u32 shift = le16(block + 0x1E);
  const u32 directory_sectors = le32(block + 0x28);
  // Files with 512-byte sectors store 0 as their count of directory sectors, while those with
  // 4096-byte sectors store the real count.
  if (!((shift == 9 && directory_sectors == 0) || (shift == 12 && directory_sectors != 0))) return 0;
  if (!ole_header_plausible(block)) return 0;
  reset_file_recovery(fresh);
  fresh->file_check = file_check_doc;
  fresh->file_rename = file_rename_doc;
  const char* extension = ole_get_file_extension(block, size);
  if (extension != nullptr) {
    // Two directory answers are too coarse and are refined by a text elsewhere in the block.
    if (std::strcmp(extension, "sda") == 0 && block_holds(block, size, "StarImpress")) extension = "sdd";
    else if (std::strcmp(extension, "wps") == 0 && block_holds(block, size, "Microsoft Publisher")) extension = "pub";
  } else {
    extension = "doc";
    for (const block_text& t : block_texts) {
      if (block_holds(block, size, t.text)) {
        extension = t.extension;
        break;
      }
    }
  }
  fresh->extension = extension;
  return 1;
}

const char* ole_get_file_extension(const u8* block, u32 size) {
  if (size < OLE_HEADER_SIZE) return nullptr;
  const u32 shift = ole_sector_shift(block);
  if (shift != 9 && shift != 12) return nullptr;
  const u64 fat_offset = ole_sector_offset(le32(block + 0x4C), shift);
  // A FAT entry takes 4 bytes, so one 512-byte FAT sector gives 128 entries. The count is then cut
  // to what the block holds after fat_offset, which keeps the chain lookup below inside the block.
  u64 entries = (u64{le32(block + 0x2C)} << shift) / 4;
  if (fat_offset >= size) entries = 0;
  else if (entries > (size - fat_offset) / 4) entries = (size - fat_offset) / 4;
  u32 sector = le32(block + 0x30);
  engine_log_debug("ole_get_file_extension root_start_block=%u, fat_entries=%u\n", sector, static_cast<u32>(entries));
  // No chain without a loop is longer than the number of entries, so counting visits ends a chain
  // that runs in a circle.
  for (u64 visits = 0; sector < entries && sector != OLE_END_OF_CHAIN && visits < entries; ++visits) {
    engine_log_debug("Root Directory block=%u (0x%x)\n", sector, sector);
    const u64 offset = ole_sector_offset(sector, shift);
    // The 512 bytes required here are the four 128-byte entries that the inner loop may read.
    if (offset + OLE_HEADER_SIZE > size) return nullptr;
    const u8* entry = block + offset;
    bool workbook = false;
    bool first_is_1 = false;
    bool catalog = false;
    for (u32 i = 0; i < 4 && entry[0x42] != 0; ++i, entry += OLE_ENTRY_SIZE) {
      ole_log_entry(entry, "Red  ");
      if (const char* extension = ole_named_extension(entry)) {
        // "Workbook" is not returned at once: a later entry among these four may name a more
        // specific program. Any other match decides immediately.
        if (std::strcmp(extension, "xls") != 0 || !ole_name_is(entry, "Workbook")) return extension;
        workbook = true;
      }
      if (i == 1 && ole_name_starts(entry, "Dgn")) return "dgn";
      if (i == 1 && ole_name_is(entry, "1")) first_is_1 = true;
      // The pair counts only in this order: "1" as the second entry, then "2" or "Catalog" as the
      // third.
      if (i == 2 && first_is_1 && (ole_name_is(entry, "2") || ole_name_is(entry, "Catalog"))) catalog = true;
    }
    if (workbook) return "xls";
    if (catalog) return "db";
    sector = le32(block + fat_offset + 4 * u64{sector});
  }
  engine_log_debug("Root Directory end\n");
  return nullptr;
}

// Collects the FAT's sector numbers first, from the header and then from the DIFAT chain, and
// afterwards reads those sectors in that order. Entry n of the result is therefore the successor
// of sector n.
std::vector<u32> OLE_load_FAT(const u8* header, std::FILE* file, u64 file_length) {
  const u32 shift = ole_sector_shift(header);
  if (shift != 9 && shift != 12) return {};
  const u64 sector_size = u64{1} << shift;
  const u64 fat_sectors = le32(header + 0x2C);
  // Every FAT sector lies inside the file: a larger FAT belongs to another document.
  if (fat_sectors * sector_size > file_length) return {};
  std::vector<u32> difat;
  for (u32 i = 0; i < HEADER_DIFAT_ENTRIES; ++i) difat.push_back(le32(header + 0x4C + 4 * i));
  std::vector<u8> sector(sector_size);
  u32 next = le32(header + 0x44);
  const u32 difat_sectors = le32(header + 0x48);
  for (u32 i = 0; i < difat_sectors && next != OLE_FREE && next != OLE_END_OF_CHAIN; ++i) {
    if (read_file_at(file, ole_sector_offset(next, shift), sector.data(), sector_size) != sector_size) return {};
    // Stops one entry short, because the last one is the link to the next DIFAT sector and not a
    // FAT sector number.
    for (u64 k = 0; k + 1 < sector_size / 4; ++k) difat.push_back(le32(sector.data() + 4 * k));
    next = le32(sector.data() + sector_size - 4);
  }
  // A DIFAT chain that ends before it lists every FAT sector cannot give the whole FAT.
  if (difat.size() < fat_sectors) return {};
  std::vector<u32> fat(fat_sectors * sector_size / 4);
  for (u64 k = 0; k < fat_sectors; ++k) {
    if (read_file_at(file, ole_sector_offset(difat[k], shift), sector.data(), sector_size) != sector_size) return {};
    for (u64 j = 0; j < sector_size / 4; ++j) fat[k * (sector_size / 4) + j] = le32(sector.data() + 4 * j);
  }
  return fat;
}

void file_check_doc(file_recovery* file) {
  const u64 carved = file->file_size;
  // The size stays 0 on every early return below; it is set again only after all checks have
  // passed.
  file->file_size = 0;
  u8 header[OLE_HEADER_SIZE];
  if (read_file_at(file->output_file, 0, header, sizeof header) != sizeof header) return;
  engine_log_info("file_check_doc %s\n", file->file_name);
  engine_log_trace("num_FAT_blocks       %u\n", le32(header + 0x2C));
  engine_log_trace("num_extra_FAT_blocks %u\n", le32(header + 0x48));
  if (!ole_header_plausible(header)) return;
  const std::vector<u32> fat = OLE_load_FAT(header, file->output_file, carved);
  if (fat.empty()) {
    engine_log_info("OLE_load_FAT failed\n");
    return;
  }
  const u32 shift = ole_sector_shift(header);
  const u64 sector_size = u64{1} << shift;
  const u64 entries = fat.size();
  // Free entries at the end of the FAT stand for sectors the document doesn't use. At least one
  // entry is kept, so the count can't run below the table.
  u64 free_tail = 0;
  while (free_tail + 1 < entries && fat[entries - 1 - free_tail] == OLE_FREE) ++free_tail;
  // The extra sector is the header, which has no FAT entry. With 128 entries of which 28 at the
  // end are free, the size is (100 + 1) * 512 = 51712.
  const u64 size = (entries - free_tail + 1) * sector_size;
  if (size > carved) {
    engine_log_info("doc_file_size %llu > doc_file_size_org %llu\n", static_cast<unsigned long long>(size),
                    static_cast<unsigned long long>(carved));
    return;
  }
  engine_log_info("==> size : %llu\n", static_cast<unsigned long long>(size));
  const u32 cutoff = le32(header + 0x38);
  u32 sector = le32(header + 0x30);
  engine_log_info("root_start_block=%u, fat_entries=%u\n", sector, static_cast<u32>(entries));
  std::vector<u8> directory(sector_size);
  for (u64 visits = 0; sector != OLE_END_OF_CHAIN && visits < entries; ++visits) {
    engine_log_info("read block %u\n", sector);
    // Also catches the free marker 0xFFFFFFFF and keeps fat[sector] below within the table.
    if (sector >= entries) return;
    if (read_file_at(file->output_file, ole_sector_offset(sector, shift), directory.data(), sector_size) !=
        sector_size) {
      engine_log_info("fread failed\n");
      return;
    }
    for (u32 sid = 0; sid < sector_size / OLE_ENTRY_SIZE; ++sid) {
      const u8* entry = directory.data() + sid * OLE_ENTRY_SIZE;
      if (entry[0x42] == 0) break;
      const u32 start = le32(entry + 0x74);
      const u32 stream_size = le32(entry + 0x78);
      if (start == 0 || stream_size == 0) continue;
      // Streams shorter than the cutoff live in the mini stream, so their start is not a FAT index
      // and is not compared with the table. No stream may be longer than the whole document.
      if ((stream_size >= cutoff && start >= entries) || stream_size > size) {
        engine_log_info("error at sid %u\n", sid);
        return;
      }
    }
    sector = fat[sector];
  }
  file->file_size = size;
}

// Uses the error_code form of file_size, so a file that has gone missing ends the function quietly
// instead of throwing.
void file_rename_doc(file_recovery* file) {
  std::error_code error;
  const u64 length = std::filesystem::file_size(file->file_name, error);
  std::FILE* kept = error ? nullptr : std::fopen(file->file_name, "rb");
  if (kept == nullptr) return;
  const ole_name_hint hint = ole_find_name(kept, length, file->file_name);
  std::fclose(kept);
  // Kept documents keep the name they were carved under; what the directory names is reported.
  engine_log_info("file_rename_doc(%s): %s %s\n", file->file_name, hint.extension != nullptr ? hint.extension : "-",
                  hint.title.c_str());
}
