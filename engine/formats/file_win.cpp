// Opera preferences: UTF-8 text after a byte-order mark, ended by the first byte that is not text.
#include "engine/formats/format_helpers.h"
#include "engine/formats/signature_index.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/small_formats.h"
#include "engine/formats/text_rules.h"

// Recognises the preferences header, then follows the text block by block until a byte that does
// not convert as text. data_check_win keeps the end found so far in calculated_size, which
// file_check_exact_size uses once the data is written.
const format_descriptor format_win = {"win", "Opera preferences", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_win};

namespace {
const u8 win_signature[] = {0xEF, 0xBB, 0xBF, 'O', 'p', 'e', 'r', 'a', ' ', 'P', 'r', 'e', 'f', 'e', 'r', 'e',
                            'n', 'c', 'e', 's', ' ', 'v', 'e', 'r', 's', 'i', 'o', 'n', ' ', '2', '.'};
constexpr u32 BYTE_ORDER_MARK = 3;
}  // namespace

void register_win(format_tally* tally) { register_signature(0, win_signature, sizeof win_signature, header_test_win, tally); }

int header_test_win(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  if (!block_has(block, size, 0, win_signature, sizeof win_signature)) return 0;
  accept_named(fresh, "win");
  fresh->data_check = data_check_win;
  fresh->file_check = file_check_exact_size;
  return 1;
}

int data_check_win(const u8* buffer, u32 size, file_recovery* file) {
  const u32 half = size / 2;
  // A calculated_size of 0 marks the first block, where the byte-order mark is stepped over.
  const u32 skip = file->calculated_size == 0 ? BYTE_ORDER_MARK : 0;
  if (half < skip) return DATA_CHECK_END;
  // The new block is the upper half of the buffer; the lower half was examined by the previous
  // call.
  const u32 text = utf8_to_lower_latin(text_scratch(size + 16), buffer + half + skip, half - skip);
  if (text < half - skip) {
    // file_size does not yet include this block: with 1024 bytes before it and 100 bytes of text,
    // the end is 1124. With 9 bytes or fewer the end stays where the previous block left it.
    if (text > 9) file->calculated_size = file->file_size + text + skip;
    return DATA_CHECK_END;
  }
  file->calculated_size = file->file_size + half;
  return DATA_CHECK_GROW;
}
