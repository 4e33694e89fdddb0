// Matroska, WebM and other EBML files: named by the DocType of their EBML header and sized from
// the Segment that follows it.
#include <cstring>

#include "engine/formats/format_helpers.h"
#include "engine/formats/signature_index.h"
#include "engine/disk/base/engine_alloc.h"
#include "engine/formats/media/unlisted_formats.h"
#include "engine/formats/named_format.h"

namespace {

const u8 ebml_id[] = {0x1A, 0x45, 0xDF, 0xA3};
const u8 segment_id[] = {0x18, 0x53, 0x80, 0x67};
const u8 doctype_id[] = {0x42, 0x82};
constexpr u64 ID_LENGTH = 4;

// Reads the variable-length integer at bytes: its length (1-8), or -1 when the first byte is 0 or
// the integer runs past the available bytes.
int ebml_read_vint(const u8* bytes, u64 available, u64* value) {
  if (available == 0 || bytes[0] == 0) return -1;
  int length = 1;
  while ((bytes[0] & (0x80 >> (length - 1))) == 0) ++length;
  if (static_cast<u64>(length) > available) return -1;
  u64 v = bytes[0] & (0xFFu >> length);
  for (int k = 1; k < length; ++k) v = v << 8 | bytes[k];
  *value = v;
  return length;
}

bool unknown_size(u64 value, int length) { return value == (u64{1} << (7 * length)) - 1; }

// Reads a sized text into a new engine buffer (the caller frees it): the bytes consumed, or -1.
s64 ebml_read_string(const u8* bytes, u64 available, char** text) {
  u64 length = 0;
  const int size_length = ebml_read_vint(bytes, available, &length);
  if (size_length < 0 || length > available - size_length) return -1;
  *text = static_cast<char*>(engine_alloc(length + 1));
  std::memcpy(*text, bytes + size_length, length);
  (*text)[length] = '\0';
  return static_cast<s64>(size_length + length);
}

const char* doctype_extension(const char* doctype) {
  if (std::strcmp(doctype, "matroska") == 0) return "mkv";
  if (std::strcmp(doctype, "webm") == 0) return "webm";
  return "ebml";
}

int header_test_mkv(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  if (!block_has(block, size, 0, ebml_id, sizeof ebml_id)) return 0;
  u64 header_length = 0;
  const int a = ebml_read_vint(block + ID_LENGTH, size - ID_LENGTH, &header_length);
  if (a < 0) return 0;
  const u64 data = ID_LENGTH + a;
  if (data >= size || header_length > size - data) return 0;
  const u64 segment = data + header_length;
  const u64 b = segment + ID_LENGTH;
  if (b >= size || std::memcmp(block + segment, segment_id, sizeof segment_id) != 0) return 0;
  u64 segment_size = 0;
  const int d = ebml_read_vint(block + b, size - b, &segment_size);
  if (d < 0) return 0;
  if (unknown_size(segment_size, d)) segment_size = 0;
  const u64 doctype = find_two_bytes(block + data, header_length, doctype_id);
  if (doctype == NOT_FOUND) return 0;
  char* text = nullptr;
  if (ebml_read_string(block + data + doctype, header_length - doctype, &text) < 0) return 0;
  accept_named(fresh, doctype_extension(text));
  engine_free(text);
  if (segment_size != 0) end_at_size(fresh, b + d + segment_size);
  return 1;
}

void register_mkv(format_tally* tally) { register_signature(0, ebml_id, sizeof ebml_id, header_test_mkv, tally); }

}  // namespace

const format_descriptor format_mkv = {"mkv", "Matroska", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_mkv};
