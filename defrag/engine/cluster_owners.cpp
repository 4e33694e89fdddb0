/*
 * Keeps runs of clusters ordered by LCN, each with the file holding it, so a range query visits
 * just the runs near that range. The constructor fills the map from the extents of the listed
 * files. `forget` and `note` translate VCNs to LCNs through the file's current block map, which is
 * why one must run before a move changes that map and the other after it.
 */
#include "defrag/engine/cluster_owners.h"

#include <algorithm>

#include "defrag/engine/dispositions.h"

namespace {

struct range {
  uint64_t lcn, length;
};

// Where `length` clusters of the file's data from `vcn` on lie, holes stepped over.
std::vector<range> ranges_of(nvx_filelist_entry* file, uint64_t vcn, uint64_t length) {
  std::vector<range> out;
  for (const layout_piece& p : pieces_of(window_of_move(file, vcn, length))) {
    if (!length) break;
    // The first piece may begin before `vcn`: for a piece at VCN 10 of length 8 and `vcn` 13, 3
    // clusters are skipped and at most 5 taken.
    const uint64_t skip = vcn > p.vcn ? std::min(vcn - p.vcn, p.length) : 0;
    const uint64_t n = std::min(p.length - skip, length);
    if (n) out.push_back({p.lcn + skip, n});
    length -= n;
  }
  return out;
}

}  // namespace

cluster_owners::cluster_owners(job_context* job) {
  if (nvx_filelist_entry* f = job->filelist) {
    do {
      if (nvx_extent* first = f->disposition.blockmap) {
        nvx_extent* e = first;
        do {
          add(e->lcn, e->length, f);
          e = e->next;
        } while (e != first);
      }
      f = f->next;
    } while (f != job->filelist);
  }
}

void cluster_owners::add(uint64_t lcn, uint64_t length, nvx_filelist_entry* file) {
  // A run another entry claims already keeps its first owner.
  if (length) runs_.emplace(lcn, run{length, file});
}

void cluster_owners::forget(nvx_filelist_entry* file, uint64_t vcn, uint64_t length) {
  for (const range& r : ranges_of(file, vcn, length)) {
    const uint64_t end = r.lcn + r.length;
    auto it = runs_.upper_bound(r.lcn);
    // The run starting at or before the range may reach into it, so the walk begins one step back.
    if (it != runs_.begin()) --it;
    while (it != runs_.end() && it->first < end) {
      const uint64_t start = it->first, stop = start + it->second.length;
      if (stop <= r.lcn || it->second.file != file) {
        ++it;
        continue;
      }
      // Erasing comes first because `emplace` would not replace a run with the same start. Cutting
      // [105, 110) out of [100, 120) puts back [100, 105) and [110, 120).
      it = runs_.erase(it);
      if (start < r.lcn) add(start, r.lcn - start, file);
      if (stop > end) add(end, stop - end, file);
    }
  }
}

void cluster_owners::note(nvx_filelist_entry* file, uint64_t vcn, uint64_t length) {
  for (const range& r : ranges_of(file, vcn, length)) add(r.lcn, r.length, file);
}

std::vector<cluster_owners::holder> cluster_owners::holders(uint64_t from, uint64_t to,
                                                            const nvx_filelist_entry* self) const {
  std::vector<holder> out;
  auto r = runs_.upper_bound(from);
  if (r != runs_.begin()) --r;
  for (; r != runs_.end() && r->first < to; ++r) {
    // Clips the run to the range, so that a file is credited only with clusters inside it.
    const uint64_t low = std::max(r->first, from), high = std::min(r->first + r->second.length, to);
    if (low >= high || r->second.file == self) continue;
    auto same = std::find_if(out.begin(), out.end(), [&](const holder& h) { return h.file == r->second.file; });
    if (same == out.end())
      out.push_back({r->second.file, high - low});
    else
      same->clusters += high - low;
  }
  return out;
}
