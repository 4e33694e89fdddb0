/*
 * Decides which bytes count as text, converts UTF-8 to single-byte lower-case text and finds where
 * a text file ends. Measuring and converting share one walk that yields a character at a time, but
 * measuring looks up the raw code point while converting maps it first, so the two may stop at
 * different places. The data checks apply the measuring to the second half of a buffer made of the
 * previous and the new block, and record the end in the file's calculated_size. The scratch buffer
 * is state shared by the whole program.
 */
#include "engine/formats/text_rules.h"

#include <array>
#include <cstring>

#include "engine/disk/base/engine_alloc.h"

namespace {

constexpr std::array<bool, 256> make_text_table() {
  std::array<bool, 256> t{};
  // Both ends of a range are included. The table is indexed by the converted byte, so 0x80 here is
  // the converted euro sign.
  const u8 ranges[][2] = {{0x08, 0x0A}, {0x0D, 0x0D}, {0x20, 0x7E}, {0x80, 0x80}, {0x82, 0x8D}, {0x92, 0x99},
                          {0x9C, 0x9C}, {0xA0, 0xA3}, {0xA7, 0xA9}, {0xAB, 0xAB}, {0xAE, 0xAE}, {0xB0, 0xB0},
                          {0xB4, 0xB4}, {0xB7, 0xB7}, {0xBB, 0xBB}, {0xC0, 0xC0}, {0xC7, 0xC7}, {0xC9, 0xC9},
                          {0xD6, 0xD7}, {0xD9, 0xD9}, {0xDF, 0xE4}, {0xE6, 0xEB}, {0xED, 0xEF}, {0xF4, 0xF4},
                          {0xF6, 0xF6}, {0xF8, 0xFC}};
  for (const auto& r : ranges)
    for (unsigned c = r[0]; c <= r[1]; ++c) t[c] = true;
  return t;
}
constexpr std::array<bool, 256> text_table = make_text_table();

// The bytes that a conversion may take in: text characters, UTF-8 continuation bytes and the lead
// bytes of the two- and three-byte characters that convert to text.
constexpr std::array<bool, 256> make_convertible_table() {
  // This table has to stay a superset of what the conversion accepts: a new mapping whose lead
  // byte is missing here would make the quick check refuse real text.
  std::array<bool, 256> t = text_table;
  for (unsigned c = 0x80; c <= 0xBF; ++c) t[c] = true;
  for (u8 lead : kConvertedLeadBytes) t[lead] = true;
  return t;
}
constexpr std::array<bool, 256> convertible_table = make_convertible_table();

bool is_continuation(u8 b) { return b >= 0x80 && b <= 0xBF; }
bool ends_text(u8 b) { return b == 0x00 || b == 0xC0 || b == 0xC1 || b == 0xF7 || b >= 0xFD; }

// One character of the walk at bytes[i]: its length and code point; length 0 ends the text.
struct utf8_char {
  u32 length;
  u32 code;
};

// Needs i < length. A sequence that is cut by the end or has a wrong continuation byte is not an
// error: its lead byte comes back alone with length 1, and the caller judges it as a single byte.
utf8_char next_char(const u8* bytes, u32 i, u32 length) {
  const u8 b0 = bytes[i];
  if (ends_text(b0)) return {0, 0};
  if (b0 >= 0xE0 && b0 <= 0xEF && i + 2 < length && is_continuation(bytes[i + 1]) && is_continuation(bytes[i + 2]))
    return {3, (u32{b0 & 0x0Fu} << 12) | (u32{bytes[i + 1] & 0x3Fu} << 6) | (bytes[i + 2] & 0x3Fu)};
  if (b0 >= 0xC0 && b0 <= 0xDF && i + 1 < length && is_continuation(bytes[i + 1]))
    return {2, (u32{b0 & 0x1Fu} << 6) | (bytes[i + 1] & 0x3Fu)};
  return {1, b0};
}

// Returns 0 for a character without a counterpart; 0 is no text character, so the conversion ends
// there. U+2019, for example, arrives as 0x80 0x99 and becomes a plain apostrophe, 0x27.
u8 convert_three(u8 b1, u8 b2) {
  if (b1 == 0x80) {
    static const u8 from[] = {0x93, 0x94, 0x98, 0x99, 0x9A, 0x9C, 0x9D, 0x9E, 0xA0, 0xA1, 0xA2, 0xA6, 0xB0, 0xB9, 0xBA};
    static const u8 to[] = {0x96, 0x97, 0x91, 0x27, 0x82, 0x93, 0x94, 0x84, 0x86, 0x87, 0x95, 0x85, 0x89, 0x8B, 0x9B};
    for (unsigned k = 0; k < sizeof from; ++k)
      if (from[k] == b2) return to[k];
    return 0;
  }
  if (b1 == 0x82 && b2 == 0xAC) return 0x80;
  if (b1 == 0x84 && b2 == 0xA2) return 0x99;
  return 0;
}

u8 convert_two(u8 b0, u8 c) {
  switch (b0) {
    case 0xC2: {
      const u8 v = static_cast<u8>((c & 0x3F) | 0x80);
      // A no-break space becomes an ordinary one.
      return v == 0xA0 ? 0x20 : v;
    }
    case 0xC3:
      // Setting the top two bits gives the Latin-1 code: C3 89 becomes 0xC9.
      return c == 0xB3 ? 0xA2 : static_cast<u8>(c | 0xC0);
    case 0xC5: {
      static const u8 from[] = {0x92, 0x93, 0xA0, 0xA1, 0xBD, 0xBE};
      static const u8 to[] = {0x8C, 0x9C, 0x8A, 0x9A, 0x8E, 0x9E};
      for (unsigned k = 0; k < sizeof from; ++k)
        if (from[k] == c) return to[k];
      return 0;
    }
    case 0xC6:
      return c == 0x92 ? 0x83 : 0;
    case 0xCB:
      return c == 0x86 ? 0x88 : c == 0x9C ? 0x98 : 0;
    default:
      return 0;
  }
}

u8* scratch_buffer = nullptr;
u32 scratch_size = 0;

}  // namespace

