// MPEG transport streams of 188-byte packets and of 192-byte packets (a 4-byte time prefix, as on
// Blu-ray discs and camcorders): the sync bytes are followed to the end of the stream.
#include <cstring>

#include "engine/formats/format_helpers.h"
#include "engine/formats/signature_index.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/media/unlisted_formats.h"
#include "engine/formats/named_format.h"

namespace {

// Recognises a stream by a sync byte at every packet start in the block, then follows the same
// spacing through the file. The header tests leave calculated_size at 0, so the data check walks
// from the first packet again and keeps calculated_size at the start of the next one expected. The
// two packet sizes share this walk and differ in their step and in where the sync byte sits. Both
// descriptors lead to the same header tests: one registers the bare sync byte, the other the
// longer text codes.
constexpr u8 SYNC = 0x47;
const u8 sync_byte[] = {SYNC};
const u8 hdmv[] = {'H', 'D', 'M', 'V'};
const u8 hdpr[] = {'H', 'D', 'P', 'R'};
const u8 sdvs[] = {'S', 'D', 'V', 'S'};
const u8 tshv[] = {'T', 'S', 'H', 'V'};
constexpr u32 TS_PACKET = 188;
constexpr u32 PREFIXED_PACKET = 192;
constexpr u32 PREFIX = 4;

// While the next packet's sync byte lies in the buffer it must be there.
int follow_packets(const u8* buffer, u32 size, file_recovery* file, u32 packet, u32 sync_offset) {
  // On a missing sync byte calculated_size stays at the end of the last packet counted. A packet
  // is counted whole once its sync byte is seen, even if its remaining bytes are not in the buffer
  // yet.
  u32 i = 0;
  while (buffer_holds(file, size, file->calculated_size, sync_offset + 1, &i)) {
    if (buffer[i + sync_offset] != SYNC) return DATA_CHECK_END;
    file->calculated_size += packet;
  }
  return DATA_CHECK_GROW;
}

int data_check_ts188(const u8* buffer, u32 size, file_recovery* file) {
  return follow_packets(buffer, size, file, TS_PACKET, 0);
}

int data_check_ts192(const u8* buffer, u32 size, file_recovery* file) {
  return follow_packets(buffer, size, file, PREFIXED_PACKET, PREFIX);
}

// One sync byte is weak evidence, so the whole block is tested: in 512 bytes, offsets 0, 188 and
// 376, or 4, 196 and 388 with the prefix. A block that ends before the first offset passes
// untested.
bool synced(const u8* block, u32 size, u32 first, u32 packet) {
  for (u64 i = first; i < size; i += packet)
    if (block[i] != SYNC) return false;
  return true;
}

void accept_stream(file_recovery* fresh, const char* extension, u32 packet, data_check_fn check) {
  reset_file_recovery(fresh);
  fresh->extension = extension;
  fresh->min_size = packet;
  fresh->calculated_size = 0;
  fresh->data_check = check;
}

int header_test_ts188(const u8* block, u32 size, int, const file_recovery* current, file_recovery* fresh) {
  // The data check function identifies a stream of this kind in progress. The block is refused
  // only when that stream expects a packet exactly here; with 512-byte blocks the two line up
  // every 24064 bytes. At other positions a synced block can start a new file.
  if (current->data_check == data_check_ts188 && current->calculated_size == current->file_size) return 0;
  if (!synced(block, size, 0, TS_PACKET)) return 0;
  // Offset 395 is byte 19 of the third packet.
  accept_stream(fresh, block_has(block, size, 395, tshv, sizeof tshv) ? "m2t" : "ts", TS_PACKET, data_check_ts188);
  fresh->file_check = file_check_cut_to_size;
  return 1;
}

const char* prefixed_extension(const u8* block, u32 size) {
  // The code must appear twice, 17 bytes apart, before it is trusted to choose the extension; the
  // second copy ends at byte 236. Otherwise the stream is still accepted, under the general name.
  if (size < 236 || std::memcmp(block + 215, block + 232, 4) != 0) return "ts";
  if (std::memcmp(block + 215, hdmv, 4) == 0 || std::memcmp(block + 215, hdpr, 4) == 0) return "m2ts";
  if (std::memcmp(block + 215, sdvs, 4) == 0) return "tod";
  return "ts";
}

int header_test_ts192(const u8* block, u32 size, int, const file_recovery* current, file_recovery* fresh) {
  // Stricter than the 188-byte test: a stream of this kind in progress refuses the block wherever
  // its next packet is due.
  if (current->data_check == data_check_ts192 || !synced(block, size, PREFIX, PREFIXED_PACKET)) return 0;
  accept_stream(fresh, prefixed_extension(block, size), PREFIXED_PACKET, data_check_ts192);
  if (fresh->block_size > 2) fresh->file_check = file_check_cut_to_size;
  return 1;
}

void register_ts(format_tally* tally) {
  register_signature(0, sync_byte, 1, header_test_ts188, tally);
  // Registered at offset 4 because the time prefix comes before the sync byte.
  register_signature(PREFIX, sync_byte, 1, header_test_ts192, tally);
}

// The text only selects candidates; the header test still demands the sync bytes. The codes at 215
// go with prefixed packets and the one at 395 with plain ones.
void register_m2ts(format_tally* tally) {
  register_signature(215, hdmv, sizeof hdmv, header_test_ts192, tally);
  register_signature(215, hdpr, sizeof hdpr, header_test_ts192, tally);
  register_signature(215, sdvs, sizeof sdvs, header_test_ts192, tally);
  register_signature(395, tshv, sizeof tshv, header_test_ts188, tally);
}

}  // namespace

const format_descriptor format_ts = {"ts", "MPEG transport stream (TS)", 0, DEFAULT_SIZE_LIMIT, 1, 0, register_ts};
const format_descriptor format_m2ts = {"m2ts", "Blu-ray MPEG-2", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_m2ts};
