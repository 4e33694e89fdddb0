/*
 * Works out the entry lists that the two scans should give for a simulated volume. The tree walk
 * follows children() from a directory downwards and takes each file's default stream; the MFT
 * version replays the attributes of each record in use through record_reading and only then, when
 * all directories are known, builds the paths from parent ids. Both reduce a file to extents and
 * count them with count_fragments. No lock is taken here, so the volume must stay unchanged during
 * a call.
 */
#include "defrag/native/sim/sim_truth.h"

#include <algorithm>
#include <map>

namespace kvsim {

namespace {

std::u16string root_path(char letter) { return std::u16string(u"\\??\\") + char16_t(letter) + u":\\"; }

void add_runs(std::vector<ExtentTruth>* extents, const std::vector<Run>& runs, size_t first, size_t count, uint64_t vcn) {
  // A hole adds no extent but still moves the VCN on: 4 clusters at LCN 100, a hole of 2 and 3
  // clusters at LCN 200 give {0, 100, 4} and {6, 200, 3} when vcn starts at 0.
  for (size_t i = first; i < first + count; i++) {
    if (runs[i].lcn != kNoLcn) extents->push_back({vcn, runs[i].lcn, runs[i].length});
    vcn += runs[i].length;
  }
}

// As the MFT scanner decodes a run list: a run whose LCN offset is 0 has no clusters, so a
// first run at LCN 0 (the boot file's) reads as a hole.
void add_decoded_runs(std::vector<ExtentTruth>* extents, const std::vector<Run>& runs, size_t first, size_t count,
                      uint64_t vcn) {
  uint64_t previous = 0;
  for (size_t i = first; i < first + count; i++) {
    if (runs[i].lcn != kNoLcn) {
      if (runs[i].lcn != previous) extents->push_back({vcn, runs[i].lcn, runs[i].length});
      previous = runs[i].lcn;
    }
    vcn += runs[i].length;
  }
}

EntryTruth walked(const File& f, const std::u16string& name, const std::u16string& path) {
  EntryTruth e;
  e.name = name;
  e.path = path;
  e.attributes = f.attributes;
  int s = default_stream(f);
  if (s >= 0 && !f.open_status && !f.streams[s].resident) add_runs(&e.extents, f.streams[s].runs, 0, f.streams[s].runs.size(), 0);
  count_fragments(&e);
  return e;
}

void walk(Volume& v, uint64_t directory, const std::u16string& path, std::vector<EntryTruth>* out) {
  // An entry comes before what lies below it. The loop holds a reference into the cached child
  // lists across the recursion, so nothing may mark that cache stale during a walk.
  for (const auto& [id, link] : v.children(directory)) {
    const File& f = v.file(id);
    const std::u16string& name = f.links[link].name;
    std::u16string child = path + (path.back() == u'\\' ? u"" : u"\\") + name;
    out->push_back(walked(f, name, child));
    // 0x400 is the bit that record_reading sets for $REPARSE_POINT; such a directory is listed but
    // not entered.
    if (f.directory && !(f.attributes & 0x400)) walk(v, id, child, out);
  }
}

const char16_t* type_stream_name(uint32_t type) {
  switch (type) {
    case 0x20: return u":$ATTRIBUTE_LIST";
    case 0x50: return u":$SECURITY_DESCRIPTOR";
    case 0x80: return u":$DATA";
    case 0x90: return u":$INDEX_ROOT";
    case 0xA0: return u":$INDEX_ALLOCATION";
    case 0xB0: return u":$BITMAP";
    case 0xC0: return u":$REPARSE_POINT";
    case 0xD0: return u":$EA_INFORMATION";
    case 0xE0: return u":$EA";
    case 0x100: return u":$LOGGED_UTILITY_STREAM";
    default: return nullptr;
  }
}

// An empty key stands for the file's main entry. Index attributes named $I30 of types 0x90, 0xA0
// and 0xB0 all reduce to it, as does unnamed $DATA. An unnamed attribute must have a type in the
// table above, because null cannot become a string.
std::u16string stream_key(const File& f, const AttributePlacement& a) {
  std::u16string key = a.stream >= 0 && !f.streams[a.stream].name.empty() ? f.streams[a.stream].name
                                                                           : type_stream_name(a.type);
  for (const char16_t* own : {u"$DATA", u":$DATA", u"$I30", u":$I30", u"$INDEX_ALLOCATION", u":$INDEX_ALLOCATION"})
    if (key == own) return u"";
  return key;
}

// One base record as the scanner reads it: its entries in the order they are made.
struct record_reading {
  const File& f;
  uint32_t attributes;
  uint64_t parent = kRootRecord;
  std::u16string name;
  uint8_t name_space = 0;
  std::vector<std::pair<std::u16string, EntryTruth>> entries;

  EntryTruth& entry(const std::u16string& key) {
    for (auto& [k, e] : entries)
      if (k == key) return e;
    entries.push_back({key, EntryTruth()});
    return entries.back().second;
  }

