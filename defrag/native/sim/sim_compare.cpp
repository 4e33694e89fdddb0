/*
 * Flattens the native layer's circular lists into plain vectors and sets a file list against the
 * truth. listed_entries and listed_regions copy a ring once round from its head. compare_lists
 * then pairs entries by path and name, so order plays no part, and returns text that is empty when
 * both sides agree.
 */
#include "defrag/native/sim/sim_compare.h"

#include <map>
#include <sstream>

namespace kvsim {

namespace {

// Characters from 0x80 up print as '?', so two different names can look alike in a message; the
// comparison itself uses the full UTF-16 text.
std::string narrow(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

std::string describe(const EntryTruth& e) {
  std::ostringstream out;
  out << "'" << narrow(e.name) << "' at '" << narrow(e.path) << "' attributes " << std::hex << e.attributes
      << std::dec << " clusters " << e.clusters << " fragments " << e.fragments << " ids " << e.mft_id << "/"
      << e.parent_id << " map";
  for (const ExtentTruth& x : e.extents) out << " (" << x.vcn << "," << x.lcn << "," << x.length << ")";
  return out.str();
}

}  // namespace

std::vector<EntryTruth> listed_entries(nvx_filelist_entry* list) {
  std::vector<EntryTruth> out;
  // A null head is an empty list. In a ring the end test is already true at the head, hence the
  // loop that tests after the first entry.
  if (!list) return out;
  nvx_filelist_entry* e = list;
  do {
    EntryTruth t;
    if (e->name) t.name.assign(reinterpret_cast<const char16_t*>(e->name));
    if (e->path) t.path.assign(reinterpret_cast<const char16_t*>(e->path));
    t.attributes = e->attributes;
    t.clusters = e->disposition.clusters;
    t.fragments = e->disposition.fragments;
    t.mft_id = e->mft_id;
    t.parent_id = e->parent_id;
    if (nvx_extent* first = e->disposition.blockmap) {
      nvx_extent* x = first;
      do {
        t.extents.push_back({x->vcn, x->lcn, x->length});
        x = x->next;
      } while (x != first);
    }
    out.push_back(t);
    e = e->next;
  } while (e != list);
  return out;
}

std::string compare_lists(const std::vector<EntryTruth>& expected, const std::vector<EntryTruth>& actual,
                          bool compare_ids) {
  // Each match is erased below, so an entry listed twice must also be expected twice; whatever
  // remains is missing.
  std::multimap<std::u16string, const EntryTruth*> wanted;
  for (const EntryTruth& e : expected) wanted.insert({e.path + u"|" + e.name, &e});
  std::ostringstream problems;
  int shown = 0;
  for (const EntryTruth& a : actual) {
    auto it = wanted.find(a.path + u"|" + a.name);
    if (it == wanted.end()) {
      // Counting goes on past the ten differences printed: with 12, ten are described and the last
      // line gives 12.
      if (shown++ < 10) problems << "unexpected " << describe(a) << "\n";
      continue;
    }
    const EntryTruth& e = *it->second;
    bool same = e.attributes == a.attributes && e.extents == a.extents && e.clusters == a.clusters &&
                e.fragments == a.fragments && (!compare_ids || (e.mft_id == a.mft_id && e.parent_id == a.parent_id));
    if (!same && shown++ < 10) problems << "expected " << describe(e) << "\n     got " << describe(a) << "\n";
    wanted.erase(it);
  }
  for (const auto& [key, e] : wanted)
    if (shown++ < 10) problems << "missing " << describe(*e) << "\n";
  if (shown > 10) problems << "... " << shown << " differences in all\n";
  return problems.str();
}

std::vector<std::pair<uint64_t, uint64_t>> listed_regions(nvx_free_region* ring) {
  std::vector<std::pair<uint64_t, uint64_t>> out;
  if (nvx_free_region* r = ring) {
    do {
      out.push_back({r->lcn, r->length});
      r = r->next;
    } while (r != ring);
  }
  return out;
}

}  // namespace kvsim
