/*
 * Recognises ZIP archives in a block, finds their end by walking the written file record by
 * record, and picks an extension from member names. header_test_zip makes a first guess from one
 * block; file_check_zip and zip_find_name later share one walker, reading a 4-byte signature and
 * handing it to zip_read_record, which consumes the rest of the record. State carried between
 * records lives in zip_walk. Records have to be read in file order, because the member number and
 * the data descriptor check depend on the entries before them.
 */
#include "engine/formats/file_zip.h"

#include <cstring>
#include <filesystem>

#include "engine/formats/format_helpers.h"
#include "engine/formats/output_file_access.h"
#include "engine/formats/signature_index.h"
#include "ondisk/byte_order.h"
#include "engine/disk/base/engine_log.h"
#include "engine/disk/base/time_convert.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/text_rules.h"

const format_descriptor format_zip = {"zip", "zip archive including OpenOffice and MSOffice 2007", 0,
                                      DEFAULT_SIZE_LIMIT, 1, 1, register_zip};

namespace {

const u8 zip_local_header[] = {0x50, 0x4B, 0x03, 0x04};
const u8 zip_spanned[] = {0x50, 0x4B, 0x30, 0x30, 0x50, 0x4B, 0x03, 0x04};
const u8 zip_descriptor[] = {0x50, 0x4B, 0x07, 0x08};

// These are the signatures as little-endian numbers: the bytes 50 4B 03 04 of zip_local_header
// read as 0x04034B50.
constexpr u32 SIG_LOCAL = 0x04034B50;
constexpr u32 SIG_CENTRAL = 0x02014B50;
constexpr u32 SIG_END = 0x06054B50;
constexpr u32 SIG_ZIP64_END = 0x06064B50;
constexpr u32 SIG_ZIP64_LOCATOR = 0x07064B50;
constexpr u32 SIG_DESCRIPTOR = 0x08074B50;
constexpr u32 SIG_SIGNATURE = 0x05054B50;
constexpr u32 ZIP64_EXTRA_ID = 1;
// Bounds the stack buffer that apply_member_rules reads the mimetype member into.
constexpr u32 MIMETYPE_MAX = 128;
constexpr u32 FIND_PIECE = 4096;

struct mimetype {
  const char* text;
  const char* extension;
};
const mimetype mimetypes[] = {
    {"application/vnd.sun.xml.calc", "sxc"},
    {"application/vnd.sun.xml.draw", "sxd"},
    {"application/vnd.sun.xml.writer", "sxw"},
    {"application/vnd.sun.xml.impress", "sxi"},
    {"application/vnd.oasis.opendocument.text", "odt"},
    {"application/vnd.oasis.opendocument.graphics", "odg"},
    {"application/vnd.oasis.opendocument.spreadsheet", "ods"},
    {"application/vnd.oasis.opendocument.presentation", "odp"},
};

// The whole text has to match, so a longer type that merely begins like a table entry gets "sxw",
// as does an unknown one.
const char* mimetype_extension(const u8* text, u64 length) {
  for (const mimetype& m : mimetypes)
    if (std::strlen(m.text) == length && std::memcmp(text, m.text, length) == 0) return m.extension;
  return "sxw";
}

// Names in an archive are not null-terminated; comparing the lengths first keeps memcmp inside the
// name.
bool name_is(const u8* name, u32 length, const char* text) {
  return std::strlen(text) == length && std::memcmp(name, text, length) == 0;
}

bool name_starts(const u8* name, u32 length, const char* text) {
  const std::size_t n = std::strlen(text);
  return length >= n && std::memcmp(name, text, n) == 0;
}

// One walk over the records of a written archive. The position counts every byte read or
// skipped; nothing is read or skipped beyond the written length.
struct zip_walk {
  std::FILE* file;
  u64 length;
  u64 position;
  s64 newest_time;
  // Null until a rule chooses one; after that apply_member_rules is no longer called, so the first
  // choice stands.
  const char* extension;
  std::string first_member_name;
  bool office_candidate;
  bool home_candidate;
  // Describes the latest local entry and tells the descriptor that follows it whether its sizes
  // are 8 or 4 bytes wide.
  bool zip64_member;
  u64 expected_compressed_size;
};

// position never exceeds length, so the subtraction cannot wrap, while position + count could for
// a huge count. A failed read leaves the position where it was.
bool read_bytes(zip_walk* w, void* buffer, u64 count) {
  if (count > w->length - w->position) return false;
  if (read_file_at(w->file, w->position, buffer, count) != count) return false;
  w->position += count;
  return true;
}

bool skip_bytes(zip_walk* w, u64 count) {
  if (count > w->length - w->position) return false;
  w->position += count;
  return true;
}

// The distance from the position to the next data descriptor signature; -1 when there is none.
s64 zip_find_descriptor(zip_walk* w) {
  // Searches ahead in pieces without moving the position; the caller adds the returned distance
  // itself.
  u8 piece[FIND_PIECE];
  for (u64 at = w->position; at < w->length;) {
    const u64 want = w->length - at < FIND_PIECE ? w->length - at : FIND_PIECE;
    const std::size_t got = read_file_at(w->file, at, piece, want);
    if (got < 4) return -1;
    const u64 hit = find_bytes(piece, got, zip_descriptor, 4);
    if (hit != NOT_FOUND) return static_cast<s64>(at + hit - w->position);
    if (got < FIND_PIECE) return -1;
    // A full piece of 4096 bytes advances by 4093, so its last three bytes are searched again
    // together with the next piece.
    at += got - 3;  // a signature split between two pieces
  }
  return -1;
}

// fixed starts after the 4-byte signature, so its offsets are 4 lower than in the local header:
// the compressed size at 18 is read at 14. The position already stands behind the name.
void apply_member_rules(zip_walk* w, const u8* fixed, const u8* name, u32 name_length, u32 member) {
  const u32 extra_length = le16(fixed + 24);
  const u32 compressed = le32(fixed + 14);
  const u32 uncompressed = le32(fixed + 18);
  if (member == 0) {
    w->office_candidate = false;
    w->home_candidate = false;
    // Equal sizes and no extra field are taken as a stored member whose text can be compared
    // directly.
    if (name_is(name, name_length, "mimetype") && extra_length == 0 && compressed == uncompressed &&
        compressed <= MIMETYPE_MAX) {
      // The data follows the name at once (no extra field); it is read, not consumed.
      u8 text[MIMETYPE_MAX];
      if (read_file_at(w->file, w->position, text, compressed) == compressed) w->extension = mimetype_extension(text, compressed);
    } else if (name_is(name, name_length, "[Content_Types].xml")) {
      w->office_candidate = true;
    } else if (name_is(name, name_length, "doc.kml")) {
      w->extension = "kmz";
    } else if (name_is(name, name_length, "Home")) {
      w->home_candidate = true;
    }
  } else if (member == 1) {
    // "Home" alone is not enough here; the second member has to be named "0" as well.
    if (w->home_candidate && name_is(name, name_length, "0")) w->extension = "sh3d";
  } else if (member == 2 && w->office_candidate) {
    // The third member's folder decides between the Office types, and an unfamiliar folder still
    // gives "docx".
    w->extension = name_starts(name, name_length, "word/") ? "docx"
                   : name_starts(name, name_length, "xl/") ? "xlsx"
                   : name_starts(name, name_length, "ppt/") ? "pptx"
                                                           : "docx";
  }
  // The names below count at whatever member number they appear, unless a rule above has already
  // chosen.
  if (w->extension != nullptr) return;
  const std::string text(reinterpret_cast<const char*>(name), name_length);
  if (text == "QuickLook/Thumbnail.jpg") w->extension = "pages";
  else if (text.size() == 20 && starts_with_nocase(name, name_length, "META-INF/MANIFEST.MF")) w->extension = "jar";
  else if (text.size() == 15 && starts_with_nocase(name, name_length, "chrome.manifest")) w->extension = "xpi";
  else if (text == "xsd/MindManagerApplication.xsd") w->extension = "mmap";
}

// Consumes a local header, its name, extra field and data. With a data descriptor the position is
// left on the descriptor's signature, so the walk reads it as the next record.
bool zip_read_local_entry(zip_walk* w, u32 member) {
  u8 fixed[26];
  if (!read_bytes(w, fixed, sizeof fixed)) return false;
  const u32 flags = le16(fixed + 2);
  const u32 compression = le16(fixed + 4);
  const s64 when = dos_time_to_unix(le16(fixed + 8), le16(fixed + 6));
  if (when > w->newest_time) w->newest_time = when;
  const u32 name_length = le16(fixed + 22);
  const u32 extra_length = le16(fixed + 24);
  if (name_length != 0) {
    std::string name(name_length, '\0');
    if (!read_bytes(w, name.data(), name_length)) return false;
    if (w->first_member_name.empty()) w->first_member_name = name.substr(0, 255);
    if (w->extension == nullptr)
      apply_member_rules(w, fixed, reinterpret_cast<const u8*>(name.data()), name_length, member);
  }
  // Zeroed so that a short or absent extra field does not leave stray bytes for the Zip64 test.
  u8 extra[32] = {};
  if (extra_length != 0) {
    const u32 want = extra_length < sizeof extra ? extra_length : sizeof extra;
    if (!read_bytes(w, extra, want) || !skip_bytes(w, extra_length - want)) return false;
  }
  // Only a Zip64 field that really holds both sizes replaces them.
  w->zip64_member = extra_length >= 20 && le16(extra) == ZIP64_EXTRA_ID && le16(extra + 2) >= 16;
  u64 data_length = le32(fixed + 14);
  // 0xFFFFFFFF means the real size is in the Zip64 field: 2 bytes of id, 2 of length, 8 of
  // uncompressed size, then the compressed size at 12.
  if (data_length == 0xFFFFFFFF && w->zip64_member) data_length = le64(extra + 12);
  if (!skip_bytes(w, data_length)) return false;
  // The descriptor states the whole data length: what the header gave plus what the search found.
  w->expected_compressed_size = data_length;
  // Flag bit 3 says the sizes follow the data. If the header gives 0 and the next descriptor
  // signature is 700 bytes on, the position moves by 700 and the descriptor must state 700.
  if ((flags & 8) != 0 && (compression == 8 || compression == 9)) {
    const s64 distance = zip_find_descriptor(w);
    if (distance < 0) return false;
    w->position += static_cast<u64>(distance);
    w->expected_compressed_size += static_cast<u64>(distance);
  }
  return true;
}

// WALK_RECORD means the walk can go on, WALK_END that the end-of-central-directory record was
// consumed, and WALK_ERROR that a record was cut short, inconsistent or unknown.
enum walk_end { WALK_RECORD, WALK_END, WALK_ERROR };

// The caller has already consumed the signature; on success the position stands just behind the
// record. member counts completed local entries from 0.
walk_end zip_read_record(zip_walk* w, u32 signature, u32* member) {
  u8 fixed[52];
  switch (signature) {
    case SIG_LOCAL:
      if (!zip_read_local_entry(w, *member)) return WALK_ERROR;
      ++*member;
      return WALK_RECORD;
    case SIG_CENTRAL:
      // With the signature this makes the 46 bytes of a central header. fixed begins at header
      // offset 6, so the name, extra and comment lengths at 28, 30 and 32 are read at 22, 24 and
      // 26.
      if (!skip_bytes(w, 2) || !read_bytes(w, fixed, 26) || !read_bytes(w, fixed + 26, 14)) return WALK_ERROR;
      return skip_bytes(w, u64{le16(fixed + 22)} + le16(fixed + 24) + le16(fixed + 26)) ? WALK_RECORD : WALK_ERROR;
    case SIG_END:
      if (!read_bytes(w, fixed, 18)) return WALK_ERROR;
      return skip_bytes(w, le16(fixed + 16)) ? WALK_END : WALK_ERROR;
    case SIG_ZIP64_END: {
      if (!read_bytes(w, fixed, 52)) return WALK_ERROR;
      const u64 record_size = le64(fixed);
      // The stored size leaves out the signature and the size field itself. Of the 52 bytes read,
      // 44 are therefore counted: a size of 60 leaves 16 to skip.
      return record_size <= 44 || skip_bytes(w, record_size - 44) ? WALK_RECORD : WALK_ERROR;
    }
    case SIG_ZIP64_LOCATOR:
      return read_bytes(w, fixed, 16) ? WALK_RECORD : WALK_ERROR;
    case SIG_DESCRIPTOR: {
      // Zip64 members carry 8-byte sizes in their descriptor.
      if (w->zip64_member) {
        if (!read_bytes(w, fixed, 20)) return WALK_ERROR;
        // The compressed size follows the 4-byte CRC. A signature met by chance inside the data is
        // normally exposed here, because the number behind it does not equal the distance walked.
        return le64(fixed + 4) == w->expected_compressed_size ? WALK_RECORD : WALK_ERROR;
      }
      if (!read_bytes(w, fixed, 12)) return WALK_ERROR;
      return le32(fixed + 4) == w->expected_compressed_size ? WALK_RECORD : WALK_ERROR;
    }
    case SIG_SIGNATURE:
      if (!read_bytes(w, fixed, 2)) return WALK_ERROR;
      return skip_bytes(w, le16(fixed)) ? WALK_RECORD : WALK_ERROR;
    default:
      return WALK_ERROR;
  }
}

zip_walk start_walk(std::FILE* file, u64 length) {
  zip_walk w{};
  w.file = file;
  w.length = length;
  return w;
}

}  // namespace

