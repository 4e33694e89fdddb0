#pragma once
// OpenPGP packet header fields (RFC 4880, section 4.2) and MPI sizes.
#include "engine/disk/base/engine_types.h"

// The tag of a packet whose first byte has bit 7 set (old or new format).
u32 pgp_packet_tag(u8 first_byte);
// The body length of an old-format header; *header_length 1, 2, 3 or 5. An indeterminate length
// (the packet runs to the end of the data) answers 0 with *indeterminate set.
u64 pgp_old_length(const u8* header, u32* header_length, bool* indeterminate);
// The body length that the new-format length bytes give; *header_length the bytes they take. A
// partial body length sets *partial: another length follows that chunk.
u64 pgp_new_length(const u8* bytes, u32* header_length, bool* partial);
// The bytes of an MPI from its bit count field; 0 for a bit count above 0x4000.
u64 mpi_bytes(const u8* bit_count_field);
