// Internet Explorer history and cache indexes (the URL cache index holds its size) and Glavna
// Knjiga account data.
#include "engine/formats/signature_index.h"
#include "ondisk/byte_order.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

const u8 history_signature[] = {0x30, 0x7E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
const u8 urlcache_signature[] = {'C', 'l', 'i', 'e', 'n', 't', ' ', 'U', 'r', 'l', 'C', 'a', 'c', 'h',
                                 'e', ' ', 'M', 'M', 'F', ' ', 'V', 'e', 'r', ' ', '5', '.', '2', 0x00};
const u8 glavna_signature[] = {'N', 'F', 'P', 'K', 'D', 'D', 'A', 'T'};

// Serves three registrations, so it tests each signature at its own offset again instead of
// relying on which one led here. No size is set for these files.
int header_test_dat(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  const bool known = block_has(block, size, 0, history_signature, sizeof history_signature) ||
                     block_has(block, size, 4, glavna_signature, sizeof glavna_signature) ||
                     block_has(block, size, 10, glavna_signature, sizeof glavna_signature);
  return known ? accept_named(fresh, "dat") : 0;
}

int header_test_dat_urlcache(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  // The signature is 28 bytes with its NUL, and the size field follows at 28 to 31, which is why
  // 32 bytes are needed.
  if (!block_has(block, size, 0, urlcache_signature, sizeof urlcache_signature) || size < 32) return 0;
  accept_named(fresh, "dat");
  // Header text and size field alone take 32 bytes, so a smaller stated size cannot describe a
  // real index.
  fresh->min_size = 32;
  end_at_size(fresh, le32(block + 28));
  return 1;
}

void register_dat(format_tally* tally) {
  register_signature(0, history_signature, sizeof history_signature, header_test_dat, tally);
  register_signature(0, urlcache_signature, sizeof urlcache_signature, header_test_dat_urlcache, tally);
  // The same text is accepted at two places, 4 and 10, and each offset needs an entry of its own.
  register_signature(4, glavna_signature, sizeof glavna_signature, header_test_dat, tally);
  register_signature(10, glavna_signature, sizeof glavna_signature, header_test_dat, tally);
}

}  // namespace

// The limit is 2 MiB instead of the default, which matters for the kinds whose header test finds
// no size.
const format_descriptor format_dat = {"dat", "IE History, Glavna Knjiga account data", 0, 2097152, 1, 1, register_dat};
