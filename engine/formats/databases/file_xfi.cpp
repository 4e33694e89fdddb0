// XFI fuel injection settings: recognised by the maker text 16 bytes in.
#include "engine/formats/signature_index.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

// Finds a settings file by a 32-byte text that does not stand at its start, and names it "xfi".
// The leading comma and the three trailing spaces belong to the match.
const u8
    xfi_signature[] = {0x2C, 0x20, 0x46, 0x75, 0x65, 0x6C, 0x20, 0x41, 0x69, 0x72, 0x20,
                       0x53, 0x70, 0x61, 0x72, 0x6B, 0x20, 0x54, 0x65, 0x63, 0x68, 0x6E,
                       0x6F, 0x6C, 0x6F, 0x67, 0x69, 0x65, 0x73, 0x20, 0x20, 0x20};  // , Fuel Air Spark Technologies

// The match covers bytes 16 to 47; bytes 0 to 15 are not examined. The offset must stay the same
// here and in the registration.
int header_test_xfi(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  return block_has(block, size, 16, xfi_signature, sizeof xfi_signature) ? accept_named(fresh, "xfi") : 0;
}

void register_xfi(format_tally* tally) {
  register_signature(16, xfi_signature, sizeof xfi_signature, header_test_xfi, tally);
}

}  // namespace

const format_descriptor format_xfi = {"xfi", "XFI Electronic Fuel Injection Systems", 0, DEFAULT_SIZE_LIMIT, 1, 1,
                                      register_xfi};
