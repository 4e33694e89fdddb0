/*
 * Recognises a PDF by "%PDF-1" at the start of a block and decides there how its end will be
 * found. If a linearization dictionary states a length, the file is carved to that size and must
 * show "%EOF" in its last 20 bytes; otherwise the end is searched for in the written file. Both
 * checks reject by setting file_size to 0 and, for a kept file, look for an XMP creation date to
 * use as file_time. The rename hook, installed for plain PDFs but not for Illustrator files, reads
 * the title for the log.
 */
#include "engine/formats/file_pdf.h"

#include <cstring>
#include <filesystem>

#include "engine/formats/format_helpers.h"
#include "engine/formats/output_file_access.h"
#include "engine/formats/signature_index.h"
#include "engine/disk/base/engine_log.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/local_time.h"

const format_descriptor format_pdf = {"pdf", "Portable Document Format, Adobe Illustrator", 0, DEFAULT_SIZE_LIMIT, 1, 1,
                                      register_pdf};

namespace {

// Stops after the major version, so 1.0 to 1.7 all match.
const u8 pdf_signature[] = {'%', 'P', 'D', 'F', '-', '1'};
const u8 pdf_end[] = {'%', 'E', 'O', 'F'};
constexpr u32 LINEARIZED_AREA = 512;
// Serves both as the tail searched for "%EOF" and as the least length a dictionary may state, so
// the tail read cannot start before offset 0.
constexpr u32 EOF_AREA = 20;
constexpr u32 READ_PIECE = 4096;
constexpr u32 TITLE_AREA = 512;
constexpr u32 MAX_LENGTH_DIGITS = 19;  // every 19-digit value fits in 64 bits

bool is_blank(u8 c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The file length a linearization dictionary in the first 512 bytes states; 0 when there is
// none or it cannot be the length of a PDF (no digits, too many, or shorter than its end marker).
u64 linearized_length(const u8* block, u32 size) {
  const u32 area = size < LINEARIZED_AREA ? size : LINEARIZED_AREA;
  const u64 key = find_bytes(block, area, "Linearized", 10, LINEARIZED_AREA - 10);
  if (key == NOT_FOUND) return 0;
  // With "/Linearized 1 /L 54321 /H" the scan starts after the key, meets "/L", skips the blank
  // and returns 54321. The bound i + 1 < area keeps the two-byte comparison inside the area.
  for (u64 i = key + 10; i + 1 < area; ++i) {
    // A '>' closes the dictionary; an "/L" after it would belong to something else.
    if (block[i] == '>') return 0;
    if (block[i] != '/' || block[i + 1] != 'L') continue;
    i += 2;
    while (i < area && is_blank(block[i])) ++i;
    u64 value = 0;
    u32 digits = 0;
    for (; i < area && block[i] >= '0' && block[i] <= '9'; ++i, ++digits) {
      // Gives up before a 20th digit is added, so value cannot wrap.
      if (digits == MAX_LENGTH_DIGITS) return 0;
      value = value * 10 + (block[i] - '0');
    }
    return value >= EOF_AREA ? value : 0;
  }
  return 0;
}

// YYYY-MM-DDTHH:MM:SS as local time; 0 when a field is not made of digits.
s64 xmp_local_time(const u8* p) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // The fields are read at fixed offsets and the separators between them are not compared. The
  // caller must supply 19 readable bytes; a time zone after them is ignored.
  if (!read_decimal(p, 4, &year) || !read_decimal(p + 5, 2, &month) || !read_decimal(p + 8, 2, &day) ||
      !read_decimal(p + 11, 2, &hour) || !read_decimal(p + 14, 2, &minute) || !read_decimal(p + 17, 2, &second))
    return 0;
  return local_time_seconds(year, month, day, hour, minute, second);
}

// The bytes of a PDF string that starts at text[0] ('(' or '<').
std::string decode_title(const u8* text, u32 length) {
  std::string raw;
  if (length > 0 && text[0] == '<') {
    // The hex form is rewritten as a bracketed string of raw bytes, so the decoding below serves
    // both forms. "<FEFF0041>" becomes '(', FE, FF, 00, 'A', ')' and yields "A".
    raw = "(";
    for (u32 k = 1; k + 1 < length && text[k] != '>'; k += 2) {
      const int high = hex_digit_value(text[k]);
      const int low = hex_digit_value(text[k + 1]);
      // A character that is no hex digit ends the string; the bytes decoded so far are kept.
      if (high < 0 || low < 0) break;
      raw += static_cast<char>(high * 16 + low);
    }
    raw += ')';
  } else if (length > 0 && text[0] == '(') {
    raw.assign(reinterpret_cast<const char*>(text), length);
  } else {
    return {};
  }
  std::string title;
  // raw holds at least its '(' here, so the compare at position 1 stays within range even when
  // nothing follows.
  const std::size_t n = raw.size();
  if (n >= 4 && static_cast<u8>(raw[1]) == 0xFE && static_cast<u8>(raw[2]) == 0xFF && raw[3] == 0) {
    for (std::size_t k = 4; k < n && raw[k] != ')'; k += 2) title += raw[k];
  } else if (raw.compare(1, 8, "\\376\\377") == 0) {
    // UTF-16 written with octal escapes: each escape is one byte, the low bytes are the text.
    std::size_t byte = 0;
    // Starts at 9, past '(' and two four-character escapes. In "\000A" the escape is byte 0 and
    // dropped, the plain 'A' is byte 1 and kept.
    for (std::size_t k = 9; k < n && raw[k] != ')'; ++byte) {
      char c = raw[k];
      if (c == '\\' && k + 3 < n) {
        // Three octal digits make one byte: "\101" gives 64 + 0 + 1 = 65, 'A'.
        c = static_cast<char>(((raw[k + 1] - '0') << 6) | ((raw[k + 2] - '0') << 3) | (raw[k + 3] - '0'));
        k += 4;
      } else {
        ++k;
      }
      if (byte % 2 == 1) title += c;
    }
  } else {
    for (std::size_t k = 1; k < n && raw[k] != ')'; ++k) title += raw[k];
  }
  return title;
}

}  // namespace

