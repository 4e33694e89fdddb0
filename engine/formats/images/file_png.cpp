// PNG, MNG and JNG pictures: the chunk chain, followed block by block up to its end chunk.
#include <cstring>

#include "engine/formats/format_helpers.h"
#include "engine/formats/signature_index.h"
#include "ondisk/byte_order.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/images/chain_end.h"
#include "engine/formats/named_format.h"

namespace {

const u8 png_signature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
const u8 mng_signature[] = {0x8A, 'M', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
const u8 jng_signature[] = {0x8B, 'J', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr u32 CHUNK_HEADER = 8;  // length, type
constexpr u32 CHUNK_FRAME = 12;  // length, type, CRC

bool is_letter(u8 c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// While a whole chunk header lies in the buffer, moves past its chunk; the end chunk (and for PNG
// a chunk whose type is not four letters: no chunk type has anything else) ends the file.
int walk_chunks(const u8* buffer, u32 size, file_recovery* file, const char* end_type, bool letters_only) {
  u32 at = 0;
  while (buffer_holds(file, size, file->calculated_size, CHUNK_HEADER, &at)) {
    const u8* type = buffer + at + 4;
    file->calculated_size += u64{be32(buffer + at)} + CHUNK_FRAME;
    const bool letters = is_letter(type[0]) && is_letter(type[1]) && is_letter(type[2]) && is_letter(type[3]);
    if (std::memcmp(type, end_type, 4) == 0 || (letters_only && !letters)) return end_with_chunk(size, file);
  }
  return DATA_CHECK_GROW;
}

int data_check_png(const u8* buffer, u32 size, file_recovery* file) {
  return walk_chunks(buffer, size, file, "IEND", true);
}

int data_check_mng(const u8* buffer, u32 size, file_recovery* file) {
  return walk_chunks(buffer, size, file, "MEND", false);
}

void accept_chunks(file_recovery* fresh, const char* extension, data_check_fn check) {
  accept_named(fresh, extension);
  fresh->calculated_size = sizeof png_signature;
  fresh->data_check = check;
  fresh->file_check = file_check_exact_size;
}

// A SolidWorks document (an OLE file) carries its preview as a PNG: not a file of its own.
bool inside_solidworks_file(const file_recovery* current) {
  if (current == nullptr || !file_format_is(current, "doc") || current->extension == nullptr) return false;
  return std::strcmp(current->extension, "sld") == 0 || std::strcmp(current->extension, "sldprt") == 0;
}

int header_test_png(const u8* block, u32 size, int, const file_recovery* current, file_recovery* fresh) {
  if (block_has(block, size, 0, jng_signature, sizeof jng_signature)) {
    accept_chunks(fresh, "jng", data_check_png);
    return 1;
  }
  if (block_has(block, size, 0, mng_signature, sizeof mng_signature)) {
    accept_chunks(fresh, "mng", data_check_mng);
    return 1;
  }
  if (!block_has(block, size, 0, png_signature, sizeof png_signature) || inside_solidworks_file(current)) return 0;
  accept_chunks(fresh, "png", data_check_png);
  return 1;
}

void register_png(format_tally* tally) {
  register_signature(0, png_signature, sizeof png_signature, header_test_png, tally);
  register_signature(0, mng_signature, sizeof mng_signature, header_test_png, tally);
  register_signature(0, jng_signature, sizeof jng_signature, header_test_png, tally);
}

}  // namespace

const format_descriptor format_png = {"png", "Portable/JPEG/Multiple-Image Network Graphics", 0, DEFAULT_SIZE_LIMIT, 1,
                                      1, register_png};
