/*
 * Searches, size decisions and renames that format modules share. The size hooks speak through
 * file_size, where 0 rejects the file. The footer trim builds on search_backward, which reads the
 * written file in pieces from its end and finds candidates with find_last_byte. Renaming first
 * composes a name in content_name, then moves the file, and file_name changes only after the move
 * succeeded, so that it keeps naming the file on disk.
 */
#include "engine/formats/format_helpers.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "engine/formats/output_file_access.h"

namespace {

// Far below BACKWARD_PIECE, so the bytes carried across a border come from a single piece.
constexpr u32 SEARCH_LENGTH_LIMIT = 4096;
constexpr u32 BACKWARD_PIECE = 65536;
constexpr std::size_t LINE_END_READ = 4096;

std::size_t last_component(const std::string& name) {
  const std::size_t separator = name.find_last_of("/\\");
  return separator == std::string::npos ? 0 : separator + 1;
}

// From "f1.doc", the text "A b" and the extension "txt" this makes "f1_A_b.txt". text_start and
// text_end are byte offsets into text.
std::string content_name(const std::string& old_name, const u8* text, u64 text_end, u64 text_start,
                         const char* new_extension, int keep_old_extension) {
  const std::size_t base_start = last_component(old_name);
  const std::size_t last_dot = old_name.find_last_of('.');
  const bool has_extension = last_dot != std::string::npos && last_dot >= base_start;
  // The base ends at the first dot but a kept extension starts at the last one: "a.b.doc" becomes
  // "a" plus ".doc".
  const std::size_t first_dot = old_name.find('.', base_start);
  std::string name = old_name.substr(0, first_dot);
  if (text != nullptr && text_start < text_end) {
    const std::size_t marker = name.size();
    name += '_';
    unsigned copied = 0;
    unsigned replaced = 0;
    // Steps over UTF-16LE units and looks at their low bytes only; a zero low byte ends the text.
    // The 64 spare characters leave room for the extension.
    for (u64 k = text_start; k < text_end && text[k] != 0 && name.size() + 64 < FILE_NAME_SIZE; k += 2) {
      const unsigned char c = text[k];
      if (c == '*' || c == '/' || c == ':' || c == '\\') {
        name += '_';
        ++replaced;
      } else if (std::isprint(c) && !std::isspace(c)) {
        name += static_cast<char>(c);
        ++copied;
      } else if (name.back() != '_') {
        name += '_';
        ++replaced;
      }
    }
    // Text that gave no more real characters than replacements is dropped with its leading
    // underscore; empty text (0 and 0) goes the same way.
    if (copied <= replaced) {
      name.erase(marker);
    } else {
      while (name.back() == '_') name.pop_back();
    }
  }
  if (new_extension != nullptr) {
    name += '.';
    name += new_extension;
  } else if (keep_old_extension > 0 && has_extension) {
    name += old_name.substr(last_dot);
  }
  return name;
}

// The last byte equal to value among the count bytes at data; null when none. Eight bytes are
// tested at a time: a word holds value when the word xor value has a zero byte.
const u8* find_last_byte(const u8* data, std::size_t count, u8 value) {
  constexpr u64 ONES = 0x0101010101010101ULL;
  constexpr u64 HIGHS = 0x8080808080808080ULL;
  const u64 pattern = ONES * value;
  // Strips the odd tail first, so that the word loop works on a multiple of eight.
  while (count % 8 != 0) {
    --count;
    if (data[count] == value) return data + count;
  }
  while (count >= 8) {
    u64 word;
    std::memcpy(&word, data + count - 8, 8);
    word ^= pattern;
    // A borrow can also mark a byte of 1 that lies above a zero byte, so the test only tells that
    // the word has a match. The byte loop below then finds the last one.
    if (((word - ONES) & ~word & HIGHS) != 0) break;
    count -= 8;
  }
  while (count > 0) {
    --count;
    if (data[count] == value) return data + count;
  }
  return nullptr;
}

// Never renames over another file (POSIX rename would replace it silently).
bool rename_to_new_name(const std::string& from, const std::string& to) {
  if (to.size() >= FILE_NAME_SIZE) return false;
  // An unchanged name skips the test, which would otherwise find the file itself.
  if (to != from) {
    if (std::FILE* existing = std::fopen(to.c_str(), "rb")) {
      std::fclose(existing);
      return false;
    }
  }
  return std::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace

u64 find_bytes(const u8* data, u64 length, const void* needle, u32 needle_length, u64 last_start) {
  if (needle_length == 0 || length < needle_length) return NOT_FOUND;
  // The default NOT_FOUND is cut down here too. With length 10 and a needle of 3, the last start
  // is 7 and memchr scans 8 bytes at first.
  if (last_start > length - needle_length) last_start = length - needle_length;
  const u8* const first = static_cast<const u8*>(needle);
  for (u64 p = 0; p <= last_start;) {
    const void* hit = std::memchr(data + p, first[0], last_start - p + 1);
    if (hit == nullptr) return NOT_FOUND;
    p = static_cast<u64>(static_cast<const u8*>(hit) - data);
    if (std::memcmp(data + p, first, needle_length) == 0) return p;
    ++p;
  }
  return NOT_FOUND;
}

u64 find_two_bytes(const u8* data, u64 length, const u8* pattern) {
  const u64 found = find_bytes(data, length, pattern, 2);
  return found == NOT_FOUND ? NOT_FOUND : found + 2;
}

int data_check_until_size(const u8*, u32, file_recovery* file) {
  if (file->file_size >= file->calculated_size) {
    file->file_size = file->calculated_size;
    return DATA_CHECK_END;
  }
  return DATA_CHECK_GROW;
}

void file_check_exact_size(file_recovery* file) {
  // With calculated_size 1000, 1536 bytes are cut to 1000 and 900 bytes become 0.
  file->file_size = file->file_size >= file->calculated_size ? file->calculated_size : 0;
}

void file_check_cut_to_size(file_recovery* file) {
  if (file->file_size > file->calculated_size) file->file_size = file->calculated_size;
}

u64 search_backward(std::FILE* file, u64 end, const u8* bytes, u32 length) {
  if (length == 0 || length >= SEARCH_LENGTH_LIMIT || end == 0) return 0;
  // Pieces are read from the end backwards, each at a multiple of BACKWARD_PIECE; behind a piece
  // the buffer keeps the first length - 1 bytes of the piece read before it, so that a string
  // across a border is found.
  std::vector<u8> buffer(BACKWARD_PIECE + length - 1);
  u64 piece_end = end;
  u32 carried = 0;
  while (piece_end > 0) {
    // With end 70000 the first piece is 65536 to 70000, the next 0 to 65536.
    const u64 start = piece_end % BACKWARD_PIECE == 0 ? piece_end - BACKWARD_PIECE : piece_end / BACKWARD_PIECE * BACKWARD_PIECE;
    const u32 count = static_cast<u32>(piece_end - start);
    // Must come before the read, which overwrites the front of the buffer.
    std::memmove(buffer.data() + count, buffer.data(), carried);
    if (read_file_at(file, start, buffer.data(), count) != count) return 0;
    const u32 held = count + carried;
    // Candidates are the positions that hold the first byte, from the last one down.
    std::size_t limit = held >= length ? held - length + 1 : 0;
    if (limit > count) limit = count;
    while (const u8* hit = find_last_byte(buffer.data(), limit, bytes[0])) {
      const std::size_t p = static_cast<std::size_t>(hit - buffer.data());
      if (std::memcmp(hit + 1, bytes + 1, length - 1) == 0) return start + p;
      // Continues strictly below the failed candidate, so the loop ends.
      limit = p;
    }
    // The first piece read may be shorter than length - 1; then all of it is carried.
    carried = count < length - 1 ? count : length - 1;
    piece_end = start;
  }
  return 0;
}

u64 find_bytes(const u8* data, u64 from, u64 end, const u8* bytes, u32 length) {
  if (from >= end) return end;
  const u64 found = find_bytes(data + from, end - from, bytes, length);
  return found == NOT_FOUND ? end : from + found;
}

void file_trim_after_footer(file_recovery* file, const u8* footer, u32 footer_length, u64 extra) {
  // Also keeps the subtraction below from wrapping.
  if (file->file_size <= extra) return;
  // Searching before file_size - extra ensures that the footer and its extra bytes fit: size 1000,
  // extra 10 and a 4-byte footer at 500 give 514.
  file->file_size = search_backward(file->output_file, file->file_size - extra, footer, footer_length);
  if (file->file_size != 0) file->file_size += footer_length + extra;
}

// The mode bits combine. CR LF is tested before a lone CR, so mode 6 takes both bytes of a CR LF.
// file_size must already be the decided end, as the read starts there.
void file_allow_line_end(file_recovery* file, int mode) {
  u8 next[LINE_END_READ];
  const std::size_t got = read_file_at(file->output_file, file->file_size, next, sizeof next);
  if (got == 0) return;
  if (next[0] == '\n' && (mode & 1) != 0)
    file->file_size += 1;
  else if (next[0] == '\r' && got > 1 && next[1] == '\n' && (mode & 2) != 0)
    file->file_size += 2;
  else if (next[0] == '\r' && (mode & 4) != 0)
    file->file_size += 1;
}

void rename_from_content(file_recovery* file, const u8* text, u64 text_end, u64 text_start,
                         const char* new_extension, int keep_old_extension) {
  const std::string old_name = file->file_name;
  std::string name = content_name(old_name, text, text_end, text_start, new_extension, keep_old_extension);
  bool renamed = rename_to_new_name(old_name, name);
  // A taken, overlong or refused name is retried without the text; with no text the retry would
  // build the same name.
  if (!renamed && text != nullptr) {
    name = content_name(old_name, nullptr, 0, 0, new_extension, keep_old_extension);
    renamed = rename_to_new_name(old_name, name);
  }
  if (renamed) std::memcpy(file->file_name, name.c_str(), name.size() + 1);
}
