// The NTFS records of the simulated volume: where each attribute of a file lies (its base
// record, child records behind an attribute list) and the record bytes written from that plan.
#include <algorithm>

#include "defrag/native/sim/sim_volume.h"
#include "ondisk/ntfs_writer_test_support.h"

namespace kvsim {

namespace {

// These bytes of a record are out of reach for attributes: 0x38 before the first one and 8 for the
// end marker. A 1024-byte record so leaves 1024 - 56 - 8 = 960 bytes, the room that plan_file
// works with.
constexpr uint32_t kFirstAttribute = 0x38, kEndMarker = 8;
constexpr uint32_t kStandardInformationSize = 72, kVolumeInformationSize = 12, kReparseValueSize = 8;
// size_mft makes the MFT this many records larger than the owner table.
constexpr uint64_t kSpareRecords = 16;

// Converts the slice [first, first + count), which must lie within runs. Holes keep their length
// and change only their marker.
std::vector<ntfs_writer::run> writer_runs(const std::vector<Run>& runs, size_t first, size_t count) {
  std::vector<ntfs_writer::run> out;
  for (size_t i = first; i < first + count; i++)
    out.push_back({runs[i].lcn == kNoLcn ? ntfs_writer::kSparse : runs[i].lcn, runs[i].length});
  return out;
}

// An NTFS file reference has the record number in the low 48 bits and the sequence number in the
// high 16: record 5 with sequence 2 gives 0x0002000000000005.
uint64_t reference(uint64_t number, uint16_t sequence) { return number | (uint64_t(sequence) << 48); }

// The empty name is static because the function returns a reference, which must outlive the call.
const std::u16string& attribute_name(const File& f, const AttributePlacement& a) {
  static const std::u16string none;
  return a.stream >= 0 ? f.streams[a.stream].name : none;
}

}  // namespace

// Sizes and writing of single attributes of a file.
struct attribute_writer {
  const Volume& volume;
  const File& file;
  const FilePlan& plan;

  uint32_t size(const AttributePlacement& a) const {
    switch (a.type) {
      case 0x10:
        return ntfs_writer::resident_size(0, kStandardInformationSize);
      case 0x30: {
        // A file name value has 0x42 fixed bytes before its UTF-16 name, so a name of 8 characters
        // takes 66 + 16 = 82 bytes.
        const Link& l = file.links[a.link];
        return ntfs_writer::resident_size(0, 0x42 + 2 * (a.dos ? l.dos_name : l.name).size());
      }
      case 0x70:
        return ntfs_writer::resident_size(0, kVolumeInformationSize);
      case 0x20:
        return plan.list_resident ? ntfs_writer::resident_size(0, plan.list.size())
                                  : ntfs_writer::non_resident_size(
                                        0, ntfs_writer::encode_run_list(writer_runs(plan.list_runs, 0, plan.list_runs.size())).size(),
                                        false);
      default:
        break;
    }
    // Of the placements without a stream only the reparse point gets here; the others have their
    // own case above.
    if (a.stream < 0) return ntfs_writer::resident_size(0, kReparseValueSize);
    const Stream& s = file.streams[a.stream];
    if (s.resident) return ntfs_writer::resident_size(s.name.size(), s.resident_size);
    // The length of an encoded run list depends on the values in it, so the piece is really
    // encoded to learn its size.
    size_t list = ntfs_writer::encode_run_list(writer_runs(s.runs, a.first_run, a.run_count)).size();
    return ntfs_writer::non_resident_size(s.name.size(), list, s.compressed);
  }

