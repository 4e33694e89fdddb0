// VirtualBox disk images (VDI 1.1): a fixed-size image is as long as its blocks after the data.
#include "engine/formats/signature_index.h"
#include "ondisk/byte_order.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

// The index looks for the signature bytes at 64; the header test reads them again as a number,
// checks the version and sets a size for fixed images alone.
constexpr u32 SIGNATURE_AT = 64;
const u8 vdi_signature[] = {0x7F, 0x10, 0xDA, 0xBE};
constexpr u32 VERSION_1_1 = 0x00010001;
constexpr u32 TYPE_FIXED = 2;

int header_test_vdi(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  // The last field read is the word at 384, which ends at 388. 0xBEDA107F is vdi_signature read as
  // little-endian.
  if (size < 388 || le32(block + 64) != 0xBEDA107F || le32(block + 68) != VERSION_1_1) return 0;
  accept_named(fresh, "vdi");
  // For example, 1024 * 3 + 512 = 3584, multiplied in 64 bits because large images pass 4 GiB.
  if (le32(block + 76) == TYPE_FIXED)
    end_at_size(fresh, u64{le32(block + 376)} * le32(block + 384) + le32(block + 344));
  return 1;
}

void register_vdi(format_tally* tally) {
  register_signature(SIGNATURE_AT, vdi_signature, sizeof vdi_signature, header_test_vdi, tally);
}

}  // namespace

const format_descriptor format_vdi = {"vdi", "Virtual desktop infrastructure 1.1", 0, DEFAULT_SIZE_LIMIT, 1, 1,
                                      register_vdi};
