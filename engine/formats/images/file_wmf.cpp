// Windows metafiles (placeable or not): recognised by their header; no size.
#include "engine/formats/signature_index.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

// Three signatures share one header test, which does not compare them again: it relies on the
// index having matched one. Its own check is that the two bytes at 16 are zero, which is why it
// asks for 18 bytes.
const u8 placeable_signature[] = {0xD7, 0xCD, 0xC6, 0x9A, 0x00, 0x00};
const u8 emf_text_signature[] = {' ', 'E', 'M', 'F', 0x00, 0x00};
const u8 memory_metafile_signature[] = {0x01, 0x00, 0x09, 0x00, 0x00, 0x03};
constexpr u32 SIGNATURE_LENGTH = 6;

int header_test_wmf(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  if (size < 18 || block[16] != 0 || block[17] != 0) return 0;
  return accept_named(fresh, "wmf");
}

void register_wmf(format_tally* tally) {
  register_signature(0, placeable_signature, SIGNATURE_LENGTH, header_test_wmf, tally);
  register_signature(0, emf_text_signature, SIGNATURE_LENGTH, header_test_wmf, tally);
  register_signature(0, memory_metafile_signature, SIGNATURE_LENGTH, header_test_wmf, tally);
}

}  // namespace

// The header test sets no end, so this limit of 50 MiB is what bounds the file.
const format_descriptor format_wmf = {"wmf", "Microsoft Windows Metafile", 0, 52428800, 1, 1, register_wmf};
