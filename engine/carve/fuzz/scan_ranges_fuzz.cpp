// Model-based fuzz target: random operations on the scan-range list are mirrored on a plain vector
// of ranges written from the same rules, and every result is checked against a per-sector bitmap
// of what is still to scan (bytes once removed never come back; only removals remove bytes).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/formats/file_recovery.h"
#include "engine/carve/used_space/scan_ranges.h"

namespace {

constexpr u64 SPACE = 2048;  // sectors of 1 byte
// Entry 0 is never handed to the list, because tag 0 stands for a null tally.
format_tally tallies[4];

struct R {
  u64 start, end;
  int tag;  // 0 none, else tallies[tag]
  u32 data;
};
using Model = std::vector<R>;
using Bitmap = std::vector<bool>;

struct Input {
  const u8* p;
  std::size_t n;
  bool empty() const { return n == 0; }
  // Takes two bytes, high byte first, or the single byte that is left, and reduces them modulo
  // limit; a limit of 0 keeps the raw value. Bytes 1 and 2 give 258, and with limit 100 the answer
  // is 58. Exhausted input gives 0, so a run can always finish its current step.
  u64 take(u64 limit) {
    if (n == 0) return 0;
    u64 v = p[0];
    if (n > 1) v = v << 8 | p[1];
    const std::size_t used = n > 1 ? 2 : 1;
    p += used;
    n -= used;
    return limit == 0 ? v : v % limit;
  }
};

[[noreturn]] void fail() { std::abort(); }

int tag_of(const format_tally* t) { return t == nullptr ? 0 : static_cast<int>(t - tallies); }
format_tally* tally_of(int tag) { return tag == 0 ? nullptr : &tallies[tag]; }

// Stops at the head when index reaches the number of ranges, so the model's "one past the last"
// and the list's head mean the same position.
scan_range* node_at(scan_range* head, std::size_t index) {
  scan_range* r = head->next;
  while (index-- > 0 && r != head) r = r->next;
  return r;
}

// The inverse of node_at: the head answers the number of ranges. A pointer that is not in the list
// aborts, which catches an operation that returns a node it has unlinked.
std::size_t index_of(scan_range* head, const scan_range* node) {
  std::size_t i = 0;
  for (scan_range* r = head->next; r != head; r = r->next, ++i)
    if (r == node) return i;
  if (node == head) return i;
  fail();
}

Bitmap coverage(const Model& m) {
  Bitmap b(SPACE, false);
  for (const R& r : m)
    for (u64 s = r.start; s <= r.end && s < SPACE; ++s) b[s] = true;
  return b;
}

// Walks list and model together, checking the links in both directions, equal fields, and ranges
// that ascend without overlap. The first range is exempt from the order check, since it may start
// at 0, the initial previous_end.
void check_same(scan_range* head, const Model& m) {
  std::size_t i = 0;
  u64 previous_end = 0;
  for (scan_range* r = head->next; r != head; r = r->next, ++i) {
    if (r->next->prev != r || r->prev->next != r) fail();
    if (i >= m.size()) fail();
    if (r->start != m[i].start || r->end != m[i].end || tag_of(r->tally) != m[i].tag || r->is_data != m[i].data) fail();
    if (r->end < r->start || (i > 0 && r->start <= previous_end)) fail();
    previous_end = r->end;
  }
  if (i != m.size()) fail();
}

u64 size_of(const R& r) { return r.end - r.start + 1; }

// The rules, restated on the vector.
void model_remove(Model& m, u64 s, u64 e, std::size_t* current, u64* offset) {
  // An inverted interval removes nothing and leaves the current position alone too.
  if (s > e) return;
  for (std::size_t i = 0; i < m.size();) {
    R& r = m[i];
    if (r.end < s || r.start > e) {
      ++i;
    } else if (r.start >= s && r.end <= e) {
      m.erase(m.begin() + static_cast<long>(i));
    } else if (r.start >= s) {
      r.start = e + 1;
      // The tag belongs to the first byte of a range, so it goes when that byte is removed.
      r.tag = 0;
      ++i;
    } else if (r.end <= e) {
      r.end = s - 1;
      ++i;
    } else {
      // The interval lies strictly inside: removing 13..15 from 10..20 leaves 10..12 with its tag
      // and 16..20 without one. The tail is copied before r.end is shortened.
      const R tail{e + 1, r.end, 0, r.data};
      r.end = s - 1;
      m.insert(m.begin() + static_cast<long>(i) + 1, tail);
      i += 2;
    }
  }
  if (current == nullptr) return;
  // A position inside the removed interval moves just behind it; the loop then picks the first
  // range that ends at or after it and raises the offset to that range's start if it falls in a
  // gap. With no such range the index becomes m.size(), the head in the list.
  if (*offset >= s && *offset <= e) *offset = e + 1;
  for (std::size_t i = 0; i < m.size(); ++i) {
    if (m[i].end >= *offset) {
      *current = i;
      if (m[i].start > *offset) *offset = m[i].start;
      return;
    }
  }
  *current = m.size();
}

// A header at the first byte retags the range in place; one further in splits it, and the part
// from the header on becomes a tagged data range whose index is returned. An offset outside the
// range changes nothing.
std::size_t model_split_header(Model& m, std::size_t i, u64 offset, int tag) {
  R& r = m[i];
  if (offset == r.start) {
    r.tag = tag;
    r.data = 1;
    return i;
  }
  if (offset < r.start || offset > r.end) return i;
  const R tail{offset, r.end, tag, 1};
  // Shorten r before inserting, because the insertion may move the vector's storage and leave the
  // reference dangling.
  r.end = offset - 1;
  m.insert(m.begin() + static_cast<long>(i) + 1, tail);
  return i + 1;
}

// Changes the data flag from offset to the end of the range. At the start the flag is replaced in
// place and the tag stays; further in, an equal flag needs no split, and a different one makes an
// untagged tail.
std::size_t model_add_data(Model& m, std::size_t i, u64 offset, u32 data) {
  R& r = m[i];
  if (offset < r.start || offset > r.end) return i;
  if (offset == r.start) {
    r.data = data;
    return i;
  }
  if (r.data == data) return i;
  const R tail{offset, r.end, 0, data};
  r.end = offset - 1;
  m.insert(m.begin() + static_cast<long>(i) + 1, tail);
  return i + 1;
}

// Moves each start up to the next position congruent to start_offset modulo block. With block 8
// and start_offset 3 the grid is 3, 11, 19, so a range starting at 5 begins at 11 and loses its
// tag.
void model_align(Model& m, u64 start_offset, u64 block) {
  for (std::size_t i = 0; i < m.size();) {
    R& r = m[i];
    // The first grid point at or after the start.
    u64 aligned = r.start;
    while ((aligned + block - start_offset % block) % block != 0) ++aligned;
    if (aligned != r.start) {
      r.start = aligned;
      r.tag = 0;
    }
    // A range reduced to a single byte goes as well, not only one whose start passed its end.
    if (r.start >= r.end)
      m.erase(m.begin() + static_cast<long>(i));
    else
      ++i;
  }
}

std::size_t model_consume(Model& m, u64 block, std::size_t i, u64 file_size) {
  u64 rounded = 0;
  while (rounded < file_size) rounded += block;
  u64 consumed = 0;
  while (i < m.size()) {
    // Compares with the unrounded size: once the file's own bytes are covered, the padding is not
    // taken from the next range.
    if (consumed >= file_size) return i;
    R& r = m[i];
    if (r.data) {
      if (consumed + size_of(r) > rounded) {
        r.start += rounded - consumed;
        r.tag = 0;
        r.data = 1;
        return i;
      }
      consumed += size_of(r);
    }
    m.erase(m.begin() + static_cast<long>(i));
  }
  return m.size();
}

long model_split_error(Model& m, std::size_t i, u64 error_offset, u64 block) {
  const u64 target = error_offset / block * block;
  u64 consumed = 0;
  long found = -1;
  for (; i < m.size() && consumed < error_offset; ++i) {
    if (!m[i].data) continue;
    if (consumed + size_of(m[i]) <= target) {
      consumed += size_of(m[i]);
      continue;
    }
    if (target > consumed) {
      found = static_cast<long>(i);
      break;
    }
  }
  if (found < 0 || m[found].tag == 0) return -1;
  // The target lies strictly inside the range found, so both parts keep at least one byte.
  const u64 restart = m[found].start + (target - consumed);
  const std::size_t next = static_cast<std::size_t>(found) + 1;
  // An untagged range that follows without a gap is extended backwards over the cut-off bytes
  // instead of gaining a new neighbour; its data flag stays as it was.
  if (next < m.size() && m[next].start == m[found].end + 1 && m[next].tag == 0) {
    m[next].start = restart;
    m[found].end = restart - 1;
    return static_cast<long>(next);
  }
  const R tail{restart, m[found].end, 0, 1};
  m[found].end = restart - 1;
  m.insert(m.begin() + static_cast<long>(next), tail);
  return static_cast<long>(next);
}

// Looks backwards from the range before current for a tagged one, giving up after 10 ranges or 1
// GiB of untagged bytes. The ranges here stay below SPACE, so only the count of ranges can end the
// search early.
long model_step_back(const Model& m, std::size_t current) {
  u64 passed = 0;
  int examined = 0;
  for (std::size_t i = current; i-- > 0 && examined < 10 && passed < 1073741824;) {
    ++examined;
    if (m[i].tag != 0) return static_cast<long>(i);
    passed += size_of(m[i]);
  }
  return -1;
}

bool subset(const Bitmap& inner, const Bitmap& outer) {
  for (u64 s = 0; s < SPACE; ++s)
    if (inner[s] && !outer[s]) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in{data, size};
  for (int t = 1; t < 4; ++t) tallies[t].descriptor = nullptr;
  scan_range head;
  init_scan_range_head(&head);
  Model model;
  // A few sorted, separate ranges to start from.
  u64 position = in.take(64);
  const u64 count = 1 + in.take(6);
  for (u64 k = 0; k < count && position < SPACE - 1; ++k) {
    const u64 length = 1 + in.take(400);
    const u64 end = position + length - 1 < SPACE - 1 ? position + length - 1 : SPACE - 1;
    const int tag = static_cast<int>(in.take(4));
    const u32 is_data = in.take(4) != 0;
    append_scan_range(&head, position, end, tally_of(tag), is_data);
    model.push_back({position, end, tag, is_data});
    // Leaves at least one free byte between ranges, so none of the initial ones touch.
    position = end + 2 + in.take(100);
  }
  check_same(&head, model);

  for (int step = 0; step < 64 && !in.empty(); ++step) {
    const Bitmap before = coverage(model);
    const u64 op = in.take(9);
    // Block sizes are powers of two from 1 to 128.
    const u64 block = u64{1} << in.take(8);
    bool coverage_may_shrink = true;
    // Only removal and alignment are tried on an empty list; the other operations need a range to
    // start from.
    if (model.empty() && op != 0 && op != 3) break;
    const std::size_t index = model.empty() ? 0 : static_cast<std::size_t>(in.take(model.size()));
    switch (op) {
      case 0: {
        const u64 s = in.take(SPACE), e = in.take(SPACE);
        std::size_t model_current = index;
        u64 offset = in.take(SPACE);
        u64 node_offset = offset;
        scan_range* current = node_at(&head, index);
        remove_scan_interval(&head, s, e, &current, &node_offset);
        model_remove(model, s, e, &model_current, &offset);
        check_same(&head, model);
        // The list's current node and offset must follow the removal just as the model's do,
        // besides the ranges being equal.
        if (index_of(&head, current) != model_current || node_offset != offset) fail();
        // Exactly the bytes of [s, e] went.
        Bitmap expected = before;
        for (u64 b = s; b <= e && b < SPACE; ++b) expected[b] = false;
        if (s <= e && coverage(model) != expected) fail();
        break;
      }
      case 1: {
        const u64 offset = in.take(SPACE);
        // Tags run from 1 to 3, so a split at a header always has a tally.
        const int tag = 1 + static_cast<int>(in.take(3));
        scan_range* r = split_scan_range_at_header(node_at(&head, index), offset, tally_of(tag));
        if (index_of(&head, r) != model_split_header(model, index, offset, tag)) fail();
        coverage_may_shrink = false;
        break;
      }
      case 2: {
        const u64 offset = in.take(SPACE);
        const u32 is_data = in.take(2) != 0;
        scan_range* r = file_add_data(node_at(&head, index), offset, is_data);
        if (index_of(&head, r) != model_add_data(model, index, offset, is_data)) fail();
        coverage_may_shrink = false;
        break;
      }
      case 3:
      case 8: {
        const u64 start_offset = in.take(SPACE);
        align_scan_ranges(&head, start_offset, static_cast<u32>(block));
        model_align(model, start_offset, block);
        break;
      }
      case 4: {
        const u64 file_size = in.take(SPACE);
        scan_range* r = consume_file_blocks(static_cast<u32>(block), 1, &head, node_at(&head, index), file_size);
        if (index_of(&head, r) != model_consume(model, block, index, file_size)) fail();
        break;
      }
      case 5: {
        const u64 error_offset = in.take(SPACE);
        scan_range* r = split_at_error_block(node_at(&head, index), &head, error_offset, static_cast<u32>(block));
        const long expected = model_split_error(model, index, error_offset, block);
        // A null answer and the model's -1 must coincide before the positions can be compared.
        if ((r == nullptr) != (expected < 0)) fail();
        if (r != nullptr && index_of(&head, r) != static_cast<std::size_t>(expected)) fail();
        coverage_may_shrink = false;
        break;
      }
      case 6: {
        // One value more than there are ranges lets the search also start from the head, behind
        // the last range.
        const std::size_t current_index = static_cast<std::size_t>(in.take(model.size() + 1));
        scan_range* current = node_at(&head, current_index);
        u64 offset = 0;
        const int found = step_back_to_header(&head, &current, &offset);
        const long expected = model_step_back(model, current_index);
        if ((found == 0) != (expected >= 0)) fail();
        if (found == 0 && (index_of(&head, current) != static_cast<std::size_t>(expected) ||
                           offset != model[static_cast<std::size_t>(expected)].start))
          fail();
        coverage_may_shrink = false;
        break;
      }
      default: {
        const u64 offset = in.take(SPACE);
        // An offset that lies in no range is expected to answer the first range.
        std::size_t expected = 0;
        for (std::size_t i = 0; i < model.size(); ++i)
          if (model[i].start <= offset && offset <= model[i].end) {
            expected = i;
            break;
          }
        if (index_of(&head, range_containing(&head, offset)) != expected) fail();
        coverage_may_shrink = false;
        break;
      }
    }
    check_same(&head, model);
    const Bitmap after = coverage(model);
    if (!subset(after, before)) fail();
    // Splits, flag changes and searches must keep every byte, so for them the coverage has to be
    // equal and not merely a subset.
    if (!coverage_may_shrink && after != before) fail();
  }
  free_scan_ranges(&head);
  return 0;
}