  bool write(ntfs_writer::record_writer& w, const AttributePlacement& a) const {
    const VolumeConfig& c = volume.config();
    switch (a.type) {
      case 0x10:
        // The directory bit (0x10) is masked out here, while the file name attribute is given the
        // attributes with it.
        return w.add_resident(0x10, u"",
                              ntfs_writer::standard_information(static_cast<uint64_t>(file.creation),
                                                                static_cast<uint64_t>(file.change),
                                                                static_cast<uint64_t>(file.access),
                                                                file.attributes & ~0x10u),
                              a.instance);
      case 0x30: {
        const Link& l = file.links[a.link];
        // A parent that is not on the volume is referred to with sequence 1.
        uint16_t parent_sequence = volume.has_file(l.parent) ? volume.file(l.parent).sequence : 1;
        // Name space 2 marks the DOS name, which is an attribute of its own beside the long name
        // of the same link.
        uint8_t name_space = a.dos ? 2 : l.name_space;
        return w.add_resident(0x30, u"",
                              ntfs_writer::file_name(reference(l.parent, parent_sequence), a.dos ? l.dos_name : l.name,
                                                     name_space, static_cast<uint64_t>(file.write), file.attributes),
                              a.instance);
      }
      case 0x70:
        return w.add_resident(0x70, u"", ntfs_writer::volume_information(3, 1, c.dirty ? 1 : 0), a.instance);
      case 0x20: {
        if (plan.list_resident) return w.add_resident(0x20, u"", plan.list, a.instance);
        ntfs_writer::non_resident_value v;
        v.run_list = ntfs_writer::encode_run_list(writer_runs(plan.list_runs, 0, plan.list_runs.size()));
        uint64_t clusters = 0;
        for (const Run& r : plan.list_runs) clusters += r.length;
        // The highest VCN is inclusive: a list in 3 clusters ends at VCN 2. The allocated size
        // counts whole clusters, the data size only the bytes of the list.
        v.highest_vcn = clusters ? clusters - 1 : 0;
        v.allocated_size = clusters * volume.bytes_per_cluster();
        v.data_size = v.initialized_size = plan.list.size();
        return w.add_non_resident(0x20, u"", v, a.instance);
      }
      default:
        break;
    }
    if (a.stream < 0) {
      // Only the tag is set; the data length after it stays 0.
      ntfs_writer::bytes value(kReparseValueSize, 0);
      ntfs_writer::put_u32(value, 0, file.reparse_tag);
      return w.add_resident(0xC0, u"", value, a.instance);
    }
    const Stream& s = file.streams[a.stream];
    // Resident content is written as zeros, since only its size is kept.
    if (s.resident) return w.add_resident(s.type, s.name, ntfs_writer::bytes(s.resident_size, 0), a.instance);
    ntfs_writer::non_resident_value v;
    v.run_list = ntfs_writer::encode_run_list(writer_runs(s.runs, a.first_run, a.run_count));
    uint64_t clusters = 0;
    for (size_t i = a.first_run; i < a.first_run + a.run_count; i++) clusters += s.runs[i].length;
    v.lowest_vcn = a.lowest_vcn;
    // Also inclusive: a piece that starts at VCN 100 with runs of 30 and 20 clusters ends at VCN
    // 149.
    v.highest_vcn = a.lowest_vcn + (clusters ? clusters - 1 : 0);
    v.compressed = s.compressed;
    v.sparse = s.sparse;
    // NTFS states the sizes of a split attribute only in the piece that starts at VCN 0, and they
    // are those of the whole stream, so the allocated size comes from the full map and not from
    // this piece's runs.
    if (a.lowest_vcn == 0) {
      v.allocated_size = s.clusters_in_map() * volume.bytes_per_cluster();
      v.data_size = v.initialized_size = s.data_size;
    }
    return w.add_non_resident(s.type, s.name, v, a.instance);
  }
};

// Plans the records of one file from scratch. The old plan's records and list clusters are
// released first, so that they can be taken again. Then everything goes into the base record if it
// fits; otherwise the streams move to child records and an attribute list is built over all
// pieces. The old plan is copied because its list runs are still needed near the end.
void Volume::plan_file(File& f) {
  FilePlan old = plans_[f.id];
  for (const RecordPlan& r : old.records) {
    if (r.number < record_owner_.size()) record_owner_[r.number] = -1;
    // The hint must drop to the lowest freed number, or new_record would start its search above
    // it.
    record_hint_ = std::min(record_hint_, r.number);
  }
  for (const Run& r : old.list_runs)
    for (uint64_t i = 0; i < r.length; i++) tags_[r.lcn + i] = 0;

  FilePlan plan;
  attribute_writer sizes{*this, f, plan};
  std::vector<AttributePlacement> own, moved;  // base-record attributes, and the others
  // The initializers are type, stream, link, DOS name, first run, run count, lowest VCN and
  // instance; -1 stands for no stream or no link.
  own.push_back({0x10, -1, -1, false, 0, 0, 0, 0});
  for (size_t l = 0; l < f.links.size(); l++) {
    own.push_back({0x30, -1, static_cast<int>(l), false, 0, 0, 0, 0});
    if (!f.links[l].dos_name.empty()) own.push_back({0x30, -1, static_cast<int>(l), true, 0, 0, 0, 0});
  }
  if (f.id == kVolumeRecord) own.push_back({0x70, -1, -1, false, 0, 0, 0, 0});
  std::vector<size_t> order(f.streams.size());
  // Indices are sorted instead of the streams themselves, because placements and open objects
  // refer to a stream by its position in f.streams.
  for (size_t i = 0; i < order.size(); i++) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return f.streams[a].type != f.streams[b].type ? f.streams[a].type < f.streams[b].type
                                                  : f.streams[a].name < f.streams[b].name;
  });
  std::vector<AttributePlacement> streams;
  // Each stream starts as one piece that holds all its runs from VCN 0.
  for (size_t i : order) streams.push_back({f.streams[i].type, static_cast<int>(i), -1, false, 0,
                                           f.streams[i].runs.size(), 0, 0});
  if (f.reparse_tag) streams.push_back({0xC0, -1, -1, false, 0, 0, 0, 0});
  // The reparse point was appended last but belongs before types such as 0xD0 and 0x100. The
  // stable sort keeps the name order within a type.
  std::stable_sort(streams.begin(), streams.end(),
                   [](const AttributePlacement& a, const AttributePlacement& b) { return a.type < b.type; });

  const uint32_t room = config_.record_size - kFirstAttribute - kEndMarker;
  uint32_t total = 0;
  for (const auto& a : own) total += sizes.size(a);
  for (const auto& a : streams) total += sizes.size(a);

  // A child record takes the lowest number that is neither in use nor some file's own.
  auto new_record = [&]() {
    // The search starts at 16 because NTFS keeps the records below for its system files. files_ is
    // asked too, since finalize plans one file after another: a file not yet planned has no entry
    // in the owner table, and its number must stay free for it.
    uint64_t number = std::max<uint64_t>(16, record_hint_);
    while ((number < record_owner_.size() && record_owner_[number] >= 0) || files_.count(number)) number++;
    if (number >= record_owner_.size()) record_owner_.resize(number + 1, -1);
    record_owner_[number] = static_cast<int64_t>(f.id);
    record_hint_ = number + 1;
    return number;
  };

  if (f.id >= record_owner_.size()) record_owner_.resize(f.id + 1, -1);
  // Takes back the base record, which the release at the top gave up along with the child records.
  record_owner_[f.id] = static_cast<int64_t>(f.id);
  RecordPlan base{f.id, {}};
  if (total <= room && !f.force_attribute_list) {
    base.attributes = own;
    base.attributes.insert(base.attributes.end(), streams.begin(), streams.end());
    // Records hold their attributes by ascending type, and the file's own 0x70 may have to go
    // behind a stream of type 0x50.
    std::stable_sort(base.attributes.begin(), base.attributes.end(),
                     [](const AttributePlacement& a, const AttributePlacement& b) { return a.type < b.type; });
    for (size_t i = 0; i < base.attributes.size(); i++) base.attributes[i].instance = static_cast<uint16_t>(i);
    plan.records.push_back(base);
    plans_[f.id] = plan;
    return;
  }

  // Attributes move into child records; a long run list is split into pieces that each fit.
  // The first piece of the MFT's data stays in its base record, as NTFS keeps it: readers learn
  // the MFT's size there.
  for (const AttributePlacement& a : streams) {
    const bool mft_data = f.id == kMftRecord && a.stream >= 0 && a.type == 0x80 && f.streams[a.stream].name.empty() &&
                          !f.streams[a.stream].resident;
    // Whatever fits a child record moves whole. The MFT's data takes the splitting path even when
    // it is small, so that its first piece gets into the base record.
    if (!mft_data && (a.stream < 0 || f.streams[a.stream].resident || sizes.size(a) <= room)) {
      moved.push_back(a);
      continue;
    }
    const Stream& s = f.streams[a.stream];
    size_t first = 0;
    uint64_t vcn = 0;
    while (first < s.runs.size()) {
      const bool in_base = mft_data && first == 0;
      // The base record also has to hold the names and the list, so the MFT's first piece gets
      // only a quarter of the room: 240 of 960 bytes.
      const uint32_t limit = in_base ? room / 4 : room;
      // A piece takes at least one run, so each pass moves on, and then grows until one more run
      // would exceed the limit.
      size_t count = 1;
      while (first + count < s.runs.size()) {
        AttributePlacement trial{a.type, a.stream, -1, false, first, count + 1, vcn, 0};
        if (sizes.size(trial) > limit) break;
        count++;
      }
      (in_base ? own : moved).push_back({a.type, a.stream, -1, false, first, count, vcn, 0});
      // The next piece starts where this one ends, holes included: after runs of 8 and 4 clusters
      // it starts at VCN 12.
      for (size_t i = first; i < first + count; i++) vcn += s.runs[i].length;
      first += count;
    }
  }
  std::vector<RecordPlan> children;
  uint32_t used = room;  // forces a first child
  // Children are filled in order and an earlier one is not revisited. With a room of 960, sizes
  // 500 and 400 share a child and a following 300 opens the next.
  for (AttributePlacement a : moved) {
    uint32_t size = sizes.size(a);
    if (used + size > room) {
      children.push_back({new_record(), {}});
      used = 0;
    }
    a.instance = static_cast<uint16_t>(children.back().attributes.size());
    children.back().attributes.push_back(a);
    used += size;
  }
  // Instances in the base record start at 1, which leaves 0 for the list attribute added below.
  for (size_t i = 0; i < own.size(); i++) own[i].instance = static_cast<uint16_t>(i + 1);

  // The list names every attribute but itself, in type order.
  struct listed {
    AttributePlacement a;
    uint64_t record;
  };
  std::vector<listed> entries;
  for (const auto& a : own) entries.push_back({a, f.id});
  for (const auto& c : children)
    for (const auto& a : c.attributes) entries.push_back({a, c.number});
  // The sort must be stable: pieces of one stream were entered by rising VCN, the base record's
  // first, and have to stay so.
  std::stable_sort(entries.begin(), entries.end(), [](const listed& x, const listed& y) { return x.a.type < y.a.type; });
  for (const listed& e : entries) {
    ntfs_writer::bytes item = ntfs_writer::attribute_list_entry(e.a.type, e.a.lowest_vcn,
                                                                reference(e.record, f.sequence), e.a.instance,
                                                                attribute_name(f, e.a));
    plan.list.insert(plan.list.end(), item.begin(), item.end());
  }
  plan.has_list = true;
  uint32_t own_size = 0;
  for (const auto& a : own) own_size += sizes.size(a);
  // This can be decided only now, as the list's length is known once every piece has its entry.
  plan.list_resident = !f.attribute_list_non_resident &&
                       own_size + ntfs_writer::resident_size(0, plan.list.size()) <= room;
  if (!plan.list_resident) {
    // Rounds up: a list of 5000 bytes needs 2 clusters of 4096.
    uint64_t clusters = (plan.list.size() + bytes_per_cluster() - 1) / bytes_per_cluster();
    // A list that still fits its clusters stays where it is, as a file system keeps it.
    uint64_t had = 0;
    for (const Run& r : old.list_runs) had += r.length;
    if (had == clusters && std::all_of(old.list_runs.begin(), old.list_runs.end(), [&](const Run& r) {
          for (uint64_t i = 0; i < r.length; i++)
            if (tags_[r.lcn + i]) return false;
          return true;
        })) {
      uint64_t vcn = 0;
      for (const Run& r : old.list_runs) {
        tag_clusters(f.id, kAttributeListStream, vcn, r.lcn, r.length);
        vcn += r.length;
      }
      plan.list_runs = old.list_runs;
      // Zero clusters makes the search below yield kNoLcn, so nothing more is allocated.
      clusters = 0;
    }
    uint64_t lcn = clusters ? find_free(clusters, allocation_hint_) : kNoLcn;
    if (lcn != kNoLcn) {
      allocation_hint_ = lcn + clusters;
      tag_clusters(f.id, kAttributeListStream, 0, lcn, clusters);
      plan.list_runs.push_back({lcn, clusters});
    }
  }
  base.attributes = own;
  base.attributes.push_back({0x20, -1, -1, false, 0, 0, 0, 0});
  std::stable_sort(base.attributes.begin(), base.attributes.end(),
                   [](const AttributePlacement& a, const AttributePlacement& b) { return a.type < b.type; });
  // The base record must come first, because record_bytes takes the plan's first record for it.
  plan.records.push_back(base);
  plan.records.insert(plan.records.end(), children.begin(), children.end());
  plans_[f.id] = plan;
}

