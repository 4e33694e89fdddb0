// "txt": text without a known header, named from a few prefixes, keywords and its character
// statistics; inside another file it starts only where that file may end in text.
#include <array>
#include <cstring>
#include <string_view>

#include "engine/formats/format_helpers.h"
#include "engine/formats/signature_index.h"
#include "engine/formats/file_text.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/text_rules.h"

const format_descriptor format_txt = {"txt", "Other text files: txt,html,asp,bat,C,jsp,perl,php,py/emlx... scripts", 0,
                                      DEFAULT_SIZE_LIMIT, 1, 1, register_txt};

namespace {

constexpr u32 LOOK = 2048;
constexpr u32 SHORTEST_TEXT = 10;
// A text starts a file only with a line end among its first bytes.
constexpr u32 FIRST_LINE = 512;

constexpr std::array<u8, 256> make_byte_values() {
  std::array<u8, 256> v{};
  for (unsigned c = 0; c < 256; ++c) v[c] = static_cast<u8>(c);
  return v;
}
constexpr std::array<u8, 256> byte_values = make_byte_values();

// The bytes a conversion may take in, one look per byte for the refusals before any conversion.
const std::array<bool, 256> convertible = [] {
  std::array<bool, 256> t{};
  for (unsigned c = 0; c < 256; ++c) t[c] = may_convert_at_least(&byte_values[c], 1, 1);
  return t;
}();

// A text is at least its first ten bytes converted, so a byte among them that no conversion takes
// in refuses the block. All ten are looked at: on no text they fail at random places.
bool starts_convertible(const u8* block, u32 size) {
  if (size < SHORTEST_TEXT) return false;
  bool all = true;
  for (u32 k = 0; k < SHORTEST_TEXT; ++k) all &= convertible[block[k]];
  return all;
}

// Only these prefixes may go on with bytes that are no text ("@echo off" is shorter than ten bytes,
// "#!" takes any line); every other acceptance starts with ten convertible bytes.
bool may_start_unconverted_prefix(const u8* block, u32 size) { return size > 0 && (block[0] == '@' || block[0] == '#'); }

// The conversion stops at the first byte it cannot take in, so a block with no line end before that
// byte (or among its first bytes) is refused without converting.
bool line_end_before_unconvertible(const u8* block, u32 n) {
  const u32 first = n < FIRST_LINE ? n : FIRST_LINE;
  for (u32 k = 0; k < first; ++k) {
    if (block[k] == '\n') return true;
    if (!convertible[block[k]]) return false;
  }
  return false;
}

bool contains(const u8* data, u64 length, const char* text) {
  return find_bytes(data, length, text, static_cast<u32>(std::strlen(text))) != NOT_FOUND;
}

void accept(file_recovery* fresh, const char* extension) {
  reset_file_recovery(fresh);
  fresh->extension = extension;
  fresh->data_check = std::strcmp(extension, "html") == 0 ? data_check_html : data_check_txt;
  fresh->file_check = file_check_exact_size;
}

// A saved mail message that starts with its own length on a line.
bool accept_emlx(const u8* block, u32 size, const file_recovery* current, file_recovery* fresh) {
  u64 value = 0;
  u32 digits = 0;
  while (digits < 10 && digits < size && block[digits] >= '0' && block[digits] <= '9')
    value = value * 10 + (block[digits++] - '0');
  if (digits == 0 || digits + 15 > size || block[digits] != '\n') return false;
  const u8* next = block + digits + 1;
  if (std::memcmp(next, "Return-Path: ", 13) != 0 && std::memcmp(next, "Received: from", 14) != 0) return false;
  if (file_format_is(current, "tx?") && current->extension != nullptr && std::strcmp(current->extension, "mbox") == 0)
    return false;
  reset_file_recovery(fresh);
  fresh->extension = "emlx";
  fresh->calculated_size = digits + value + 1;
  fresh->file_check = file_check_emlx;
  return true;
}

const char* prefix_extension(const u8* block, u32 size) {
  struct prefix {
    std::string_view text;
    const char* extension;
  };
  static constexpr prefix prefixes[] = {{"@echo off", "bat"},
                                        {"<%@ language=\"vbscript", "asp"},
                                        {"version 4.00\r\nbegin", "vb"},
                                        {"begin:vcard", "vcf"}};
  for (const prefix& p : prefixes)
    if (starts_with_nocase(block, size, p.text)) return p.extension;
  if (size < 2 || block[0] != '#' || block[1] != '!') return nullptr;
  const u32 room = size - 2 < 510 ? size - 2 : 510;
  const void* newline = std::memchr(block + 2, '\n', room);
  const u32 line = newline == nullptr ? room : static_cast<u32>(static_cast<const u8*>(newline) - (block + 2));
  if (contains(block + 2, line, "perl")) return "pl";
  if (contains(block + 2, line, "python")) return "py";
  if (contains(block + 2, line, "ruby")) return "rb";
  return nullptr;
}

// Refusals inside a file in progress that need no look at the text.
bool refused_by_kind(const file_recovery* current) {
  if (current->tally == nullptr) return false;
  if (file_format_is(current, "doc")) return std::strstr(current->file_name, ".doc") == nullptr;
  if (file_format_is(current, "tx?") || file_format_is(current, "txt"))
    return std::strstr(current->file_name, ".html") == nullptr;
  if (file_format_is(current, "jpg")) return current->file_size < current->min_size;
  if (file_format_is(current, "zip")) return std::strstr(current->file_name, ".sh3d") != nullptr;
  return true;
}

// Refusals inside a JPEG or ZIP in progress: the block looks like their metadata or members.
bool refused_by_content(const u8* block, u32 n, const file_recovery* current) {
  if (file_format_is(current, "jpg")) {
    static const char* const metadata[] = {"8BIM",  "adobe",  "exif:", "<rdf:", "<?xpacket", "<dict>",
                                           "xmp:CreatorTool>", "[camera info]"};
    for (const char* m : metadata)
      if (contains(block, n, m)) return true;
  }
  if (file_format_is(current, "zip")) {
    static const u8 local_header[] = {0x50, 0x4B, 0x03, 0x04};
    if (find_bytes(block, n, local_header, 4) != NOT_FOUND) return true;
  }
  return false;
}

struct text_stats {
  u32 indented_lines;
  bool is_csv;
  double coincidence;
};

text_stats statistics(const u8* text, u32 m) {
  text_stats s{0, false, 0.0};
  u64 freq[256] = {};
  u32 lines = 0;
  u32 reference = 0;
  u32 count = 0;
  bool same = true;
  for (u32 k = 0; k < m; ++k) {
    const u8 c = text[k];
    ++freq[c];
    if (c == ';') ++count;
    if (c != '\n') continue;
    if (m - k > 6 && std::memcmp(text + k + 1, "      ", 6) == 0) ++s.indented_lines;
    if (lines == 0)
      reference = count;
    else if (count != reference)
      same = false;
    ++lines;
    count = 0;
  }
  s.is_csv = same && reference != 0 && lines >= 10;
  if (m > 1) {
    double sum = 0;
    for (u64 f : freq) sum += static_cast<double>(f) * static_cast<double>(f > 0 ? f - 1 : 0);
    s.coincidence = sum / m / (m - 1);
  }
  return s;
}

const char* content_extension(const u8* block, const u8* text, u32 m, u32 l, const text_stats& s) {
  if (contains(text, m, "[autorun]")) return "inf";
  if (block[0] == '[' && l > 50 && is_ini_section(text)) return "ini";
  if (contains(text, m, "<?php")) return "php";
  if (s.is_csv) return "csv";
  if (contains(text, m, "\\begin{")) return "tex";
  if (contains(text, m, "#include")) return "c";
  if (l > 20 && (contains(text, m, "<%@") || contains(text, m, "<%="))) return "jsp";
  if (l > 20 && contains(text, m, "<% ")) return "asp";
  if (contains(text, m, "<html")) return "html";
  if (contains(text, m, "private static") || contains(text, m, "public interface") ||
      (l >= 100 && contains(text, m, "class")))
    return "java";
  if (s.indented_lines > 10 && s.coincidence < 0.9 && contains(text, m, "integer")) return "f";
  if (contains(text, m, "\\score {")) return "ly";
  if (contains(text, m, "/*") && l > 50) return "h";
  if (l < 100 || s.coincidence < 0.03 || s.coincidence > 0.9) return nullptr;
  if (m >= 2 && text[0] == '{' && text[1] == '"') return "json";
  if (contains(text, m, "<br>") || contains(text, m, "<p>")) return "html";
  return "txt";
}

// A text may go on a document in progress only where it reads like the document's own text.
bool refused_inside(const file_recovery* current, const u8* text, u32 m, const text_stats& s) {
  if (file_format_is(current, "doc")) {
    if (s.coincidence > 0.2) return true;
    for (u32 k = 0; k < m; ++k)
      if (text[k] == '\r' && (k + 1 >= m || text[k + 1] != '\n')) return true;
    const u32 first = m < 512 ? m : 512;
    u32 line_feeds = 0;
    for (u32 k = 0; k < first; ++k) line_feeds += text[k] == '\n';
    return line_feeds < 2;
  }
  if (file_format_is(current, "tx?") || file_format_is(current, "txt"))
    return !contains(text, m < 511 ? m : 511, "<html");
  return false;
}

}  // namespace

