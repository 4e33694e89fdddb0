// Photoshop documents: a 26-byte header and three length-prefixed sections (colour mode data,
// image resources, layer and mask information), then the image data, whose size follows from the
// header. Once the sections are passed, the file runs to the next header.
#include "engine/formats/signature_index.h"
#include "ondisk/byte_order.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

const u8 psd_signature[] = {'8', 'B', 'P', 'S', 0x00, 0x01};
constexpr u64 FIRST_SECTION = 26;
constexpr u64 SECTION_LENGTH_MARGIN = 16;
constexpr u64 LARGEST_SECTION_LENGTH = 0xFFFFFFFFu - 4;

// One file is carved at a time: the image data size of the header's file, from its first data
// check to its finish.
u64 psd_image_data_size = 0;

enum class section_step { passed, wait, end };

// Moves past the section whose length starts at calculated_size, when the buffer holds it.
section_step pass_section(const u8* buffer, u32 size, file_recovery* file) {
  const u64 half = size / 2;
  if (file->calculated_size + half < file->file_size ||
      file->calculated_size + SECTION_LENGTH_MARGIN >= file->file_size + half)
    return section_step::wait;
  const u32 length = be32(buffer + (file->calculated_size + half - file->file_size));
  if (length >= LARGEST_SECTION_LENGTH) return section_step::end;
  file->calculated_size += u64{length} + 4;
  return section_step::passed;
}

// The image data follows the sections: the file grows until a new header or its size limit.
int data_check_psd_image(const u8*, u32, file_recovery* file) {
  file->file_check = nullptr;
  return DATA_CHECK_GROW;
}

int data_check_psd_layers(const u8* buffer, u32 size, file_recovery* file) {
  const section_step step = pass_section(buffer, size, file);
  if (step != section_step::passed) return step == section_step::end ? DATA_CHECK_END : DATA_CHECK_GROW;
  file->data_check = data_check_psd_image;
  file->file_check = nullptr;
  return DATA_CHECK_GROW;
}

int data_check_psd_resources(const u8* buffer, u32 size, file_recovery* file) {
  const section_step step = pass_section(buffer, size, file);
  if (step != section_step::passed) return step == section_step::end ? DATA_CHECK_END : DATA_CHECK_GROW;
  file->data_check = data_check_psd_layers;
  return data_check_psd_layers(buffer, size, file);
}

// Width x height x channels x depth / 8 in 64 bits: the product of the header's fields does not
// fit in 32.
int data_check_psd_header(const u8* buffer, u32 size, file_recovery* file) {
  const u8* block = buffer + size / 2;
  psd_image_data_size = u64{be32(block + 18)} * be32(block + 14) * be16(block + 12) * block[23] / 8;
  const section_step step = pass_section(buffer, size, file);
  if (step != section_step::passed) return step == section_step::end ? DATA_CHECK_END : DATA_CHECK_GROW;
  file->data_check = data_check_psd_resources;
  return data_check_psd_resources(buffer, size, file);
}

// Only while the layer section has not been passed: the image data then follows the sections
// passed so far.
void file_check_psd(file_recovery* file) {
  if (file->file_size < file->calculated_size) {
    file->file_size = 0;
    return;
  }
  if (psd_image_data_size > ~u64{0} - file->calculated_size) return;
  const u64 end = file->calculated_size + psd_image_data_size;
  if (file->file_size > end) file->file_size = end;
}

int header_test_psd(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  if (!block_has(block, size, 0, psd_signature, sizeof psd_signature)) return 0;
  accept_named(fresh, "psd");
  fresh->min_size = 70;
  fresh->calculated_size = FIRST_SECTION;
  fresh->data_check = data_check_psd_header;
  fresh->file_check = file_check_psd;
  return 1;
}

void register_psd(format_tally* tally) {
  register_signature(0, psd_signature, sizeof psd_signature, header_test_psd, tally);
}

}  // namespace

const format_descriptor format_psd = {"psd", "Adobe Photoshop Image", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_psd};
