// Differential fuzz target: the per-offset index must try exactly the rules a plain scan of the
// sorted rule list would try, in the same order, and pick the same winner. The block's readable
// bytes may end before the rules do, and nothing past them may be read.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "engine/formats/signature_index.h"
#include "engine/disk/base/engine_alloc.h"

namespace {

constexpr int MAX_RULES = 24;
constexpr u32 BLOCK_SIZE = 32;
// A small alphabet makes equal bytes, shared prefixes and duplicates common; its bytes lie in
// three different words of a table's bucket bitmap, so that buckets are counted across words.
constexpr u8 ALPHABET[] = {0x3F, 0x40, 0xC0};

std::vector<int> tried;
u32 accepting = 0;  // bit n: the header test of rule n accepts

template <int N>
int header_test(const u8*, u32, int, const file_recovery*, file_recovery*) {
  tried.push_back(N);
  return (accepting >> N) & 1;
}

template <int... N>
constexpr header_test_fn tests_for(std::integer_sequence<int, N...>, int n) {
  constexpr header_test_fn all[] = {header_test<N>...};
  return all[n];
}

header_test_fn test_of(int n) { return tests_for(std::make_integer_sequence<int, MAX_RULES>{}, n); }

struct Rule {
  u32 offset;
  u32 length;
  u8 value[12];
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < BLOCK_SIZE + 6) return 0;
  const u32 readable = BLOCK_SIZE - data[BLOCK_SIZE + 3] % 20;
  std::vector<u8> block(data, data + readable);
  accepting = data[BLOCK_SIZE] | (data[BLOCK_SIZE + 1] << 8) | (data[BLOCK_SIZE + 2] << 16);
  data += BLOCK_SIZE + 4;
  size -= BLOCK_SIZE + 4;

  std::vector<Rule> rules;
  while (size >= 2 && static_cast<int>(rules.size()) < MAX_RULES) {
    Rule r{};
    r.offset = data[0] % 16;
    r.length = 1 + (data[0] >> 4) % 12;  // shorter and longer than the lookup's word
    if (size < 2 + r.length) break;
    for (u32 i = 0; i < r.length; ++i) r.value[i] = ALPHABET[data[1 + i] % 3];
    rules.push_back(r);
    data += 1 + r.length;
    size -= 1 + r.length;
  }
  if (rules.empty()) return 0;
  for (u8& byte : block) byte = ALPHABET[byte % 3];

  format_tally tally{};
  for (std::size_t n = 0; n < rules.size(); ++n)
    register_signature(rules[n].offset, rules[n].value, rules[n].length, test_of(static_cast<int>(n)), &tally);
  format_choice_row none[] = {{nullptr, 0}};
  engine_free(build_signature_index(none));

  file_recovery current{}, fresh{};
  tried.clear();
  const header_search_result found = find_header(block.data(), readable, 0, &current, &fresh);
  const std::vector<int> index_order = tried;

  // The plain scan: every rule in compare_signatures order (registration order among equals).
  std::vector<int> order(rules.size());
  for (std::size_t n = 0; n < rules.size(); ++n) order[n] = static_cast<int>(n);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    signature_rule ra{nullptr, rules[a].value, rules[a].length, rules[a].offset, nullptr, nullptr};
    signature_rule rb{nullptr, rules[b].value, rules[b].length, rules[b].offset, nullptr, nullptr};
    return compare_signatures(&ra, &rb) < 0;
  });
  std::vector<int> scan_order;
  bool scan_found = false;
  for (int n : order) {
    const Rule& r = rules[n];
    if (r.offset + r.length > readable || !std::equal(r.value, r.value + r.length, block.begin() + r.offset)) continue;
    scan_order.push_back(n);
    if ((accepting >> n) & 1) {
      scan_found = true;
      break;
    }
  }
  free_signature_index();
  if (index_order != scan_order || (found == HEADER_FOUND) != scan_found) std::abort();
  return 0;
}
