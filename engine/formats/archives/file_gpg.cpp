// OpenPGP data (RFC 4880): messages, signatures and keys, recognised by walking the packet
// headers of the block and checking the fixed fields of the first packets.
#include <cstring>

#include "engine/formats/output_file_access.h"
#include "engine/formats/signature_index.h"
#include "ondisk/byte_order.h"
#include "engine/formats/archives/pgp_packets.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

const u8 pgp_session_key_old[] = {0x85};
const u8 pgp_symmetric_key_old[] = {0x8C};
const u8 pgp_secret_key_old[] = {0x95};
const u8 pgp_public_key_old[] = {0x99};
const u8 pgp_marker[] = {0xA8, 0x03, 'P', 'G', 'P'};
constexpr u32 MOST_PACKETS = 16;
constexpr u32 FILE_READ = 32;

bool public_key_algorithm(u8 a) { return a == 1 || a == 2 || a == 3 || a == 16 || a == 17 || a == 20; }
bool symmetric_algorithm(u8 a) { return (a >= 1 && a <= 4) || (a >= 7 && a <= 10); }
bool string_to_key(u8 t) { return t == 0 || t == 1 || t == 3; }

// Where the second MPI of an ElGamal session key comes from: the block (skipped when it lies
// beyond) or the written file.
struct mpi_source {
  const u8* block;
  u64 block_size;
  std::FILE* file;
};

// The bit count of the MPI at offset; -1 when the block does not hold it (-2 when the file fails).
int mpi_field_at(const mpi_source& source, u64 offset, u8 field[2]) {
  if (source.file != nullptr) return read_file_at(source.file, offset, field, 2) == 2 ? 0 : -2;
  if (offset + 2 > source.block_size) return -1;
  std::memcpy(field, source.block + offset, 2);
  return 0;
}

struct packet_context {
  bool first;
  bool session_key_seen;
  bool header_test;
};

constexpr u64 CHECKED_BODY = 16;

// The checks of a packet's first chunk; a body with fewer than 16 readable bytes fails.
bool packet_passes(u32 tag, const u8* body, u64 body_readable, u64 body_offset, u64 length,
                   const packet_context& context, const mpi_source& source) {
  if (body_readable < CHECKED_BODY) return false;
  switch (tag) {
    case 1: {
      if (body[0] != 3 || !public_key_algorithm(body[9])) return false;
      const u64 n = mpi_bytes(body + 10);
      if (n == 0 || length < n + 12) return false;
      if (body[9] != 16 && body[9] != 20) return true;
      u8 field[2];
      const int got = mpi_field_at(source, body_offset + 12 + n, field);
      if (got == -1) return true;
      const u64 m = mpi_bytes(field);
      return got == 0 && m > 0 && m + n + 14 <= length;
    }
    case 2:
      return (body[0] == 3 && body[1] == 5 && public_key_algorithm(body[15])) ||
             (body[0] == 4 && public_key_algorithm(body[2]));
    case 3: return body[0] == 4 && symmetric_algorithm(body[1]) && string_to_key(body[2]);
    case 4: return body[0] == 3 && symmetric_algorithm(body[1]);
    case 5:
    case 6:
    case 7:
    case 14:
      return ((body[0] == 2 || body[0] == 3) && public_key_algorithm(body[7])) ||
             (body[0] == 4 && public_key_algorithm(body[5]));
    case 9: return !context.header_test || context.session_key_seen;
    case 10: return context.first;
    case 18: return body[0] == 1 && (!context.header_test || context.session_key_seen);
    default: return true;
  }
}

// One packet header (or, after a partial length, the next length) at the start of bytes.
struct packet_head {
  u32 tag;
  u32 header_length;
  u64 length;
  bool partial;
  bool indeterminate;
};

packet_head decode_head(const u8* bytes, bool continues_partial) {
  packet_head head{};
  if (continues_partial) {
    head.length = pgp_new_length(bytes, &head.header_length, &head.partial);
    return head;
  }
  head.tag = pgp_packet_tag(bytes[0]);
  if ((bytes[0] & 0x40) != 0) {
    head.length = pgp_new_length(bytes + 1, &head.header_length, &head.partial);
    head.header_length += 1;
  } else {
    head.length = pgp_old_length(bytes, &head.header_length, &head.indeterminate);
  }
  return head;
}