void register_txt(format_tally* tally) {
  for (unsigned c = 0; c < 256; ++c)
    if (is_text_char(c)) register_signature(0, &byte_values[c], 1, header_test_txt, tally);
  for (u8 lead : kConvertedLeadBytes) register_signature(0, &byte_values[lead], 1, header_test_txt, tally);
}

int header_test_txt(const u8* block, u32 size, int safe_mode, const file_recovery* current, file_recovery* fresh) {
  // The cheap refusals come first: most blocks are not text for long, or have no line end near
  // their start, and are refused before any prefix is compared or the look is converted.
  const bool convertible_start = starts_convertible(block, size);
  if (!convertible_start && !may_start_unconverted_prefix(block, size)) return 0;
  if (accept_emlx(block, size, current, fresh)) return 1;
  if (const char* extension = prefix_extension(block, size)) {
    accept(fresh, extension);
    return 1;
  }
  if (!convertible_start) return 0;
  if (safe_mode != 0 || refused_by_kind(current)) return 0;
  const u32 n = size < LOOK ? size : LOOK;
  if (!line_end_before_unconvertible(block, n)) return 0;
  u8* const text = text_scratch(n + 16);
  lower_latin_progress converted{0, 0};
  utf8_to_lower_latin_until(text, block, n, FIRST_LINE, &converted);
  if (converted.consumed < SHORTEST_TEXT) return 0;
  if (std::memchr(block, '\n', converted.consumed < FIRST_LINE ? converted.consumed : FIRST_LINE) == nullptr) return 0;
  if (refused_by_content(block, n, current)) return 0;
  if (starts_with_nocase(block, size, "rem ")) {
    accept(fresh, "bat");
    return 1;
  }
  utf8_to_lower_latin_until(text, block, n, n, &converted);
  const u32 l = converted.consumed;
  const u32 m = converted.written;
  const text_stats s = statistics(text, m);
  const char* extension = content_extension(block, text, m, l, s);
  if (extension == nullptr || refused_inside(current, text, m, s)) return 0;
  accept(fresh, extension);
  return 1;
}

void file_check_emlx(file_recovery* file) {
  static const u8 footer[] = "</plist>\n";
  if (file->file_size < file->calculated_size) file->file_size = 0;
  if (file->file_size > file->calculated_size + 2048) file->file_size = file->calculated_size + 2048;
  file_trim_after_footer(file, footer, 9, 0);
}

bool is_ini_section(const u8* text) {
  if (text[0] != '[') return false;
  u32 k = 1;
  while ((text[k] >= 'a' && text[k] <= 'z') || (text[k] >= 'A' && text[k] <= 'Z') || (text[k] >= '0' && text[k] <= '9') ||
         text[k] == ' ')
    ++k;
  return text[k] == ']' && k >= 4;
}
