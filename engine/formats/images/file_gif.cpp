// GIF pictures: the blocks after the screen descriptor are followed up to the trailer. When the
// walk loses its way the finish keeps the file up to its last trailer bytes.
#include "engine/formats/format_helpers.h"
#include "engine/formats/signature_index.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

const u8 gif87_signature[] = {'G', 'I', 'F', '8', '7', 'a'};
const u8 gif89_signature[] = {'G', 'I', 'F', '8', '9', 'a'};
constexpr u32 SCREEN_DESCRIPTOR_END = 13;
constexpr u32 IMAGE_DESCRIPTOR = 11;  // with the LZW code size byte
// A block introducer is read only when this much of the buffer follows it.
constexpr u64 INTRODUCER_MARGIN = 20;

// A colour table follows its descriptor when bit 7 of the packed byte is set.
u64 colour_table_size(u8 packed) { return (packed & 0x80) != 0 ? u64{3} << ((packed & 7) + 1) : 0; }

enum class gif_place { introducer, sub_blocks };

// Follows the blocks as far as the buffer allows, from an introducer or inside sub-blocks (a
// length byte and that many bytes, ended by a length of 0); the place reached becomes the check.
int walk_gif(const u8* buffer, u32 size, file_recovery* file, gif_place place);

int data_check_gif_block(const u8* buffer, u32 size, file_recovery* file) {
  return walk_gif(buffer, size, file, gif_place::introducer);
}

int data_check_gif_sub_blocks(const u8* buffer, u32 size, file_recovery* file) {
  return walk_gif(buffer, size, file, gif_place::sub_blocks);
}

int walk_gif(const u8* buffer, u32 size, file_recovery* file, gif_place place) {
  const u64 end = file->file_size + size / 2;
  u32 at = 0;
  for (;;) {
    if (place == gif_place::sub_blocks) {
      if (file->calculated_size + 2 >= end || !buffer_holds(file, size, file->calculated_size, 1, &at)) {
        file->data_check = data_check_gif_sub_blocks;
        return DATA_CHECK_GROW;
      }
      const u8 length = buffer[at];
      file->calculated_size += u64{length} + 1;
      if (length == 0) place = gif_place::introducer;
      continue;
    }
    // calculated_size is the offset of the next block introducer.
    if (file->calculated_size + INTRODUCER_MARGIN >= end ||
        !buffer_holds(file, size, file->calculated_size, INTRODUCER_MARGIN, &at)) {
      file->data_check = data_check_gif_block;
      return DATA_CHECK_GROW;
    }
    switch (buffer[at]) {
      case 0x21:  // extension: label, then sub-blocks
        file->calculated_size += 2;
        break;
      case 0x2C:  // image descriptor, local colour table, then the image's sub-blocks
        file->calculated_size += IMAGE_DESCRIPTOR + colour_table_size(buffer[at + 9]);
        break;
      case 0x3B:  // trailer: the file ends right after it, whatever the rest of the block holds
        file->calculated_size += 1;
        file->file_check = file_check_exact_size;
        return DATA_CHECK_END;
      default:
        return 0;
    }
    place = gif_place::sub_blocks;
  }
}

void file_check_gif(file_recovery* file) {
  if (file->file_size == 0) return;
  const u8 trailer[] = {0x00, 0x3B};
  const u64 found = search_backward(file->output_file, file->file_size, trailer, sizeof trailer);
  file->file_size = found == 0 ? 0 : found + sizeof trailer;
}

int header_test_gif(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  if (!block_has(block, size, 0, gif87_signature, sizeof gif87_signature) &&
      !block_has(block, size, 0, gif89_signature, sizeof gif89_signature))
    return 0;
  if (size < SCREEN_DESCRIPTOR_END) return 0;
  accept_named(fresh, "gif");
  fresh->min_size = 42;
  fresh->calculated_size = SCREEN_DESCRIPTOR_END + colour_table_size(block[10]);
  fresh->data_check = data_check_gif_block;
  fresh->file_check = file_check_gif;
  return 1;
}

void register_gif(format_tally* tally) {
  register_signature(0, gif87_signature, sizeof gif87_signature, header_test_gif, tally);
  register_signature(0, gif89_signature, sizeof gif89_signature, header_test_gif, tally);
}

}  // namespace

const format_descriptor format_gif = {"gif", "Graphic Interchange Format", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_gif};
