// JPEG XR pictures: a TIFF-like header whose IFDs the TIFF readers walk to find the end.
#include "engine/formats/signature_index.h"
#include "engine/formats/file_tiff.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"
#include "engine/formats/tiff_readers.h"

namespace {

const u8 wdp_signature[] = {0x49, 0x49, 0xBC, 0x01};

int header_test_wdp(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  if (!block_has(block, size, 0, wdp_signature, sizeof wdp_signature)) return 0;
  accept_named(fresh, "wdp");
  fresh->file_time = tiff_header_date(block, size);
  fresh->file_check = file_check_tiff;
  return 1;
}

void register_wdp(format_tally* tally) {
  register_signature(0, wdp_signature, sizeof wdp_signature, header_test_wdp, tally);
}

}  // namespace

const format_descriptor format_wdp = {"wdp", "JPEG XR", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_wdp};
