/*
 * Builds simulated volumes from a seed: one with a mix of file kinds in a directory tree, one aged
 * by rounds of creating, growing and deleting. Both start with the file system's own structures,
 * add files through an allocator that scatters or reuses clusters, and finalize the volume once at
 * the end. All random choices in a build come from a single generator, so adding, removing or
 * reordering a draw changes everything built after it. Stream sizes are derived from the cluster
 * maps and so are set after clusters are appended.
 */
#include "defrag/native/sim/sim_builder.h"

#include <algorithm>
#include <random>
#include <string>

namespace kvsim {

namespace {

// Hands out clusters from a cursor that moves forward with small gaps, so that files lie
// interleaved and free space is scattered.
class allocator {
 public:
  // Clusters below `start` (the MFT zone) are left alone.
  allocator(Volume& volume, uint64_t start, std::mt19937& random)
      : volume_(volume), start_(start), cursor_(start), random_(random) {}

  // Tries the cursor plus a random gap, then falls back to a search for free space. With the
  // cursor at 100, a gap of 2 and a length of 4, the run is 102-105 and the cursor moves to 106.
  // On false nothing was appended and the cursor stays put.
  bool give(uint64_t id, size_t stream, uint64_t length, int max_gap) {
    uint64_t lcn = cursor_ + std::uniform_int_distribution<int>(0, max_gap)(random_);
    if (lcn + length > volume_.config().total_clusters || !volume_.append_run(id, stream, lcn, length)) {
      // A cursor at the volume's end restarts the search at start_.
      lcn = volume_.find_free(length, cursor_ < volume_.config().total_clusters ? cursor_ : start_);
      // The search may return a place below start_; that is turned down so the reserved area stays
      // untouched.
      if (lcn == kNoLcn || lcn < start_ || !volume_.append_run(id, stream, lcn, length)) return false;
    }
    cursor_ = lcn + length;
    return true;
  }

 private:
  Volume& volume_;
  uint64_t start_;
  uint64_t cursor_;
  // Shared with the caller, so the gaps are drawn from the same sequence as its other choices.
  std::mt19937& random_;
};

// Returns an index and not a reference, because a later push_back can move the streams in memory.
size_t add_stream(File& f, uint32_t type, const std::u16string& name, bool resident, uint32_t resident_size = 0) {
  Stream s;
  s.type = type;
  s.name = name;
  s.resident = resident;
  s.resident_size = resident_size;
  f.streams.push_back(s);
  return f.streams.size() - 1;
}

// To be called after the last append to the stream; the size is a whole number of clusters.
void finish_size(Volume& v, uint64_t id, size_t stream) {
  Stream& s = v.file(id).streams[stream];
  s.data_size = s.clusters_in_map() * v.bytes_per_cluster();
}

File& metafile(Volume& v, uint64_t id, const std::u16string& name, bool directory = false) {
  File& f = v.add_file(id, kRootRecord, name, directory);
  f.hidden = true;
  f.attributes = directory ? 0x16 : 0x06;  // hidden, system
  // 3 means the one name serves as both the Win32 and the DOS name.
  f.links[0].name_space = 3;
  return f;
}

// Widens byte by byte, so it is correct for ASCII text only.
std::u16string ascii(const std::string& text) { return std::u16string(text.begin(), text.end()); }

constexpr uint64_t kLargestPiece = 8;      // clusters an aged file gains at once
constexpr uint64_t kSpareMftRecords = 16;  // free records an MFT keeps beyond the last in use
constexpr uint64_t kMftGrowth = 16;        // clusters an aged MFT grows by

// First fit on big volumes without scanning from the start every time: no free run of a
// length up to the largest piece starts before that length's hint.
class first_fit {
 public:
  // One hint per length, indexed by the length itself; entry 0 is not used.
  first_fit(const Volume& volume, uint64_t largest) : volume_(volume), hints_(largest + 1, 0) {}

