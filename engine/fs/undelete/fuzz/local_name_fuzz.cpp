// libFuzzer target for the local name rule: whatever the name, the result is one non-empty
// component of at most 255 units, never "." or "..", no device name, no trailing dot or blank.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/fs/undelete/local_name.h"

namespace {

void check(const std::string& name) {
  if (name.empty() || name.size() > LOCAL_NAME_MAX_UNITS) std::abort();
  if (name == "." || name == ".." || is_device_name(name)) std::abort();
  if (name.back() == '.' || name.back() == ' ') std::abort();
  for (unsigned char c : name)
    if (c < 32 || c == '/' || c == '\\' || c == ':') std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string name(reinterpret_cast<const char*>(data), size);
  if (name.find('\0') != std::string::npos) return 0;  // names are C texts
  const std::string safe = local_safe_name(name);
  check(safe);
  check(local_numbered_name(safe, 1 + static_cast<unsigned>(size % 70000)));
  return 0;
}
