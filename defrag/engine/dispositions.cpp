/*
 * Works out where a file's clusters lie from its block map, a circular list of extents that each
 * give VCN, LCN and length. For a move, window_of_move picks the extents the range touches and
 * moved_pieces computes the layout they would have afterwards; pieces_of copies the same window as
 * it stands, and same_layout compares two such lists. A window points into the file's own list, so
 * it holds only while those extents exist. The functions here read the maps without changing them.
 */
#include "defrag/engine/dispositions.h"

#include <algorithm>

#include "defrag/native/nvx_ring.h"
#include "defrag/native/nvx_trace.h"

// Null for a VCN in a gap between extents as well as past the end. Subtracting before comparing
// keeps the range test from overflowing.
nvx_extent* get_first_block_of_cluster_chain(nvx_filelist_entry* file, uint64_t vcn) {
  nvx_extent* first = file ? file->disposition.blockmap : nullptr;
  if (!first) return nullptr;
  nvx_extent* e = first;
  do {
    if (e->vcn <= vcn && vcn - e->vcn < e->length) return e;
    e = e->next;
  } while (e != first);
  return nullptr;
}

// Extents merge on LCN alone: {VCN 0, LCN 100, length 4} and {VCN 16, LCN 104, length 4} give one
// chain of 8, though joined() keeps them apart. The caller owns the returned list and frees it
// with nvx_ring_destroy.
nvx_extent* build_cluster_chains(nvx_extent* blockmap, uint64_t* count) {
  *count = 0;
  nvx_disposition chains = {};
  if (!blockmap) return nullptr;
  uint64_t vcn = blockmap->vcn, lcn = blockmap->lcn, length = blockmap->length;
  auto close = [&]() {
    if (!length) return true;
    if (!append_extent(&chains, vcn, lcn, length)) return false;
    ++*count;
    return true;
  };
  for (nvx_extent* e = blockmap->next; e != blockmap; e = e->next) {
    if (e->lcn == lcn + length) {
      length += e->length;
      continue;
    }
    if (!close()) break;
    vcn = e->vcn;
    lcn = e->lcn;
    length = e->length;
  }
  close();
  return chains.blockmap;
}

layout_piece chain_holding(nvx_filelist_entry* file, nvx_extent* e) {
  nvx_extent* head = file->disposition.blockmap;
  auto follows = [](const nvx_extent* a, const nvx_extent* b) {
    return a->vcn + a->length == b->vcn && a->lcn + a->length == b->lcn;
  };
  // Both walks stop at the head, so the last extent is never taken as the neighbour of the first.
  nvx_extent* first = e;
  while (first != head && follows(first->prev, first)) first = first->prev;
  layout_piece chain{first->vcn, first->lcn, first->length};
  for (nvx_extent* x = first; x->next != head && follows(x, x->next); x = x->next) chain.length += x->next->length;
  return chain;
}

map_window window_of_move(nvx_filelist_entry* file, uint64_t vcn, uint64_t length) {
  map_window window;
  nvx_extent* e = get_first_block_of_cluster_chain(file, vcn);
  if (!e) return window;
  window.first = e;
  uint64_t from = vcn;
  for (;;) {
    window.last = e;
    // Only clusters inside extents use up the length; gaps in VCN do not. With extents of 4 at VCN
    // 0, 4 and 8, a move of 5 from VCN 2 takes 2 here and 3 from the next, so the window ends at
    // the second.
    const uint64_t here = e->vcn + e->length - from;
    if (length <= here || e->next == file->disposition.blockmap) break;
    length -= here;
    e = e->next;
    from = e->vcn;
  }
  return window;
}

std::vector<layout_piece> pieces_of(map_window window) {
  std::vector<layout_piece> out;
  if (!window.first) return out;
  for (nvx_extent* e = window.first;; e = e->next) {
    out.push_back({e->vcn, e->lcn, e->length});
    if (e == window.last) break;
  }
  return out;
}

std::vector<layout_piece> joined(const std::vector<layout_piece>& pieces) {
  std::vector<layout_piece> out;
  for (const layout_piece& p : pieces) {
    if (!p.length) continue;
    if (!out.empty() && out.back().vcn + out.back().length == p.vcn && out.back().lcn + out.back().length == p.lcn)
      out.back().length += p.length;
    else
      out.push_back(p);
  }
  return out;
}

// Expects vcn inside the window's first extent. Moving 5 clusters from VCN 2 to LCN 500 turns {0,
// 100, 4}, {4, 200, 4} into {0, 100, 2}, {2, 500, 5}, {7, 203, 1}.
std::vector<layout_piece> moved_pieces(map_window window, uint64_t vcn, uint64_t length, uint64_t target) {
  std::vector<layout_piece> out;
  if (!window.first) return out;
  uint64_t from = vcn;
  for (nvx_extent* e = window.first;; e = e->next) {
    if (e != window.first) from = e->vcn;
    const uint64_t end = e->vcn + e->length;
    const uint64_t n = std::min(end - from, length);
    // The part before the moved range, the moved part at the target, the part after it.
    if (from > e->vcn) out.push_back({e->vcn, e->lcn, from - e->vcn});
    if (n) out.push_back({from, target, n});
    if (from + n < end) out.push_back({from + n, e->lcn + (from + n - e->vcn), end - from - n});
    target += n;
    length -= n;
    if (e == window.last) break;
  }
  // As the file system reports them: a moved part that lands right behind its neighbour joins it.
  return joined(out);
}

bool same_layout(const std::vector<layout_piece>& a, const std::vector<layout_piece>& b) {
  // Joining first makes an extent reported in two touching parts equal to the same extent reported
  // whole.
  std::vector<layout_piece> x = joined(a), y = joined(b);
  if (x.size() != y.size()) return false;
  for (size_t i = 0; i < x.size(); i++)
    if (x[i].vcn != y[i].vcn || x[i].lcn != y[i].lcn || x[i].length != y[i].length) return false;
  return true;
}

// 0 when the chains match, 1 when they differ, -1 when either file is null.
int compare_file_dispositions(nvx_filelist_entry* a, nvx_filelist_entry* b) {
  if (!a || !b) return -1;
  uint64_t count_a = 0, count_b = 0;
  nvx_extent* x = build_cluster_chains(a->disposition.blockmap, &count_a);
  nvx_extent* y = build_cluster_chains(b->disposition.blockmap, &count_b);
  int result = count_a == count_b ? 0 : 1;
  if (result == 0 && x) {
    // Equal counts let one loop condition serve both lists.
    nvx_extent *p = x, *q = y;
    do {
      if (p->vcn != q->vcn || p->lcn != q->lcn || p->length != q->length) result = 1;
      p = p->next;
      q = q->next;
    } while (p != x && result == 0);
  }
  nvx_ring_destroy(&x);
  nvx_ring_destroy(&y);
  return result;
}

void DbgPrintBlocksOfFile(nvx_extent* blockmap) {
  if (!blockmap) return;
  nvx_extent* e = blockmap;
  do {
    nvx_trace(0, "INFO:  %s: VCN: %llu, LCN: %llu, LENGTH: %u", "DbgPrintBlocksOfFile",
              static_cast<unsigned long long>(e->vcn), static_cast<unsigned long long>(e->lcn),
              static_cast<unsigned>(e->length));
    e = e->next;
  } while (e != blockmap);
}