// Each added run can lengthen the MFT's own run list and so create child records, which is why the
// file is planned again and the need computed anew in every round. With 1024-byte records,
// 4096-byte clusters and 1000 table entries, 1016 records need 254 clusters.
void Volume::size_mft() {
  // The MFT must hold every record: its data stream grows, in pieces of at most 1024
  // clusters, until it does.
  constexpr uint64_t kPiece = 1024;
  File& mft = files_.at(kMftRecord);
  // The bound limits one call to 64 pieces, or 65536 clusters.
  for (int round = 0; round < 64; round++) {
    uint64_t records = record_owner_.size() + kSpareRecords;
    uint64_t needed = (records * config_.record_size + bytes_per_cluster() - 1) / bytes_per_cluster();
    Stream& data = mft.streams.at(0);
    uint64_t have = data.clusters_in_map();
    // The data size covers no more than the clusters present, also when the function ends early
    // for lack of space.
    data.data_size = std::min(have, needed) * bytes_per_cluster();
    if (have >= needed) return;
    uint64_t more = std::min(needed - have, kPiece);
    uint64_t lcn = find_free(more, config_.mft_zone_start);
    if (lcn == kNoLcn || !append_run(kMftRecord, 0, lcn, more)) return;
    plan_file(mft);
  }
}