  // The 0x30 attributes have to be read before the mapped streams, whose $BADCLUS test uses the
  // name found so far.
  void read(const AttributePlacement& a, const FilePlan& plan) {
    if (a.type == 0x10) {
      attributes |= f.attributes & ~0x10u;
      return;
    }
    if (a.type == 0x30) {
      const Link& l = f.links[a.link];
      // A link to itself would make the parent loop in mft_scan_truth run for ever; the root is
      // let through because that loop stops at it.
      if (l.parent == f.id && f.id != kRootRecord) return;
      parent = l.parent;
      uint8_t space = a.dos ? 2 : l.name_space;
      // A name in space 2 gives way to any later one, a name in space 1 only to one in space 0. So
      // LONGNA~1 (2) followed by Longname.txt (1) leaves Longname.txt. The parent above comes from
      // the last link either way.
      if (name.empty() || name_space == 2 || (name_space == 1 && space == 0)) {
        name = (a.dos ? l.dos_name : l.name).substr(0, 259);
        name_space = space;
      }
      return;
    }
    if (a.type == 0xC0) attributes |= 0x400;
    if (a.type == 0x70) return;
    std::u16string key = stream_key(f, a);
    EntryTruth& e = entry(key);
    // The entry already exists at this point, so a resident attribute still shows up, only with no
    // extents.
    bool resident = a.type == 0x20 ? plan.list_resident : (a.stream < 0 || f.streams[a.stream].resident);
    if (resident) return;
    std::u16string upper = upper_case(name);
    if (upper.find(u"$BADCLUS") != std::u16string::npos) return;
    if (a.type == 0x20)
      add_decoded_runs(&e.extents, plan.list_runs, 0, plan.list_runs.size(), 0);
    else
      add_decoded_runs(&e.extents, f.streams[a.stream].runs, a.first_run, a.run_count, a.lowest_vcn);
  }
};

}  // namespace

void count_fragments(EntryTruth* e) {
  e->clusters = e->fragments = 0;
  for (size_t i = 0; i < e->extents.size(); i++) {
    e->clusters += e->extents[i].length;
    // Only LCNs decide: {LCN 100, length 4}, {104, 2}, {200, 1} make 7 clusters in 2 fragments,
    // and a hole between touching extents does not split them.
    if (i == 0 || e->extents[i - 1].lcn + e->extents[i - 1].length != e->extents[i].lcn) e->fragments++;
  }
}

std::vector<EntryTruth> tree_walk_truth(Volume& v, uint64_t directory, const std::u16string& path, bool skip_resident) {
  std::vector<EntryTruth> out;
  walk(v, directory, path, &out);
  if (skip_resident)
    out.erase(std::remove_if(out.begin(), out.end(), [](const EntryTruth& e) { return e.fragments == 0; }), out.end());
  return out;
}

std::vector<EntryTruth> tree_walk_truth(Volume& v, char letter, bool skip_resident) {
  std::vector<EntryTruth> out = {walked(v.file(kRootRecord), u".", root_path(letter))};
  if (skip_resident && out[0].fragments == 0) out.clear();
  std::vector<EntryTruth> below = tree_walk_truth(v, kRootRecord, root_path(letter), skip_resident);
  out.insert(out.end(), below.begin(), below.end());
  return out;
}

std::vector<EntryTruth> mft_scan_truth(Volume& v, char letter, bool skip_resident) {
  struct read_file {
    uint64_t parent;
    std::vector<EntryTruth> entries;  // in list order: the last made first
  };
  std::map<uint64_t, read_file> files;
  for (const auto& [id, f] : v.files()) {
    if (!v.record_in_use(id)) continue;
    const FilePlan& plan = v.plan(id);
    record_reading r{f, f.directory ? 0x10u : 0u};
    for (const AttributePlacement& a : plan.records[0].attributes)
      if (a.type != 0x20) r.read(a, plan);
    if (plan.has_list) {
      r.read({0x20, -1, -1, false, 0, 0, 0, 0}, plan);
      struct listed {
        AttributePlacement a;
        bool in_base;
      };
      std::vector<listed> order;
      for (const auto& a : plan.records[0].attributes)
        if (a.type != 0x20) order.push_back({a, true});
      for (size_t k = 1; k < plan.records.size(); k++)
        for (const auto& a : plan.records[k].attributes) order.push_back({a, false});
      // Extension records are read in type order, and in record order within a type, so a name in
      // record 2 is seen before data in record 1. The base attributes were read above and are
      // passed over in the loop below.
      std::stable_sort(order.begin(), order.end(), [](const listed& x, const listed& y) { return x.a.type < y.a.type; });
      for (const listed& l : order)
        if (!l.in_base) r.read(l.a, plan);
    }
    read_file& out = files[id];
    out.parent = r.parent;
    for (auto it = r.entries.rbegin(); it != r.entries.rend(); ++it) {
      EntryTruth e = it->second;
      e.name = it->first.empty() ? r.name : r.name + u":" + it->first;
      e.attributes = r.attributes;
      e.mft_id = id;
      e.parent_id = r.parent;
      count_fragments(&e);
      // Cleared after the count, so clusters and fragments keep their values and skip_resident
      // does not drop the entry.
      if (e.extents.size() >= 2 && e.extents[0].vcn == e.extents[1].vcn) e.extents.clear();
      out.entries.push_back(e);
    }
  }
  // A directory is named by the first of its entries without ":$" in its name.
  auto directory_entry = [&](uint64_t id) -> const EntryTruth* {
    auto it = files.find(id);
    if (it == files.end()) return nullptr;
    for (const EntryTruth& e : it->second.entries)
      if (e.name.find(u":$") == std::u16string::npos) return &e;
    return nullptr;
  };
  std::vector<EntryTruth> out;
  for (auto& [id, rf] : files) {
    for (EntryTruth& e : rf.entries) {
      std::u16string path = e.name;
      uint64_t parent = e.parent_id;
      while (parent != kRootRecord) {
        const EntryTruth* d = directory_entry(parent);
        path = (d ? d->name : u"") + u"\\" + path;
        parent = d ? d->parent_id : kRootRecord;
      }
      e.path = root_path(letter) + path;
      if (!skip_resident || e.fragments) out.push_back(e);
    }
  }
  return out;
}

}  // namespace kvsim