// The -1 for other characters lets callers tell a bad digit from the value 0.
int hex_digit_value(u8 c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

void register_pdf(format_tally* tally) {
  register_signature(0, pdf_signature, sizeof pdf_signature, header_test_pdf, tally);
}

int header_test_pdf(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  if (size < sizeof pdf_signature || std::memcmp(block, pdf_signature, sizeof pdf_signature) != 0) return 0;
  // Must come before the fields are set, as it clears them; hooks not assigned below therefore
  // stay null.
  reset_file_recovery(fresh);
  if (find_bytes(block, size, "<</Illustrator ", 15) != NOT_FOUND) {
    fresh->extension = "ai";
  } else {
    fresh->extension = "pdf";
    fresh->file_rename = file_rename_pdf;
  }
  const u64 length = linearized_length(block, size);
  if (length != 0) {
    fresh->calculated_size = length;
    fresh->data_check = data_check_until_size;
    fresh->file_check = file_check_pdf_linearized;
  } else {
    fresh->file_check = file_check_pdf;
  }
  return 1;
}

void file_check_pdf_linearized(file_recovery* file) {
  // A file shorter than its stated length is incomplete and rejected; a longer one is cut to that
  // length.
  if (file->file_size < file->calculated_size || file->calculated_size < EOF_AREA) {
    file->file_size = 0;
    return;
  }
  file->file_size = file->calculated_size;
  u8 tail[EOF_AREA];
  if (read_file_at(file->output_file, file->file_size - EOF_AREA, tail, EOF_AREA) != EOF_AREA) {
    file->file_size = 0;
    return;
  }
  // p runs from 16, the last place where four bytes fit, down to 0. With "%%EOF\r\n" at the end
  // the match comes at 14.
  for (u32 p = EOF_AREA - 4 + 1; p-- > 0;) {
    if (std::memcmp(tail + p, pdf_end, 4) == 0) {
      pdf_read_creation_date(file);
      return;
    }
  }
  file->file_size = 0;
}

void file_check_pdf(file_recovery* file) {
  if (file->file_size != 0) file_trim_after_footer(file, pdf_end, sizeof pdf_end, 0);
  // Trimming can leave 0, so the size is tested again: a rejected file must not gain a line end.
  if (file->file_size != 0) file_allow_line_end(file, 1 | 2 | 4);
  pdf_read_creation_date(file);
}

void pdf_read_creation_date(file_recovery* file) {
  static const char key[] = "xap:CreateDate";
  constexpr u32 key_length = sizeof key - 1;
  if (file->file_size == 0) return;
  u8 piece[READ_PIECE];
  // Kept across pieces, so a key split between two 4096-byte reads is still found.
  u32 matched = 0;
  for (u64 at = 0; at < file->file_size;) {
    const std::size_t got = read_file_at(file->output_file, at, piece, sizeof piece);
    if (got == 0) return;
    for (std::size_t k = 0; k < got; ++k) {
      matched = piece[k] == static_cast<u8>(key[matched]) ? matched + 1 : 0;
      if (matched < key_length) continue;
      // Room for the longer lead-in, '=' and a quote, plus the 19 date characters. The element
      // form has '>' in their place.
      u8 date[22];
      if (read_file_at(file->output_file, at + k + 1, date, sizeof date) != sizeof date) return;
      const u8* start = nullptr;
      if (date[0] == '=' && (date[1] == '\'' || date[1] == '"'))
        start = date + 2;
      else if (date[0] == '>')
        start = date + 1;
      // The first key found settles the matter: if no date can be read after it, file_time stays
      // as it was.
      if (start == nullptr) return;
      const s64 when = xmp_local_time(start);
      if (when != 0) file->file_time = when;
      return;
    }
    at += got;
  }
}

std::string pdf_find_title(std::FILE* file, u64 length) {
  static const u8 title_key[] = {'/', 'T', 'i', 't', 'l', 'e'};
  const u64 at = search_backward(file, length, title_key, sizeof title_key);
  u8 area[TITLE_AREA];
  // search_backward answers 0 both for a key at the start and for no key.
  if (at == 0 && (read_file_at(file, 0, area, sizeof title_key) != sizeof title_key ||
                  std::memcmp(area, title_key, sizeof title_key) != 0))
    return {};
  // Reads at most 512 bytes after the key, so a longer title is cut. If they are all blank,
  // decode_title gets length 0 and answers an empty string.
  const std::size_t got = read_file_at(file, at + sizeof title_key, area, sizeof area);
  u32 k = 0;
  while (k < got && is_blank(area[k])) ++k;
  return decode_title(area + k, static_cast<u32>(got - k));
}

void file_rename_pdf(file_recovery* file) {
  std::error_code error;
  // The error_code form reports a missing file without throwing; the hook then returns quietly.
  const u64 length = std::filesystem::file_size(file->file_name, error);
  std::FILE* kept = error ? nullptr : std::fopen(file->file_name, "rb");
  if (kept == nullptr) return;
  const std::string title = pdf_find_title(kept, length);
  std::fclose(kept);
  // Kept documents keep the name they were carved under; the title is only reported.
  engine_log_info("file_rename_pdf(%s): title %s\n", file->file_name, title.c_str());
}