void register_zip(format_tally* tally) {
  register_signature(0, zip_local_header, sizeof zip_local_header, header_test_zip, tally);
  // The spanned form puts "PK00" before the first local header.
  register_signature(0, zip_spanned, sizeof zip_spanned, header_test_zip, tally);
}

int header_test_zip(const u8* block, u32 size, int safe_mode, const file_recovery* current, file_recovery* fresh) {
  // A local header has 30 fixed bytes before the name.
  if (size < 30) return 0;
  if (std::memcmp(block, zip_local_header, 4) != 0) {
    if (size < sizeof zip_spanned || std::memcmp(block, zip_spanned, sizeof zip_spanned) != 0) return 0;
    reset_file_recovery(fresh);
    fresh->extension = "zip";
    fresh->file_check = file_check_zip;
    return 1;
  }
  const u32 n = le16(block + 26);
  if (30 + u64{n} > size) return 0;
  const u8* name = block + 30;
  if (current->tally != nullptr) {
    // A member named like this inside a running doc file belongs to that document and must not
    // start a new file.
    if (file_format_is(current, "doc") && current->extension != nullptr &&
        (std::strcmp(current->extension, "doc") == 0 || std::strcmp(current->extension, "psmodel") == 0) &&
        name_starts(name, n, "macrolog_1.mac"))
      return 0;
    // Inside a running zip a local header is taken as its next member, unless safe_mode asks for a
    // new file.
    if (file_format_is(current, "zip") && safe_mode == 0) return 0;
  }
  reset_file_recovery(fresh);
  fresh->min_size = 21;
  fresh->file_check = file_check_zip;
  if (name_is(name, n, "mimetype")) {
    const u64 length = le32(block + 22);
    // The text starts at 38: 30 header bytes plus the 8 of "mimetype". Testing size first keeps
    // size - 38 from wrapping.
    fresh->extension = size >= 38 && length <= size - 38 ? mimetype_extension(block + 38, length) : "sxw";
  } else if (name_is(name, n, "Song.xml")) {
    fresh->extension = "xrns";
  } else if (name_is(name, n, "[Content_Types].xml")) {
    // The folder names are looked for in the whole block, as the second and third members may
    // already be in it; "word/" wins when several occur.
    fresh->extension = find_bytes(block, size, "word/", 5) != NOT_FOUND        ? "docx"
                       : find_bytes(block, size, "xl/", 3, 1999) != NOT_FOUND  ? "xlsx"
                       : find_bytes(block, size, "ppt/", 4) != NOT_FOUND       ? "pptx"
                                                                                : "docx";
    fresh->file_rename = file_rename_zip;
  } else if (name_is(name, n, "Home")) {
    fresh->extension = "sh3d";
  } else {
    fresh->extension = "zip";
    fresh->file_rename = file_rename_zip;
  }
  return 1;
}