void Volume::finalize() {
  children_valid_ = false;
  if (!is_ntfs()) return;
  // Leaves the hint behind the last cluster in use, so that the search for attribute list clusters
  // starts there.
  for (uint64_t lcn = 0; lcn < tags_.size(); lcn++)
    if (tags_[lcn]) allocation_hint_ = lcn + 1;
  for (auto& [id, f] : files_) plan_file(f);
  // The MFT comes last, since its size depends on the child records that planning the other files
  // has created.
  if (files_.count(kMftRecord)) size_mft();
}

// Has to follow a change to a file's links or streams; otherwise its records and the name index
// still show the old state. On NTFS the file must exist, or at() throws.
void Volume::replan_file(uint64_t id) {
  children_valid_ = false;
  if (is_ntfs()) plan_file(files_.at(id));
}

bool Volume::record_in_use(uint64_t number) const {
  return number < record_owner_.size() && record_owner_[number] >= 0;
}

// Builds the record on each call from the owner's current data and plan. The number must be in
// use: for a free one the owner is -1, which is no file's number, and at() throws.
std::vector<uint8_t> Volume::record_bytes(uint64_t number) const {
  const File& f = files_.at(static_cast<uint64_t>(record_owner_.at(number)));
  const FilePlan& plan = plans_.at(f.id);
  attribute_writer writer{*this, f, plan};
  for (size_t k = 0; k < plan.records.size(); k++) {
    const RecordPlan& r = plan.records[k];
    if (r.number != number) continue;
    uint16_t flags = 1;
    // Bit 1 marks a record in use, bit 2 a directory, and the latter is set in the base record
    // only.
    if (k == 0 && f.directory) flags |= 2;
    // A base record has the base reference 0; a child refers back to its file's base record.
    ntfs_writer::record_writer w(config_.record_size, number, flags, k == 0 ? 0 : reference(f.id, f.sequence),
                                 f.sequence);
    for (const AttributePlacement& a : r.attributes) writer.write(w, a);
    return w.finish();
  }
  return {};
}

}  // namespace kvsim
