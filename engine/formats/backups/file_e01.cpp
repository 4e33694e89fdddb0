// EnCase evidence files: segment n is named E01 ... E99, F00 ... Z99. A segment ends with its
// "next" section header, the last segment with its "done" section header (76 bytes each).
#include <array>

#include "engine/formats/format_helpers.h"
#include "engine/formats/signature_index.h"
#include "ondisk/byte_order.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

const u8 e01_signature[] = {'E', 'V', 'F', 0x09, 0x0D, 0x0A, 0xFF, 0x00, 0x01};
const u8 next_section[16] = {'n', 'e', 'x', 't'};
const u8 done_section[16] = {'d', 'o', 'n', 'e'};
constexpr u64 SECTION_HEADER = 76;
constexpr u64 AFTER_TYPE = SECTION_HEADER - sizeof next_section;

// E00 to Z99: one constant name per segment number, so that a file in progress keeps its own.
constexpr unsigned SEGMENT_NAMES = ('Z' - 'E' + 1) * 100;
constexpr auto segment_names = [] {
  std::array<std::array<char, 4>, SEGMENT_NAMES> names{};
  for (unsigned n = 0; n < SEGMENT_NAMES; ++n)
    names[n] = {static_cast<char>('E' + n / 100), static_cast<char>('0' + n % 100 / 10),
                static_cast<char>('0' + n % 10), '\0'};
  return names;
}();

void file_check_e01(file_recovery* file) {
  const u64 written = file->file_size;
  if (written > AFTER_TYPE) {
    const u64 next = search_backward(file->output_file, written - AFTER_TYPE, next_section, sizeof next_section);
    if (next != 0) {
      file->file_size = next + SECTION_HEADER;
      return;
    }
  }
  file_trim_after_footer(file, done_section, sizeof done_section, AFTER_TYPE);
}

int header_test_e01(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  if (!block_has(block, size, 0, e01_signature, sizeof e01_signature) || size < 11) return 0;
  const u16 segment = le16(block + 9);
  accept_named(fresh, segment < SEGMENT_NAMES ? segment_names[segment].data() : "e01");
  fresh->file_check = file_check_e01;
  return 1;
}

void register_e01(format_tally* tally) {
  register_signature(0, e01_signature, sizeof e01_signature, header_test_e01, tally);
}

}  // namespace

const format_descriptor format_e01 = {"e01", "Encase", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_e01};