void file_check_zip(file_recovery* file) {
  // The walk takes the written length before file_size is cleared; clearing it first would leave
  // nothing to read.
  zip_walk w = start_walk(file->output_file, file->file_size);
  file->file_size = 0;
  file->ok_offset = 0;
  file->error_offset = 0;
  u32 member = 0;
  for (;;) {
    u8 signature[4];
    walk_end end = WALK_ERROR;
    if (read_bytes(&w, signature, 4)) {
      const u64 after_signature = w.position;
      end = zip_read_record(&w, le32(signature), &member);
      // Marks the point just behind the signature of the last record that was read whole.
      if (end == WALK_RECORD) file->ok_offset = after_signature;
    }
    if (end == WALK_ERROR) {
      file->error_offset = w.position;
      return;
    }
    if (w.newest_time > file->file_time) file->file_time = w.newest_time;
    if (end == WALK_END) {
      // Bytes behind the end record and its comment are left out of the file.
      file->file_size = w.position;
      return;
    }
  }
}

zip_name_hint zip_find_name(std::FILE* file, u64 length) {
  zip_walk w = start_walk(file, length);
  u32 member = 0;
  for (;;) {
    u8 signature[4];
    if (!read_bytes(&w, signature, 4)) break;
    const walk_end end_kind = zip_read_record(&w, le32(signature), &member);
    if (end_kind != WALK_RECORD || w.extension != nullptr) break;
  }
  // Without a separator find_first_of gives npos and the whole name is kept; "word/document.xml"
  // becomes "word".
  std::string name = w.first_member_name.substr(0, w.first_member_name.find_first_of("./\\"));
  if (name.size() > 32) name.resize(32);
  // The extension points to a string literal, so it stays valid after the walk is gone.
  return {w.extension, name};
}

void file_rename_zip(file_recovery* file) {
  std::error_code error;
  // The error_code form reports failure without throwing; a file whose size cannot be read is not
  // opened.
  const u64 length = std::filesystem::file_size(file->file_name, error);
  std::FILE* kept = error ? nullptr : std::fopen(file->file_name, "rb");
  if (kept == nullptr) return;
  const zip_name_hint hint = zip_find_name(kept, length);
  std::fclose(kept);
  // Kept archives keep the name they were carved under; the hint is only reported.
  engine_log_info("file_rename_zip(%s): %s %s\n", file->file_name, hint.extension != nullptr ? hint.extension : "-",
                  hint.name.c_str());
}
