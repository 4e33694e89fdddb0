// Cached HTTP answers: recognised by their status line.
#include "engine/formats/signature_index.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

// These 22 bytes take in the start of the next line, so only a 200 answer whose first header is
// Date matches; another status or header order is passed over.
const u8 http_signature[] = {0x48, 0x54, 0x54, 0x50, 0x2F, 0x31, 0x2E, 0x31, 0x20, 0x32, 0x30, 0x30,
                             0x20, 0x4F, 0x4B, 0x0D, 0x0A, 0x44, 0x61, 0x74, 0x65, 0x3A};  // HTTP/1.1 200 OK..Date:

int header_test_http(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  // Nothing in this text is read for a length, so no size is set.
  return block_has(block, size, 0, http_signature, sizeof http_signature) ? accept_named(fresh, "http") : 0;
}

void register_http(format_tally* tally) {
  register_signature(0, http_signature, sizeof http_signature, header_test_http, tally);
}

}  // namespace

const format_descriptor format_http = {"http", "HTTP Cache", 0, DEFAULT_SIZE_LIMIT, 1, 0, register_http};
