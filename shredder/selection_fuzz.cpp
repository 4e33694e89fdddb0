// The selection parser over any buffer: every path starts with the folder and comes from the
// examined part of the buffer.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "shredder/selection.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool folder = data[0] & 1;
  std::wstring buffer;
  for (size_t i = 1; i + 1 < size; i += 2) buffer.push_back(wchar_t(data[i] | (data[i + 1] << 8)));
  const std::wstring first = buffer.substr(0, buffer.find(L'\0'));
  size_t total = first.size();
  for (const std::wstring& path : ParseSelection(buffer, folder)) {
    if (path.compare(0, first.size(), first) != 0) std::abort();
    if (folder) {
      total += path.size() - first.size();
      if (total > kSelectionExamined) std::abort();
    }
  }
  return 0;
}
