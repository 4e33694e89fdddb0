/*
 * Keeps a volume's files and its cluster use as two views that must agree: each file's run lists,
 * and tags_, which says for every cluster which file, stream and VCN it holds, with 0 for none.
 * append_run changes both together and clusters_consistent compares them. children() serves
 * directory lists from a cache that add_file marks stale, and fault() decides whether a request is
 * to fail by arrangement. Nothing here locks; a caller such as the router holds the volume's lock.
 */
#include "defrag/native/sim/sim_volume.h"

#include <algorithm>
#include <cwctype>

namespace kvsim {

namespace {

constexpr uint32_t kDirectoryAttribute = 0x10;

char16_t fold(char16_t c) {
  if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - u'a' + u'A');
  if (c < 0x80) return c;
  return static_cast<char16_t>(std::towupper(static_cast<wint_t>(c)));
}

bool less_ignoring_case(const std::u16string& a, const std::u16string& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; i++) {
    char16_t x = fold(a[i]), y = fold(b[i]);
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

}  // namespace

uint64_t Stream::clusters_in_map() const {
  uint64_t total = 0;
  for (const Run& r : runs) total += r.length;
  return total;
}

// The vectors are sized from config_, as the parameter has been moved from; members are set up in
// declaration order, so config_ must be declared before them.
Volume::Volume(VolumeConfig config)
    : config_(std::move(config)), tags_(config_.total_clusters, 0), pending_(config_.total_clusters, 0) {
  File& root = files_[kRootRecord];
  root.id = kRootRecord;
  root.directory = true;
  root.attributes = kDirectoryAttribute;
  root.links.push_back({kRootRecord, u".", 3, u""});
  Stream index_root;
  index_root.type = 0x90;
  index_root.name = u"$I30";
  index_root.resident = true;
  index_root.resident_size = 48;
  root.streams.push_back(index_root);
}

File& Volume::add_file(uint64_t id, uint64_t parent, const std::u16string& name, bool directory) {
  File& f = files_[id];
  f.id = id;
  f.directory = directory;
  f.attributes = directory ? kDirectoryAttribute : 0x20;
  f.links.push_back({parent, name, 1, u""});
  if (directory) {
    Stream index_root;
    index_root.type = 0x90;
    index_root.name = u"$I30";
    index_root.resident = true;
    index_root.resident_size = 48;
    f.streams.push_back(index_root);
  }
  children_valid_ = false;
  return f;
}

uint64_t Volume::next_free_id() const {
  uint64_t id = files_.empty() ? 0 : files_.rbegin()->first + 1;
  if (id < 64) id = 64;
  // The new base record must not be one that holds another file's attributes.
  while (id < record_owner_.size() && record_owner_[id] >= 0) id++;
  return id;
}

// file + 1 keeps file 0 from giving 0, which means free. File 5, stream 1, VCN 3 gives
// 0x60100000003. Only the low 8 bits of the stream and the low 32 of the VCN fit.
uint64_t Volume::tag(uint64_t file, uint32_t stream, uint64_t vcn) {
  return ((file + 1) << 40) | (uint64_t(stream & 0xFF) << 32) | (vcn & 0xFFFFFFFF);
}

void Volume::tag_clusters(uint64_t id, uint32_t stream, uint64_t vcn, uint64_t lcn, uint64_t length) {
  for (uint64_t i = 0; i < length; i++) tags_[lcn + i] = tag(id, stream, vcn + i);
}

bool Volume::append_run(uint64_t id, size_t stream, uint64_t lcn, uint64_t length) {
  // Subtracting keeps the test from overflowing: with 100 clusters, LCN 98 leaves room for 2, so a
  // length of 3 is refused. Nothing has changed when false is returned.
  if (lcn >= tags_.size() || length > tags_.size() - lcn) return false;
  for (uint64_t i = 0; i < length; i++)
    if (tags_[lcn + i]) return false;
  Stream& s = files_.at(id).streams.at(stream);
  // Must precede the push, since clusters_in_map() is the new run's first VCN only while the run
  // is not yet in the list.
  tag_clusters(id, static_cast<uint32_t>(stream), s.clusters_in_map(), lcn, length);
  s.runs.push_back({lcn, length});
  return true;
}

void Volume::append_hole(uint64_t id, size_t stream, uint64_t length) {
  files_.at(id).streams.at(stream).runs.push_back({kNoLcn, length});
}

uint64_t Volume::find_free(uint64_t length, uint64_t from) const {
  uint64_t total = tags_.size();
  if (length == 0 || length > total) return kNoLcn;
  // The second pass starts again at 0 and covers the whole volume, so it also finds a run that
  // straddles from. A run does not wrap over the end. With clusters 10 to 13 free and from at 10,
  // length 4 is met at lcn 13 and returns 10.
  for (uint64_t pass = 0, lcn = from % total; pass < 2; pass++, lcn = 0) {
    uint64_t run = 0;
    for (; lcn < total; lcn++) {
      run = tags_[lcn] || pending_[lcn] ? 0 : run + 1;
      if (run == length) return lcn + 1 - length;
    }
  }
  return kNoLcn;
}

uint64_t Volume::free_clusters() const {
  uint64_t free = 0;
  for (uint64_t lcn = 0; lcn < tags_.size(); lcn++) free += !tags_[lcn] && !pending_[lcn];
  return free;
}

// First every mapped cluster must bear its owner's tag, which also exposes two files sharing a
// cluster; then every tagged cluster must be in some map. problem is written only on false and
// must not be null.
bool Volume::clusters_consistent(std::string* problem) const {
  std::vector<uint8_t> mapped(tags_.size(), 0);
  auto check = [&](uint64_t id, uint32_t stream, const std::vector<Run>& runs) {
    uint64_t vcn = 0;
    for (const Run& r : runs) {
      if (r.lcn != kNoLcn) {
        for (uint64_t i = 0; i < r.length; i++) {
          if (tags_[r.lcn + i] != tag(id, stream, vcn + i)) {
            *problem = "cluster " + std::to_string(r.lcn + i) + " does not hold file " + std::to_string(id) +
                       " stream " + std::to_string(stream) + " vcn " + std::to_string(vcn + i);
            return false;
          }
          mapped[r.lcn + i] = 1;
        }
      }
      vcn += r.length;
    }
    return true;
  };
  for (const auto& [id, f] : files_) {
    for (size_t s = 0; s < f.streams.size(); s++)
      if (!check(id, static_cast<uint32_t>(s), f.streams[s].runs)) return false;
    auto plan = plans_.find(id);
    if (plan != plans_.end() && !check(id, kAttributeListStream, plan->second.list_runs)) return false;
  }
  for (uint64_t lcn = 0; lcn < tags_.size(); lcn++) {
    if (tags_[lcn] && !mapped[lcn]) {
      *problem = "cluster " + std::to_string(lcn) + " is used but in no map";
      return false;
    }
  }
  return true;
}

NTSTATUS Volume::fault(Request request, const std::u16string& path, uint64_t target, const Fault** matched) {
  for (Fault& f : faults_) {
    if (f.request != request) continue;
    if (f.target != ~0ULL && f.target != target) continue;
    if (!f.path_part.empty()) {
      std::u16string a = path, b = f.path_part;
      for (auto& c : a) c = fold(c);
      for (auto& c : b) c = fold(c);
      if (a.find(b) == std::u16string::npos) continue;
    }
    // The grace count goes first, then the failures: succeed_first 2 and fail_count 1 let two
    // matching requests pass, fail the third and pass the fourth. A fault that does not fire lets
    // later ones in the list be tried.
    if (f.succeed_first) {
      f.succeed_first--;
      continue;
    }
    if (f.fail_count == 0) continue;
    if (f.fail_count != ~0ULL) f.fail_count--;
    if (matched) *matched = &f;
    return f.status;
  }
  return STATUS_SUCCESS;
}

std::u16string upper_case(const std::u16string& text) {
  std::u16string out = text;
  for (auto& c : out) c = fold(c);
  return out;
}

const std::vector<std::pair<uint64_t, size_t>>& Volume::children(uint64_t directory) {
  if (!children_valid_) {
    children_.clear();
    names_.clear();
    for (const auto& [id, f] : files_) {
      if (id == kRootRecord) continue;
      for (size_t l = 0; l < f.links.size(); l++) {
        // Hidden files get a name entry here but are left out of the directory lists.
        names_.insert({{f.links[l].parent, upper_case(f.links[l].name)}, {id, l}});
        if (!f.hidden) children_[f.links[l].parent].push_back({id, l});
      }
    }
    for (auto& [dir, list] : children_) {
      std::sort(list.begin(), list.end(), [&](const auto& a, const auto& b) {
        return less_ignoring_case(files_.at(a.first).links[a.second].name, files_.at(b.first).links[b.second].name);
      });
    }
    children_valid_ = true;
  }
  // Lets a directory without children return a reference too; a reference to a filled list is good
  // only until the next rebuild.
  static const std::vector<std::pair<uint64_t, size_t>> none;
  auto it = children_.find(directory);
  return it == children_.end() ? none : it->second;
}

}  // namespace kvsim
