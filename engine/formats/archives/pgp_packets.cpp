/*
 * Decodes OpenPGP tags, body lengths and MPI sizes from raw bytes; the callers must supply enough
 * bytes for the length form in use.
 */
#include "engine/formats/archives/pgp_packets.h"

#include "ondisk/byte_order.h"

namespace {
constexpr u32 MOST_MPI_BITS = 0x4000;
}

// Bit 6 marks the new format: 0xC6 gives tag 6, and so does old-format 0x99 once its two length
// bits are shifted out.
u32 pgp_packet_tag(u8 first_byte) { return (first_byte & 0x40) != 0 ? first_byte & 0x3Fu : (first_byte >> 2) & 0x0Fu; }

u64 pgp_old_length(const u8* header, u32* header_length, bool* indeterminate) {
  *indeterminate = false;
  switch (header[0] & 0x03) {
    case 0: *header_length = 2; return header[1];
    case 1: *header_length = 3; return be16(header + 1);
    case 2: *header_length = 5; return be32(header + 1);
    default:
      *header_length = 1;
      *indeterminate = true;
      return 0;
  }
}

u64 pgp_new_length(const u8* bytes, u32* header_length, bool* partial) {
  const u8 first = bytes[0];
  *partial = false;
  if (first < 192) {
    *header_length = 1;
    return first;
  }
  if (first < 224) {
    *header_length = 2;
    // The bytes 0xC1 0x05 give 1 * 256 + 5 + 192 = 453.
    return (u64{first} - 192) * 256 + bytes[1] + 192;
  }
  if (first == 255) {
    *header_length = 5;
    return be32(bytes + 1);
  }
  *header_length = 1;
  *partial = true;
  // First bytes 224 to 254 get here: 0xE9 gives 1 << 9 = 512.
  return u64{1} << (first & 0x1F);
}

u64 mpi_bytes(const u8* bit_count_field) {
  const u32 bits = be16(bit_count_field);
  return bits > MOST_MPI_BITS ? 0 : (bits + 7) / 8;
}