bool is_text_char(u32 c) { return c < 256 && text_table[c]; }

u32 utf8_text_length(const u8* bytes, u32 length) {
  u32 i = 0;
  while (i < length) {
    const utf8_char c = next_char(bytes, i, length);
    if (c.length == 0 || !is_text_char(c.code)) break;
    i += c.length;
  }
  return i;
}

// Continues from the place in at, which must be {0, 0} for a new text. stop limits where a
// character may begin, length how far it may be read. out needs length + 1 bytes.
void utf8_to_lower_latin_until(u8* out, const u8* bytes, u32 length, u32 stop, lower_latin_progress* at) {
  if (stop > length) stop = length;
  u32 i = at->consumed;
  u32 o = at->written;
  while (i < stop) {
    const utf8_char c = next_char(bytes, i, length);
    if (c.length == 0) break;
    u8 v;
    if (c.length == 3)
      v = bytes[i] == 0xE2 ? convert_three(bytes[i + 1], bytes[i + 2]) : 0;
    else if (c.length == 2)
      v = convert_two(bytes[i], bytes[i + 1]);
    else
      v = bytes[i] >= 'A' && bytes[i] <= 'Z' ? static_cast<u8>(bytes[i] - 'A' + 'a') : bytes[i];
    if (!is_text_char(v)) break;
    out[o++] = v;
    i += c.length;
  }
  // The NUL is written after every step and not counted in written, so the next step overwrites
  // it.
  out[o] = 0;
  *at = {i, o};
}

u32 utf8_to_lower_latin(u8* out, const u8* bytes, u32 length) {
  lower_latin_progress at{0, 0};
  utf8_to_lower_latin_until(out, bytes, length, length, &at);
  return at.consumed;
}

// True is no proof of text: a lone 0x81 passes here, though the conversion stops at it.
bool may_convert_at_least(const u8* bytes, u32 length, u32 count) {
  if (length < count) return false;
  // No early exit: on a block that is no text the first bytes fail at random places.
  bool all = true;
  for (u32 k = 0; k < count; ++k) all &= convertible_table[bytes[k]];
  return all;
}

u8* text_scratch(u32 size) {
  if (scratch_size < size) {
    // The old contents are dropped, not copied, and earlier pointers become invalid. Each caller
    // shares the same buffer, so a result has to be used up before the next request.
    engine_free(scratch_buffer);
    scratch_buffer = static_cast<u8*>(engine_alloc(size));
    scratch_size = size;
  }
  return scratch_buffer;
}

bool starts_with_nocase(const u8* data, u64 data_length, std::string_view text) {
  if (data_length < text.size()) return false;
  for (std::size_t k = 0; k < text.size(); ++k) {
    u8 c = data[k];
    if (c >= 'A' && c <= 'Z') c = static_cast<u8>(c - 'A' + 'a');
    u8 t = static_cast<u8>(text[k]);
    // Both sides are folded, so the text may be given in either case; only ASCII letters are
    // affected.
    if (t >= 'A' && t <= 'Z') t = static_cast<u8>(t - 'A' + 'a');
    if (c != t) return false;
  }
  return true;
}

namespace {
// A text shorter than the block ends the file. With file_size 1024, 12 text bytes set the end to
// 1036, while 9 are too few to count and leave the earlier end.
int text_end_check(u32 text, u32 half, file_recovery* file) {
  if (text < half) {
    if (text >= 10) file->calculated_size = file->file_size + text;
    return DATA_CHECK_END;
  }
  file->calculated_size = file->file_size + half;
  return DATA_CHECK_GROW;
}
}  // namespace

int data_check_txt(const u8* buffer, u32 size, file_recovery* file) {
  const u32 half = size / 2;
  return text_end_check(utf8_text_length(buffer + half, half), half, file);
}

int data_check_html(const u8* buffer, u32 size, file_recovery* file) {
  const u32 half = size / 2;
  const u32 text = utf8_text_length(buffer + half, half);
  // The tag may straddle the two blocks; on the first block the bytes before it are not the file's.
  u32 j = file->file_size == 0 ? half : half > 8 ? half - 8 : 0;
  // A tag that ends exactly with the buffer is passed over here and found in the next call, whose
  // search starts eight bytes before the new block. The widening keeps j + 7 from wrapping.
  for (; u64{j} + 7 < size; ++j) {
    if (buffer[j] == '<' && starts_with_nocase(buffer + j, size - j, "</html>")) {
      // Relies on calculated_size being the end of the previous block. With half 512 and the tag
      // at 508, 512 + 515 - 512 gives 515.
      file->calculated_size = file->calculated_size + (j + 7) - half;
      return DATA_CHECK_END;
    }
  }
  return text_end_check(text, half, file);
}
