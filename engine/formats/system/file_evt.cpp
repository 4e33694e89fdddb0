// Windows NT event logs: a header record, then records that each start with their length and
// "LfLe"; the end-of-file record carries 11 11 11 11 ... 44 44 44 44 instead.
#include "engine/formats/format_helpers.h"
#include "engine/formats/signature_index.h"
#include "ondisk/byte_order.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

const u8 evt_signature[] = {0x30, 0x00, 0x00, 0x00, 'L', 'f', 'L', 'e'};
constexpr u64 HEADER_SIZE = 48;
constexpr u32 RECORD_HEAD = 8;

// Accepts any one of the four repeated bytes, not just 0x11, but all four positions must agree: 11
// 11 11 11 passes, 11 22 33 44 does not.
bool record_marker(const u8* marker) {
  if (marker[0] == 'L' && marker[1] == 'f' && marker[2] == 'L' && marker[3] == 'e') return true;
  const u8 b = marker[0];
  return (b == 0x11 || b == 0x22 || b == 0x33 || b == 0x44) && marker[1] == b && marker[2] == b && marker[3] == b;
}

u64 record_length(const u8* header, const file_recovery*) {
  // The length counts its own 8 byte head, so a smaller one is answered with 0, meaning no record.
  // An end-of-file record starting 28 00 00 00 11 11 11 11 gives 40.
  const u32 length = le32(header);
  return record_marker(header + 4) && length >= RECORD_HEAD ? length : 0;
}

int data_check_evt(const u8* buffer, u32 size, file_recovery* file) {
  return walk_record_chain(buffer, size, file, RECORD_HEAD, record_length);
}

int header_test_evt(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  if (!block_has(block, size, 0, evt_signature, sizeof evt_signature)) return 0;
  accept_named(fresh, "evt");
  // The record walk has to start behind the 48 byte header, so this is set here, before
  // data_check_evt ever runs.
  fresh->calculated_size = HEADER_SIZE;
  fresh->data_check = data_check_evt;
  fresh->file_check = file_check_exact_size;
  return 1;
}

void register_evt(format_tally* tally) {
  register_signature(0, evt_signature, sizeof evt_signature, header_test_evt, tally);
}

}  // namespace

const format_descriptor format_evt = {"evt", "Windows Event Log", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_evt};