bool known_sequence(const u32* tags, u32 count) {
  if ((tags[0] == 1 || tags[0] == 3) && (tags[1] == 9 || tags[1] == 18)) return true;
  if (count < 4) return false;
  if (tags[0] == 6 && tags[1] == 13 && tags[2] == 2 && (tags[3] == 12 || tags[3] == 14)) return true;
  if (tags[0] == 5 && tags[1] == 13 && tags[2] == 2 && tags[3] == 12) return true;
  return tags[0] == 5 && tags[1] == 61 && tags[2] == 61 && tags[3] == 61;
}

// Walks the packets of the written file. Nothing marks the end of OpenPGP data, so once two
// packets are complete, a packet that fails (the data after the file) ends the file after the
// last complete packet instead of rejecting it. A packet of indeterminate length runs to the end
// of the file.
void file_check_gpg(file_recovery* file) {
  const u64 written = file->file_size;
  file->file_size = 0;
  const mpi_source source{nullptr, 0, file->output_file};
  u64 position = 0, complete_end = 0;
  u32 complete = 0;
  bool partial = false, session_key_seen = false;
  for (;;) {
    u8 bytes[FILE_READ] = {};
    const std::size_t got = read_file_at(file->output_file, position, bytes, sizeof bytes);
    if (got > 0 && !partial && (bytes[0] & 0x80) == 0) {
      if (complete >= 2) file->file_size = written;
      return;
    }
    const packet_head head = decode_head(bytes, partial);
    const packet_context context{position == 0, session_key_seen, false};
    bool sound = got >= head.header_length && position + head.header_length + head.length <= written;
    if (sound && !partial)
      sound = packet_passes(head.tag, bytes + head.header_length, sizeof bytes - head.header_length,
                            position + head.header_length, head.length, context, source);
    if (!sound) {
      if (complete >= 2) file->file_size = complete_end;
      return;
    }
    if (!partial && (head.tag == 1 || head.tag == 3)) session_key_seen = true;
    position += head.header_length + head.length;
    partial = head.partial;
    if (!partial) {
      ++complete;
      complete_end = position;
    }
    if (head.indeterminate) {
      if (complete >= 2) file->file_size = written;
      return;
    }
  }
}

int header_test_gpg(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  if (size <= 20) return 0;
  const mpi_source source{block, size, nullptr};
  u32 tags[MOST_PACKETS] = {};
  u32 count = 0;
  u64 position = 0;
  bool partial = false, session_key_seen = false;
  while (position < size - 20 && count < MOST_PACKETS) {
    if (!partial && (block[position] & 0x80) == 0) break;
    const packet_head head = decode_head(block + position, partial);
    if (!partial) {
      const packet_context context{position == 0, session_key_seen, true};
      const u64 body = position + head.header_length;
      // Past two complete packets a failure is what follows the data, as in the file check.
      if (!packet_passes(head.tag, block + body, size - body, body, head.length, context, source)) {
        if (count >= 2) break;
        return 0;
      }
      tags[count] = head.tag;
      if (head.tag == 1 || head.tag == 3) session_key_seen = true;
    }
    partial = head.partial;
    if (!partial) ++count;
    if (head.indeterminate) break;
    position += head.header_length + head.length;
  }
  if (count < 2) return 0;
  const bool marker = block_has(block, size, 0, pgp_marker, sizeof pgp_marker);
  if (!marker && !known_sequence(tags, count)) return 0;
  accept_named(fresh, marker ? "pgp" : "gpg");
  fresh->file_check = file_check_gpg;
  return 1;
}

void register_gpg(format_tally* tally) {
  register_signature(0, pgp_secret_key_old, 1, header_test_gpg, tally);
  register_signature(0, pgp_symmetric_key_old, 1, header_test_gpg, tally);
  register_signature(0, pgp_session_key_old, 1, header_test_gpg, tally);
  register_signature(0, pgp_marker, sizeof pgp_marker, header_test_gpg, tally);
  register_signature(0, pgp_public_key_old, 1, header_test_gpg, tally);
}

}  // namespace

const format_descriptor format_gpg = {"gpg", "OpenPGP/GPG (Partial support)", 0, DEFAULT_SIZE_LIMIT, 1, 1,
                                      register_gpg};
