// BitTorrent files: recognised by their first dictionary key.
#include "engine/formats/signature_index.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

// A bencoded dictionary opens with d, and 8: gives the length of the key that follows. The value
// is not part of the signature, so d8:announce35: matches whatever length comes next.
const u8 torrent_signature[] = {0x64, 0x38, 0x3A, 0x61, 0x6E, 0x6E, 0x6F, 0x75, 0x6E, 0x63, 0x65};  // d8:announce

// A torrent whose first key is a different one gives 0.
int header_test_torrent(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  return block_has(block, size, 0, torrent_signature, sizeof torrent_signature) ? accept_named(fresh, "torrent") : 0;
}

void register_torrent(format_tally* tally) {
  register_signature(0, torrent_signature, sizeof torrent_signature, header_test_torrent, tally);
}

}  // namespace

const format_descriptor format_torrent = {"torrent", "Torrent", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_torrent};
