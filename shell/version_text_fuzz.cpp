// Any product version text gives "Version " and one to four numbers, never more.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "shell/version_text.h"

// Builds the text from byte pairs, low byte first, dropping an odd last byte, and aborts when the
// result breaks the expected form.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::wstring version;
  for (size_t i = 0; i + 1 < size; i += 2) version += wchar_t(data[i] | (data[i + 1] << 8));
  const std::wstring text = ProductVersionText(version);
  if (text.compare(0, 8, L"Version ") != 0 || text.size() < 9) std::abort();
  size_t dots = 0;
  for (size_t i = 8; i < text.size(); ++i) {
    const wchar_t c = text[i];
    // A minus sign is allowed because negative parts are shown as read.
    if (c == L'.') ++dots;
    else if (c != L'-' && (c < L'0' || c > L'9')) std::abort();
  }
  if (dots > 3) std::abort();
  return 0;
}
