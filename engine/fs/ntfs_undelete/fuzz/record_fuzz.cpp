// A fuzzed MFT in memory: the input is cut into 1 KiB records, each parsed into its undelete
// view, its parent paths walked through the others, and its entry names built.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/fs/ntfs_undelete/ntfs_undelete_record.h"

namespace {
constexpr std::size_t RECORD_BYTES = 1024;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::size_t count = size / RECORD_BYTES;
  const record_source source = [&](u64 n, std::vector<u8>* copy) {
    if (n >= count) return false;
    copy->assign(data + n * RECORD_BYTES, data + (n + 1) * RECORD_BYTES);
    return true;
  };
  for (std::size_t n = 0; n < count && n < 64; ++n) {
    undelete_record record;
    if (!parse_undelete_record(data + n * RECORD_BYTES, RECORD_BYTES, n, 4096, &record)) continue;
    fill_parent_paths(&record, source);
    for (const data_stream& stream : record.streams) (void)undelete_entry_name(record, stream);
  }
  return 0;
}