  uint64_t find(uint64_t length) {
    // at() throws for a length above the largest given to the constructor.
    uint64_t& hint = hints_.at(length);
    const uint64_t total = volume_.config().total_clusters;
    // A hint at the volume's end records that no run of this length was found, which saves the
    // search until clusters are freed.
    if (hint >= total) return kNoLcn;
    const uint64_t lcn = volume_.find_free(length, hint);
    // The hint stays on the run found and not behind it, since the caller may not take it. Taking
    // clusters needs no update: it can only remove runs, so the hint remains a lower bound.
    hint = lcn == kNoLcn ? total : lcn;
    return lcn;
  }
  // A run of any length may now start just before the freed clusters.
  void freed(uint64_t lcn) {
    // A run of 3 that includes freed cluster 100 can start as early as 98, so that length's hint
    // drops to 98 at most. Near the volume's start the value is held at 0.
    for (uint64_t length = 1; length < hints_.size(); length++)
      hints_[length] = std::min(hints_[length], lcn >= length - 1 ? lcn - (length - 1) : 0);
  }

 private:
  const Volume& volume_;
  std::vector<uint64_t> hints_;
};

// Names a new file like `of` but in upper case: both become POSIX names, which NTFS lets differ
// only by case in one folder. A file that has a twin already gets no other.
void make_case_twin(File& twin, File& of) {
  // Name space 0 marks a file that already has a twin. A name that upper case does not change is
  // left out too, as the twin's name would be identical.
  if (of.links[0].name_space == 0 || upper_case(of.links[0].name) == of.links[0].name) return;
  twin.links[0].name = upper_case(of.links[0].name);
  twin.links[0].name_space = of.links[0].name_space = 0;
}

}  // namespace

// Lays the metafiles out at fixed places: the boot file at cluster 0, the MFT at its zone, the
// rest packed from the middle of the volume on. The offsets follow from the lengths before them,
// so changing one length means moving what comes after. The volume must be empty there and its
// second half large enough. The root's record has to exist already; it is fetched here, not added.
void add_ntfs_metafiles(Volume& v) {
  const uint64_t total = v.config().total_clusters;
  const uint64_t bpc = v.bytes_per_cluster();
  metafile(v, 7, u"$Boot");
  v.append_run(7, add_stream(v.file(7), 0x80, u"", false), 0, 2);
  File& mft = metafile(v, kMftRecord, u"$MFT");
  // The data stream must come first: the code that grows the MFT addresses it as stream 0.
  size_t data = add_stream(mft, 0x80, u"", false);
  size_t bitmap = add_stream(mft, 0xB0, u"", false);
  // The MFT starts in its zone; finalize() grows it where there is room.
  uint64_t zone = v.config().mft_zone_start;
  v.append_run(kMftRecord, data, zone, 16);
  v.append_run(kMftRecord, bitmap, zone + 16, 1);
  finish_size(v, kMftRecord, bitmap);
  metafile(v, kMftMirrRecord, u"$MFTMirr");
  v.append_run(kMftMirrRecord, add_stream(v.file(kMftMirrRecord), 0x80, u"", false), total / 2, 1);
  finish_size(v, kMftMirrRecord, 0);
  metafile(v, 2, u"$LogFile");
  // The mirror takes one cluster at the middle, so the log has offsets 1 to 64 and the next file
  // begins at 65.
  v.append_run(2, add_stream(v.file(2), 0x80, u"", false), total / 2 + 1, 64);
  finish_size(v, 2, 0);
  metafile(v, kVolumeRecord, u"$Volume");
  add_stream(v.file(kVolumeRecord), 0x80, u"", true, 0);
  metafile(v, 4, u"$AttrDef");
  v.append_run(4, add_stream(v.file(4), 0x80, u"", false), total / 2 + 65, 1);
  finish_size(v, 4, 0);
  File& root = v.file(kRootRecord);
  root.attributes = 0x16;
  size_t index = add_stream(root, 0xA0, u"$I30", false);
  add_stream(root, 0xB0, u"$I30", true, 8);
  v.append_run(kRootRecord, index, total / 2 + 66, 4);
  finish_size(v, kRootRecord, index);
  metafile(v, kBitmapRecord, u"$Bitmap");
  // One bit per cluster, rounded up to whole clusters: 65536 clusters need 8192 bytes, which is 2
  // clusters of 4096.
  uint64_t bitmap_clusters = (total / 8 + bpc - 1) / bpc;
  v.append_run(kBitmapRecord, add_stream(v.file(kBitmapRecord), 0x80, u"", false), total / 2 + 70, bitmap_clusters);
  finish_size(v, kBitmapRecord, 0);
  File& bad = metafile(v, kBadClusRecord, u"$BadClus");
  add_stream(bad, 0x80, u"", true, 0);
  size_t bad_stream = add_stream(bad, 0x80, u"$Bad", false);
  // The stream spans the entire volume as one hole, which is how NTFS shows that no cluster is
  // bad.
  v.append_hole(kBadClusRecord, bad_stream, total);
  bad.streams[bad_stream].sparse = true;
  File& secure = metafile(v, 9, u"$Secure");
  size_t sds = add_stream(secure, 0x80, u"$SDS", false);
  add_stream(secure, 0x90, u"$SDH", true, 32);
  add_stream(secure, 0x90, u"$SII", true, 32);
  size_t sdh = add_stream(secure, 0xA0, u"$SDH", false);
  size_t sii = add_stream(secure, 0xA0, u"$SII", false);
  // The first cluster behind the bitmap, whose length varies with the volume. The three streams
  // take offsets 0 to 5 from here and the upper-case table 6 to 37.
  uint64_t at = total / 2 + 70 + bitmap_clusters;
  v.append_run(9, sds, at, 4);
  v.append_run(9, sdh, at + 4, 1);
  v.append_run(9, sii, at + 5, 1);
  for (size_t s : {sds, sdh, sii}) finish_size(v, 9, s);
  metafile(v, 10, u"$UpCase");
  v.append_run(10, add_stream(v.file(10), 0x80, u"", false), at + 6, 32);
  finish_size(v, 10, 0);
  metafile(v, 11, u"$Extend", true);
}

// Creates the metafiles, then the directories, then the files, since each step picks places or
// parents from the one before.
std::unique_ptr<Volume> build_volume(const BuildOptions& o) {
  std::mt19937 random(o.seed);
  // Draws 0 to 99, so 0 percent never hits and 100 always does.
  auto percent = [&](int p) { return std::uniform_int_distribution<int>(0, 99)(random) < p; };
  auto between = [&](uint64_t low, uint64_t high) { return std::uniform_int_distribution<uint64_t>(low, high)(random); };

  VolumeConfig config;
  config.fs_name = o.ntfs ? "NTFS" : "FAT32";
  // Room grows with the file count: 1000 files give 65536 + 24000 = 89536 clusters.
  config.total_clusters = 65536 + o.files * 24;
  config.mft_zone_start = 1024;
  config.mft_zone_end = 1024 + config.total_clusters / 8;
  auto volume = std::make_unique<Volume>(config);
  Volume& v = *volume;
  uint64_t first_data = 4;
  if (o.ntfs) {
    add_ntfs_metafiles(v);
    // Files start behind the MFT zone. On FAT they start at 4, right after the root directory's
    // clusters 2 and 3.
    first_data = config.mft_zone_end;
  } else {
    size_t index = add_stream(v.file(kRootRecord), 0xA0, u"$I30", false);
    v.append_run(kRootRecord, index, 2, 2);
    finish_size(v, kRootRecord, index);
  }
  allocator clusters(v, first_data, random);
  auto stamp = [&](File& f) {
    f.creation = static_cast<int64_t>(between(125000000000000000ULL, 133000000000000000ULL));
    // Keeps creation <= write < change < access, with fixed distances for the last two, so write,
    // change and access differ in every file.
    f.write = f.creation + static_cast<int64_t>(between(0, 1000000000000ULL));
    f.change = f.write + 7;
    f.access = f.write + 11;
  };
  stamp(v.file(kRootRecord));

  std::vector<uint64_t> directories = {kRootRecord};
  // Numbering starts well above the metafiles' records, the highest of which is 11.
  uint64_t next_id = 64;
  auto add_directory = [&](uint64_t parent, const std::u16string& name) {
    uint64_t id = next_id++;
    File& d = v.add_file(id, parent, name, true);
    stamp(d);
    // About six in ten directories get an index with clusters of its own, in 1 to 3 single-cluster
    // pieces with gaps of up to 2 between them.
    if (percent(60)) {
      size_t index = add_stream(d, 0xA0, u"$I30", false);
      add_stream(d, 0xB0, u"$I30", true, 8);
      for (uint64_t n = between(1, 3); n > 0; n--) clusters.give(id, index, 1, 2);
      finish_size(v, id, index);
    }
    // Once listed, a directory can become the parent of later ones. Parents are thus always older
    // than their children, and no cycle can form.
    directories.push_back(id);
    return id;
  };
  uint64_t dir_count = o.files / 25 + 1;
  for (uint64_t i = 0; i < dir_count; i++)
    add_directory(directories[between(0, directories.size() - 1)], ascii("dir" + std::to_string(i)));
  // Each level becomes the parent of the next, so chain ends up as the deepest directory, or stays
  // the root when no depth is asked for.
  uint64_t chain = kRootRecord;
  for (int depth = 0; depth < o.deep_chain; depth++)
    chain = add_directory(chain, ascii("level_" + std::to_string(depth) + "_of_a_rather_deep_tree"));

  static const char16_t* const accents[] = {u"", u"_\u00e4\u00f6\u00fc", u"_\u20ac", u"_\u0394\u03b5\u03bb\u03c4\u03b1",
                                            u"_\u00c9T\u00c9"};
  for (uint64_t i = 0; i < o.files; i++) {
    uint64_t id = next_id++;
    // Files 0, 97, 194 and so on go to the bottom of the deep chain, so long paths occur whatever
    // the random parents are.
    uint64_t parent = i % 97 == 0 ? chain : directories[between(0, directories.size() - 1)];
    std::u16string name = ascii("file" + std::to_string(i)) + accents[i % 5] + u".dat";
    File& f = v.add_file(id, parent, name, false);
    stamp(f);
    // A single draw decides the kind; is() lays the shares end to end and tests one band per call.
    // With 20 resident and 30 fragmented, a draw of 35 misses 0-19 and falls in 20-49. The calls
    // must keep their order, and draws beyond the last band give a plain file.
    int kind = static_cast<int>(between(0, 99));
    int edge = 0;
    auto is = [&](int share) {
      bool hit = kind >= edge && kind < edge + share;
      edge += share;
      return hit;
    };
    if (is(o.resident)) {
      add_stream(f, 0x80, u"", true, static_cast<uint32_t>(between(0, 600)));
      v.file(id).streams[0].data_size = v.file(id).streams[0].resident_size;
    } else if (is(o.fragmented) || is(o.many_fragments)) {
      // The condition above is true for both bands, so the draw is compared with the start of the
      // second to tell them apart.
      bool many = kind >= o.resident + o.fragmented;
      size_t s = add_stream(v.file(id), 0x80, u"", false);
      for (uint64_t n = many ? between(60, 200) : between(2, 6); n > 0; n--) clusters.give(id, s, many ? 1 : between(1, 4), 3);
      finish_size(v, id, s);
    } else if (is(o.sparse)) {
      size_t s = add_stream(v.file(id), 0x80, u"", false);
      v.file(id).attributes |= 0x200;
      v.file(id).streams[s].sparse = true;
      clusters.give(id, s, between(1, 3), 2);
      // The hole lies between two allocated pieces, so the map has clusters on both sides of it.
      v.append_hole(id, s, between(10, 100));
      clusters.give(id, s, between(1, 3), 2);
      finish_size(v, id, s);
    } else if (is(o.compressed)) {
      size_t s = add_stream(v.file(id), 0x80, u"", false);
      v.file(id).attributes |= 0x800;
      v.file(id).streams[s].compressed = true;
      // Each unit spans 16 clusters: real ones first, then a hole for what compression saved, such
      // as 5 and 11. At most 15 are real, so every unit has a hole.
      for (uint64_t unit = between(1, 4); unit > 0; unit--) {
        uint64_t real = between(1, 15);
        clusters.give(id, s, real, 4);
        v.append_hole(id, s, 16 - real);
      }
      finish_size(v, id, s);
    } else {
      size_t s = add_stream(v.file(id), 0x80, u"", false);
      clusters.give(id, s, between(1, 8), 2);
      finish_size(v, id, s);
    }
    File& g = v.file(id);
    if (o.ntfs && percent(o.named_stream)) {
      bool resident = percent(30);
      size_t s = add_stream(g, 0x80, u"Zone.Identifier" + ascii(std::to_string(i % 3)), resident, resident ? 26 : 0);
      if (!resident) {
        clusters.give(id, s, between(1, 2), 1);
        finish_size(v, id, s);
      }
    }
    File& h = v.file(id);
    if (o.ntfs && percent(o.hard_link)) {
      uint64_t other = directories[between(0, directories.size() - 1)];
      // The second name may land in the same directory as the first; its prefix keeps the two
      // apart.
      h.links.push_back({other, u"link_to_" + name, 1, u""});
    }
    // The two options exclude each other: a file given a DOS name here is not turned into a POSIX
    // one.
    if (o.ntfs && percent(o.dos_name)) h.links[0].dos_name = ascii("FILE~" + std::to_string(i % 1000) + ".DAT");
    else if (o.ntfs && percent(o.posix_name)) h.links[0].name_space = 0;
    if (o.ntfs && percent(o.forced_list)) {
      h.force_attribute_list = true;
      h.attribute_list_non_resident = percent(50);
    }
    if (o.ntfs && percent(o.reparse)) {
      h.reparse_tag = 0xA000000C;
      h.attributes |= 0x400;
    }
  }
  // Junctions: directories that are reparse points, whose contents the tree walk leaves alone.
  if (o.ntfs && o.reparse && directories.size() > 8) {
    // With at least 9 entries the index is 3 or more, so the root at index 0 is never chosen.
    File& junction = v.file(directories[directories.size() / 3]);
    junction.reparse_tag = 0xA0000003;
    junction.attributes |= 0x400;
  }
  v.finalize();
  return volume;
}

std::unique_ptr<Volume> build_aged_volume(const AgingOptions& o) {
  std::mt19937 random(o.seed);
  auto between = [&](uint64_t low, uint64_t high) { return std::uniform_int_distribution<uint64_t>(low, high)(random); };
  VolumeConfig config;
  config.fs_name = o.ntfs ? "NTFS" : "FAT32";
  // Sized by files: about as many clusters as files of the mean size fill to the fill asked for.
  const uint64_t total = o.files ? o.files * ((o.largest_file + 1) / 2 + 2) * 100 / uint64_t(std::max(o.fill_percent, 1))
                                 : o.total_clusters;
  // For 1000 files of up to 9 clusters at 70 percent fill: (5 + 2) * 1000 * 100 / 70 = 10000
  // clusters. The fill is raised to at least 1 to avoid dividing by zero.
  config.total_clusters = total;
  config.mft_zone_start = 64;
  config.mft_zone_end = 64 + total / 16;
  config.checkpoint_every = o.checkpoint_every;
  auto volume = std::make_unique<Volume>(config);
  Volume& v = *volume;
  if (o.ntfs) {
    add_ntfs_metafiles(v);
  } else {
    size_t index = add_stream(v.file(kRootRecord), 0xA0, u"$I30", false);
    v.append_run(kRootRecord, index, 2, 2);
    finish_size(v, kRootRecord, index);
  }
  const uint64_t target = total * o.fill_percent / 100;
  // Starts with what the metafiles or the root directory occupy. From here on grow adds and erase
  // subtracts, so clusters taken any other way would make the count wrong.
  uint64_t used = total - v.free_clusters();
  first_fit space(v, kLargestPiece);
  // First fit from the volume's start: gaps left by deletions are filled piece by piece.
  auto grow = [&](uint64_t id, uint64_t clusters) {
    Stream& s = v.file(id).streams[0];
    while (clusters) {
      // A request is split into random pieces of 1 to 8 clusters, each placed by its own search,
      // and this is what fragments the files.
      uint64_t piece = std::min<uint64_t>(clusters, between(1, kLargestPiece));
      uint64_t lcn = kNoLcn;
      // Halves the piece until a run is found: 7, 3, 1, then 0, which means no free cluster is
      // left. Pieces appended before a failure stay with the file and in used.
      for (; piece && (lcn = space.find(piece)) == kNoLcn; piece /= 2) {
      }
      if (!piece || !v.append_run(id, 0, lcn, piece)) return false;
      used += piece;
      clusters -= piece;
      if (s.compressed && s.clusters_in_map() % 16 == 12) v.append_hole(id, 0, 4);  // a unit that compressed
    }
    s.data_size = s.clusters_in_map() * v.bytes_per_cluster();
    return true;
  };
  auto erase = [&](uint64_t id) {
    // Runs are read before the file is deleted, as they go with it. Holes are left out because
    // they were never counted. The first cluster of each run is enough, since runs starting
    // further in lie above the lowered hint.
    for (const Stream& s : v.file(id).streams)
      for (const Run& r : s.runs)
        if (r.lcn != kNoLcn) space.freed(r.lcn), used -= r.length;
    v.delete_file(id);
  };
  // NTFS: the MFT grows among the files whenever a new file's record would lie beyond it (with
  // the spare records a file system keeps), so that every file made has its record.
  auto mft_holds = [&](uint64_t id) {
    if (!o.ntfs) return true;
    // Record id needs id + 1 records, plus the spare ones: id 64 needs 81, or 82944 bytes at 1024
    // each. That is 21 clusters of 4096, more than the initial 16, so the MFT grows at the first
    // file.
    const uint64_t bytes = (id + 1 + kSpareMftRecords) * v.config().record_size;
    while (v.file(kMftRecord).streams[0].clusters_in_map() * v.bytes_per_cluster() < bytes)
      if (!grow(kMftRecord, kMftGrowth)) return false;
    return true;
  };
  std::vector<uint64_t> live;
  uint64_t next_id = 64;
  // Ends the loop even when the target cannot be reached, for instance because failed files are
  // erased again and again.
  const uint64_t rounds = std::max<uint64_t>(10000, o.files);
  for (uint64_t round = 0; used < target && round < rounds; round++) {
    // Create a few, grow a few, delete a few; the fill rises round by round.
    for (int n = 0; n < 4 && used < target; n++) {
      uint64_t id = next_id++;
      if (!mft_holds(id)) break;
      File& f = v.add_file(id, kRootRecord, ascii("aged" + std::to_string(id) + ".dat"), false);
      // The new file is not in live yet, so it cannot be paired with itself.
      if (o.ntfs && !live.empty() && between(0, 99) < uint64_t(o.case_twins))
        make_case_twin(f, v.file(live[between(0, live.size() - 1)]));
      f.streams.push_back(Stream());
      // Of 100 draws, 5 give compressed, 3 sparse, 2 encrypted and 2 locked files, the rest plain
      // ones. The kind is set before grow, which looks at the compressed flag.
      int kind = static_cast<int>(between(0, 99));
      if (kind < 5) {
        f.attributes |= 0x800;
        f.streams[0].compressed = true;
      } else if (kind < 8) {
        f.attributes |= 0x200;
        f.streams[0].sparse = true;
      } else if (kind < 10) {
        f.attributes |= 0x4000;  // encrypted
      } else if (kind < 12) {
        f.open_status = STATUS_SHARING_VIOLATION;  // locked
      }
      // Growing the MFT for this file may have pushed used past the target, in which case the
      // subtraction would wrap; the file is then left empty.
      uint64_t room = target > used ? target - used : 0;
      // A file that could not get all its clusters is removed whole, which also takes its pieces
      // out of used, and creation stops for this round.
      if (!grow(id, std::min(room, between(1, o.largest_file)))) {
        erase(id);
        break;
      }
      live.push_back(id);
    }
    for (int n = 0; n < 2 && !live.empty() && used < target; n++) {
      uint64_t room = target - used;
      // Growing an older file takes the first gaps that fit, usually away from its earlier pieces.
      grow(live[between(0, live.size() - 1)], std::min<uint64_t>(room, between(1, 6)));
    }
    // In about one round of three a file goes, once more than 8 are live. Its clusters become the
    // gaps that later pieces fill, while creation still outpaces deletion.
    if (live.size() > 8 && between(0, 2) == 0) {
      size_t at = between(0, live.size() - 1);
      // The id is read from live here, so the entry can be removed only afterwards.
      erase(live[at]);
      live.erase(live.begin() + static_cast<long>(at));
    }
  }
  v.finalize();
  return volume;
}

}  // namespace kvsim
