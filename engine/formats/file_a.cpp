// Unix ar archives; Debian packages are ar archives whose first member is "debian-binary".
#include "engine/formats/signature_index.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/small_formats.h"

// The descriptor can name register_a before its body appears below because a declaration is
// already in scope through the included headers.
const format_descriptor format_a = {"a", "Unix Archive/Debian package", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_a};

namespace {
const u8 ar_signature[] = {'!', '<', 'a', 'r', 'c', 'h', '>', '\n'};
// Holds the archive magic and the start of the first member's name in one run, so a single
// comparison at offset 0 covers both.
const u8 deb_start[] = {'!', '<', 'a', 'r', 'c', 'h', '>', '\n', 'd', 'e', 'b', 'i', 'a', 'n'};
}  // namespace

void register_a(format_tally* tally) { register_signature(0, ar_signature, sizeof ar_signature, header_test_a, tally); }

// Never refuses a block: the magic registered above is the whole condition, and the contents only
// choose between the two extensions.
int header_test_a(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  accept_named(fresh, block_has(block, size, 0, deb_start, sizeof deb_start) ? "deb" : "a");
  return 1;
}
