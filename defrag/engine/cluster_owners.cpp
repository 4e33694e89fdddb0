#include "defrag/engine/cluster_owners.h"

#include <algorithm>

cluster_owners::cluster_owners(job_context* job) {
  if (nvx_filelist_entry* f = job->filelist) {
    do {
      note(f);
      f = f->next;
    } while (f != job->filelist);
  }
}

void cluster_owners::forget(nvx_filelist_entry* file) {
  if (nvx_extent* first = file->disposition.blockmap) {
    nvx_extent* e = first;
    do {
      auto found = runs_.find(e->lcn);
      if (found != runs_.end() && found->second.file == file) runs_.erase(found);
      e = e->next;
    } while (e != first);
  }
}

void cluster_owners::note(nvx_filelist_entry* file) {
  if (nvx_extent* first = file->disposition.blockmap) {
    nvx_extent* e = first;
    do {
      // A run another entry claims already keeps its first owner.
      if (e->length) runs_.emplace(e->lcn, run{e->length, file});
      e = e->next;
    } while (e != first);
  }
}

std::vector<cluster_owners::holder> cluster_owners::holders(uint64_t from, uint64_t to,
                                                            const nvx_filelist_entry* self) const {
  std::vector<holder> out;
  auto r = runs_.upper_bound(from);
  if (r != runs_.begin()) --r;
  for (; r != runs_.end() && r->first < to; ++r) {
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
