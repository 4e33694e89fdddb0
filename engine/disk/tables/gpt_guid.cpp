#include "engine/disk/tables/gpt_guid.h"

#include <algorithm>

int guid_compare(const u8* a, const u8* b) {
  for (int i = 0; i < 16; ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

void guid_swap_fields(u8* guid) {
  std::reverse(guid, guid + 4);
  std::reverse(guid + 4, guid + 6);
  std::reverse(guid + 6, guid + 8);
}
