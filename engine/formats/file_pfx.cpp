// PKCS#12 key stores: a DER sequence whose length field gives the file size.
#include "engine/formats/format_helpers.h"
#include "engine/formats/signature_index.h"
#include "ondisk/byte_order.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/small_formats.h"

const format_descriptor format_pfx = {"pfx", "PKCS#12 keys", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_pfx};

namespace {
// The PKCS#7 data object identifier of the authenticated safe.
const u8 pkcs7_data[] = {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x01};
const u8 version_3[] = {0x02, 0x01, 0x03, 0x30, 0x82};
}  // namespace

void register_pfx(format_tally* tally) { register_signature(11, pkcs7_data, sizeof pkcs7_data, header_test_pfx, tally); }

int header_test_pfx(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  if (size < 22 || block[0] != 0x30 || block[1] != 0x82 || !block_has(block, size, 4, version_3, sizeof version_3))
    return 0;
  accept_named(fresh, "pfx");
  fresh->calculated_size = u64{be16(block + 2)} + 4;
  fresh->data_check = data_check_until_size;
  fresh->file_check = file_check_exact_size;
  return 1;
}
