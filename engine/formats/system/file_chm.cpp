// Compiled HTML help files: the ITSF header holds the file's size.
#include "engine/formats/signature_index.h"
#include "ondisk/byte_order.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

// The 0x60 after the version is the header's length, 96 bytes. The signature covers these fields
// too, so a bare ITSF with other values is not taken.
const u8 chm_signature[] = {'I', 'T', 'S', 'F', 0x03, 0x00, 0x00, 0x00, 0x60, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00};

int header_test_chm(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  // The size field lies 8 bytes past the 96 byte header, at 104 to 107, so 108 bytes must be
  // present before it is read.
  if (!block_has(block, size, 0, chm_signature, sizeof chm_signature) || size < 108) return 0;
  accept_named(fresh, "chm");
  end_at_size(fresh, le32(block + 104));
  return 1;
}

void register_chm(format_tally* tally) {
  register_signature(0, chm_signature, sizeof chm_signature, header_test_chm, tally);
}

}  // namespace

const format_descriptor format_chm = {"chm", "MS Windows HtmlHelp Data", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_chm};
