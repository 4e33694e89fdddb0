// Fuzz target shared by the format modules: the input's own signature picks the module through
// the index of every format; its header test, data checks, finish check and rename then run as
// the carving pass runs them. The first input byte picks the cluster size.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/formats/format_choice_table.h"
#include "engine/formats/signature_index.h"
#include "engine/formats/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static format_tally* tallies = build_signature_index(format_choice_table);
  (void)tallies;
  if (size < 2) return 0;
  const u32 block_size = (data[0] & 1) != 0 ? 4096 : 512;
  const std::vector<u8> image(data + 1, data + size);
  {
    // Exactly the input's bytes: the header tests must not read past a short block either.
    file_recovery none{}, scratch{};
    reset_file_recovery(&none);
    reset_file_recovery(&scratch);
    find_header(image.data(), static_cast<u32>(image.size()), 0, &none, &scratch);
  }
  std::vector<u8> block(image);
  block.resize(65536 > image.size() ? 65536 : image.size(), 0);  // the pass reads at least 64 KiB
  file_recovery current{}, fresh{};
  reset_file_recovery(&current);
  reset_file_recovery(&fresh);
  fresh.block_size = block_size;
  if (find_header(block.data(), static_cast<u32>(block.size()), 0, &current, &fresh) != HEADER_FOUND) return 0;
  copy_file_recovery(&current, &fresh);
  current.block_size = block_size;
  std::FILE* out = fuzzsupport::output_file_with(image.data(), image.size(), &current);
  std::vector<u8> buffer(2 * std::size_t{block_size}, 0);
  for (std::size_t offset = 0; offset < image.size() && current.data_check != nullptr; offset += block_size) {
    std::memmove(buffer.data(), buffer.data() + block_size, block_size);
    std::memset(buffer.data() + block_size, 0, block_size);
    std::memcpy(buffer.data() + block_size, image.data() + offset,
                std::min<std::size_t>(block_size, image.size() - offset));
    const int status = current.data_check(buffer.data(), 2 * block_size, &current);
    current.file_size += block_size;
    if (status == DATA_CHECK_END) break;
  }
  current.file_size = image.size();
  if (current.file_check != nullptr) current.file_check(&current);
  std::fclose(out);
  current.output_file = nullptr;
  if (current.file_rename != nullptr) current.file_rename(&current);
  std::remove(current.file_name);
  return 0;
}
