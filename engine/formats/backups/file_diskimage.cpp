// SunPCI disk images: recognised by their tag 12 bytes in.
#include "engine/formats/signature_index.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

// Four tag bytes are the whole test: a match names the file, and no size, time or end check is
// set.
const u8 diskimage_signature[] = {0x53, 0x50, 0x43, 0x49};  // SPCI

int header_test_diskimage(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  return block_has(block, size, 12, diskimage_signature, sizeof diskimage_signature) ? accept_named(fresh, "diskimage")
                                                                                     : 0;
}

void register_diskimage(format_tally* tally) {
  // The offset here must stay equal to the one in the header test, or blocks found through the
  // index would then be turned down.
  register_signature(12, diskimage_signature, sizeof diskimage_signature, header_test_diskimage, tally);
}

}  // namespace

const format_descriptor format_diskimage = {"diskimage", "SunPCI Disk Image", 0, DEFAULT_SIZE_LIMIT, 1,
                                            1,           register_diskimage};
