// tar archives (POSIX ustar and GNU): the magic in the first member's header. The carving pass
// asks this test whether a block inside a tar is a member header, which never starts a new file.
#include "engine/formats/signature_index.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

constexpr u32 MAGIC_AT = 257;
const u8 ustar_magic[] = {'u', 's', 't', 'a', 'r', 0x00};
const u8 gnu_magic[] = {'u', 's', 't', 'a', 'r', ' ', ' ', 0x00};

int header_test_tar(const u8* block, u32 size, int, const file_recovery* current, file_recovery* fresh) {
  if (file_format_is(current, "tar")) return 0;
  const bool known = block_has(block, size, MAGIC_AT, ustar_magic, sizeof ustar_magic) ||
                     block_has(block, size, MAGIC_AT, gnu_magic, sizeof gnu_magic);
  return known ? accept_named(fresh, "tar") : 0;
}

void register_tar(format_tally* tally) {
  register_signature(MAGIC_AT, ustar_magic, sizeof ustar_magic, header_test_tar, tally);
  register_signature(MAGIC_AT, gnu_magic, sizeof gnu_magic, header_test_tar, tally);
}

}  // namespace

const format_descriptor format_tar = {"tar", "tar archive", 512, DEFAULT_SIZE_LIMIT, 1, 1, register_tar};
