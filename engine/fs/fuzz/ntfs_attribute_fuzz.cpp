// libFuzzer target for the raw walk over an MFT record's attributes: the input is the record
// (or records) as read from the MFT, and every lookup the engine makes is tried on it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/disk/base/engine_log.h"
#include "engine/fs/ntfs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int quiet = engine_log_set_mask(0);
  (void)quiet;
  // An exact copy, so that a read one byte past the record is caught.
  const std::vector<u8> record(data, data + size);
  const u8* begin = record.data();
  const u8* end = begin + record.size();
  char out[80];
  for (int verbose : {0, 2}) {
    (void)ntfs_record_get_attr(begin, 0x60, out, end, verbose, nullptr);
    (void)ntfs_record_get_attr(begin, 0x80, out, end, verbose, nullptr);
    (void)ntfs_record_get_attr(begin, 0x90, out, end, verbose, nullptr);
    (void)ntfs_record_get_attr(begin, 0x30, out, end, verbose, nullptr);
    (void)ntfs_record_get_attr(begin, 0x30, out, end, verbose, "$MFT");
    if (size > 0) (void)ntfs_get_attr(begin, 0x80, out, end, verbose, nullptr);
  }
  return 0;
}
