#include "defrag/engine/dispositions.h"

#include "defrag/native/nvx_ring.h"
#include "defrag/native/nvx_trace.h"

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

void calculate_file_disposition(nvx_filelist_entry* file, uint64_t vcn, uint64_t length, uint64_t target,
                                nvx_filelist_entry* out) {
  *out = *file;
  out->disposition = nvx_disposition{file->disposition.clusters, 0, nullptr};
  const char* name = "calculate_file_disposition";
  if (!get_first_block_of_cluster_chain(file, vcn)) {
    nvx_trace(0, "ERROR: %s: get_first_block_of_cluster_chain failed for %ls", name, file->path);
    out->disposition.clusters = 0;
    return;
  }
  nvx_disposition layout = {};
  bool ok = true;
  uint64_t end = vcn + length;
  nvx_extent* first = file->disposition.blockmap;
  nvx_extent* e = first;
  do {
    uint64_t e_end = e->vcn + e->length;
    uint64_t low = e->vcn > vcn ? e->vcn : vcn;
    uint64_t high = e_end < end ? e_end : end;
    if (low >= high) {
      ok = ok && append_extent(&layout, e->vcn, e->lcn, e->length);
    } else {
      // The part before the moved range, the moved part at the target, the part after it.
      if (e->vcn < low) ok = ok && append_extent(&layout, e->vcn, e->lcn, low - e->vcn);
      ok = ok && append_extent(&layout, low, target, high - low);
      target += high - low;
      if (high < e_end) ok = ok && append_extent(&layout, high, e->lcn + (high - e->vcn), e_end - high);
    }
    e = e->next;
  } while (e != first && ok);
  if (ok) {
    uint64_t count = 0;
    out->disposition.blockmap = build_cluster_chains(layout.blockmap, &count);
    out->disposition.fragments = count;
    ok = out->disposition.blockmap != nullptr;
  }
  nvx_ring_destroy(&layout.blockmap);
  if (!ok) {
    nvx_trace(0, "ERROR: %s: not enough memory for %ls", name, file->path);
    nvx_ring_destroy(&out->disposition.blockmap);
    out->disposition.clusters = out->disposition.fragments = 0;
  }
}

int compare_file_dispositions(nvx_filelist_entry* a, nvx_filelist_entry* b) {
  if (!a || !b) return -1;
  uint64_t count_a = 0, count_b = 0;
  nvx_extent* x = build_cluster_chains(a->disposition.blockmap, &count_a);
  nvx_extent* y = build_cluster_chains(b->disposition.blockmap, &count_b);
  int result = count_a == count_b ? 0 : 1;
  if (result == 0 && x) {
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
