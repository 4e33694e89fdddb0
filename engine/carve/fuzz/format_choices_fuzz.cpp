// The settings reader on fuzzed files: every flag it sets stays 0 or 1.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "engine/carve/carving_settings.h"
#include "engine/formats/format_choice_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (file == nullptr) return 0;
  // The table outlives one input, so it is reset first; otherwise flags set by an earlier input
  // would carry over and a failure could not be repeated from its input alone.
  reset_format_choices(format_choice_table);
  read_format_choices(file, format_choice_table);
  std::fclose(file);
  for (const format_choice_row* row = format_choice_table; row->descriptor != nullptr; ++row)
    if (row->enabled > 1) std::abort();
  return 0;
}
