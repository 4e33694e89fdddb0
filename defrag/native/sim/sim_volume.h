#pragma once
// A simulated volume for the native layer's tests: its clusters, files, streams, directories
// and hard links, answering the handle-level requests of the native layer's table in the
// published layouts (volume bitmap, retrieval pointers, NTFS volume data and file records).
//
// Every used cluster carries a content tag naming its file, stream and cluster index, so that
// a test can check after any change that each cluster still holds what its file's map says.
// A move carries the tags of the clusters it leaves to the clusters it fills, as a file system
// copies data, so a wrong range, a lost run or a double mapping shows as a mismatch. Files keep
// their maps as runs and the NTFS records are written from them on request, so a move of
// clusters only has to carry tags, edit runs and call replan_file().
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "defrag/native/nt_api.h"

namespace kvsim {

constexpr uint64_t kNoLcn = ~0ULL;  // a run without clusters (sparse or compressed hole)
constexpr uint64_t kMftRecord = 0, kMftMirrRecord = 1, kVolumeRecord = 3, kRootRecord = 5, kBitmapRecord = 6,
                   kBadClusRecord = 8;
constexpr uint32_t kAttributeListStream = 0xFF;  // stream index of an attribute list in content tags

struct Run {
  uint64_t lcn;  // kNoLcn: no clusters on the volume
  uint64_t length;
};

struct Stream {
  uint32_t type = 0x80;
  std::u16string name;         // empty for the unnamed stream; "$I30" for directory indexes
  bool resident = false;
  uint32_t resident_size = 0;  // bytes of a resident value
  std::vector<Run> runs;       // the map of a non-resident stream, in VCN order
  uint64_t data_size = 0;
  bool compressed = false;
  bool sparse = false;
  uint64_t clusters_in_map() const;  // VCNs covered, holes included
};

struct Link {
  uint64_t parent;
  std::u16string name;
  uint8_t name_space = 1;  // 0 POSIX, 1 Win32, 3 Win32 and DOS
  std::u16string dos_name;  // a separate DOS name (namespace 2) beside a Win32 one
};

struct File {
  uint64_t id = 0;  // base record number on NTFS
  uint16_t sequence = 1;
  bool directory = false;
  uint32_t attributes = 0x20;  // FILE_ATTRIBUTE_* bits, the directory bit added for directories
  int64_t creation = 0, change = 0, access = 0, write = 0;
  std::vector<Link> links;
  std::vector<Stream> streams;
  bool hidden = false;                // NTFS metafiles: left out of directory listings
  uint32_t reparse_tag = 0;           // non-zero: the file carries a reparse point
  bool force_attribute_list = false;  // NTFS layout: attributes go to child records
  bool attribute_list_non_resident = false;
  NTSTATUS open_status = 0;           // every open of the file fails with this
};

// The stream an open without a stream name reaches: a directory's $I30 index (its allocation,
// else its root), a file's unnamed data; -1 when there is none.
int default_stream(const File& f);

// Where an attribute of a file lies in its NTFS records.
struct AttributePlacement {
  uint32_t type;
  int stream;  // index into File::streams, -1 for attributes of the file itself
  int link;    // FILE_NAME: index into File::links
  bool dos;    // FILE_NAME: the DOS name of the link
  size_t first_run, run_count;  // the part of a non-resident stream's runs held by this piece
  uint64_t lowest_vcn;
  uint16_t instance;
};

struct RecordPlan {
  uint64_t number;
  std::vector<AttributePlacement> attributes;
};

struct FilePlan {
  std::vector<RecordPlan> records;  // the base record first
  bool has_list = false;
  bool list_resident = true;
  std::vector<uint8_t> list;  // the attribute list value
  std::vector<Run> list_runs;  // clusters of a non-resident attribute list
};

struct VolumeConfig {
  std::string fs_name = "NTFS";
  std::u16string label = u"SIMVOL";
  uint64_t total_clusters = 65536;
  uint32_t bytes_per_sector = 512;
  uint32_t sectors_per_cluster = 8;
  uint32_t record_size = 1024;
  int drive_type = 3;  // the device map's answer; 1 makes callers ask the root directory
  std::u16string link_target = u"\\Device\\HarddiskVolume7";
  ULONG device_type = 0x07;  // FILE_DEVICE_DISK
  ULONG device_characteristics = 0;
  bool dirty = false;
  bool has_geometry = true;
  uint64_t geometry_cylinders = 1000;
  uint64_t mft_zone_start = 0, mft_zone_end = 0;
  int version = 61;                // major x 10 + minor of the simulated system
  uint32_t checkpoint_every = 8;   // NTFS: move requests between reuses of freed clusters
};

// A request kind for fault injection.
enum class Request { open, volume_bitmap, retrieval_pointers, file_record, directory, read, volume_data, move };

// How a failing move request fails.
enum class MoveFault {
  refuse,            // nothing moves
  part_way,          // the first `part` clusters move, then the request fails
  landed,            // everything moves, but the request reports failure
  other_writer,      // another writer takes the target range first
  wrong_range,       // the request succeeds, but each cluster receives the data of the one behind its source
};

struct Fault {
  Request request;
  uint64_t succeed_first = 0;  // requests of the kind that pass before the failures begin
  uint64_t fail_count = ~0ULL;  // how many then fail
  NTSTATUS status = STATUS_UNEXPECTED_IO_ERROR;
  std::u16string path_part;  // open faults: only paths containing this (ignoring case)
  uint64_t target = ~0ULL;   // only this record (file records) or file (listings, maps, moves)
  MoveFault move = MoveFault::refuse;
  uint64_t part = 1;
};

// What a handle of the simulated volume refers to.
struct OpenObject {
  bool volume = false;  // the volume itself (\??\X:)
  uint64_t file = 0;
  int stream = -1;      // the stream the handle reads; -1 when the file has none
  bool directory = false;
  size_t listing_position = 0;
  ACCESS_MASK access = 0;  // what the opener asked for
};

// Upper case as the simulated file system compares names.
std::u16string upper_case(const std::u16string& text);

class Volume {
 public:
  explicit Volume(VolumeConfig config);

  const VolumeConfig& config() const { return config_; }
  bool is_ntfs() const { return config_.fs_name == "NTFS"; }
  uint64_t bytes_per_cluster() const { return uint64_t(config_.bytes_per_sector) * config_.sectors_per_cluster; }

  // Building. File ids are record numbers on NTFS; the root directory exists from the start.
  File& add_file(uint64_t id, uint64_t parent, const std::u16string& name, bool directory);
  File& file(uint64_t id) { return files_.at(id); }
  const File& file(uint64_t id) const { return files_.at(id); }
  bool has_file(uint64_t id) const { return files_.count(id) != 0; }
  const std::map<uint64_t, File>& files() const { return files_; }
  // An id above every file's whose base record holds nothing yet.
  uint64_t next_free_id() const;
  // Gives clusters [lcn, lcn + length) to a stream's map at its end; false when one is taken.
  bool append_run(uint64_t id, size_t stream, uint64_t lcn, uint64_t length);
  void append_hole(uint64_t id, size_t stream, uint64_t length);
  bool cluster_free(uint64_t lcn) const { return tags_[lcn] == 0; }
  // First free run of at least `length` clusters at or after `from` (wrapping), or kNoLcn.
  uint64_t find_free(uint64_t length, uint64_t from) const;
  uint64_t free_clusters() const;
  // Deletes a file, whatever its links or lock, and frees its clusters and records.
  void delete_file(uint64_t id);
  // Lays out the NTFS records of every file (the MFT's own size included); call after building.
  void finalize();
  // Lays out one file's records again after its runs changed.
  void replan_file(uint64_t id);
  const FilePlan& plan(uint64_t id) const { return plans_.at(id); }
  uint64_t record_count() const { return record_owner_.size(); }

  // Content tags: what each cluster holds (file, stream and 32 bits of VCN).
  static uint64_t tag(uint64_t file, uint32_t stream, uint64_t vcn);
  // Every cluster of every map carries its own tag, and no other cluster is used.
  bool clusters_consistent(std::string* problem) const;

  // FSCTL_MOVE_FILE for a handle of this volume's file.
  NTSTATUS move_clusters(const OpenObject& object, uint64_t vcn, uint64_t lcn, uint64_t count);
  uint64_t move_requests() const { return move_requests_; }  // answered with success
  uint64_t refused_requests() const { return refused_requests_; }
  // Clusters that changed place, also by requests that then failed.
  uint64_t moved_clusters() const { return moved_clusters_; }
  uint64_t move_nanoseconds() const { return move_nanoseconds_; }  // spent answering move requests
  uint64_t tag_at(uint64_t lcn) const { return tags_[lcn]; }
  // NTFS: freed by a move and not usable until the next checkpoint.
  bool cluster_pending(uint64_t lcn) const { return pending_[lcn] != 0; }
  // Measuring: called before each move request changes any cluster, with the file, stream and
  // the clusters that will move; an empty function stops the calls.
  using move_watch = std::function<void(uint64_t id, int stream, uint64_t count)>;
  void watch_moves(move_watch watch) { watch_ = std::move(watch); }
  // The first fault found by the checks after each move ("" while none).
  const std::string& integrity_problem() const { return integrity_problem_; }
  // NTFS: clusters freed by moves become usable again.
  void checkpoint() { std::fill(pending_.begin(), pending_.end(), 0); }
  // The file that another writer's allocations belong to.
  static constexpr uint64_t kOtherWriter = 63;

  void inject(const Fault& fault) { faults_.push_back(fault); }
  // Damages the bytes of one record as they are handed out (hostile or broken file systems).
  void damage_record(uint64_t number, std::function<void(std::vector<uint8_t>&)> damage) {
    damage_[number] = std::move(damage);
  }
  // The status a request of the kind must fail with now, or 0.
  NTSTATUS fault(Request request, const std::u16string& path = u"", uint64_t target = ~0ULL,
                 const Fault** matched = nullptr);

  // NTFS records.
  std::vector<uint8_t> record_bytes(uint64_t number) const;
  bool record_in_use(uint64_t number) const;

  // Directory listings: children of a directory in listing order (file id, link index).
  const std::vector<std::pair<uint64_t, size_t>>& children(uint64_t directory);

  // Requests of the native layer's table. `rest` is a path with its \??\X: prefix removed.
  // Names are compared ignoring case unless the request asks otherwise; then names in one
  // folder that differ only by case (POSIX names on NTFS) each reach their own file.
  NTSTATUS open(const std::u16string& rest, ULONG disposition, ULONG options, OpenObject* object,
                bool case_sensitive = false);
  NTSTATUS remove(const std::u16string& rest, bool case_sensitive = false);
  NTSTATUS fs_control(OpenObject& object, ULONG code, const void* in, ULONG in_size, void* out, ULONG out_size,
                      ULONG_PTR* returned);
  NTSTATUS device_control(OpenObject& object, ULONG code, void* out, ULONG out_size, ULONG_PTR* returned);
  NTSTATUS read(OpenObject& object, void* buffer, ULONG size, ULONGLONG offset, ULONG_PTR* returned);
  NTSTATUS query_file(OpenObject& object, void* out, ULONG size, FILE_INFORMATION_CLASS info_class,
                      ULONG_PTR* returned);
  NTSTATUS query_volume(void* out, ULONG size, FS_INFORMATION_CLASS info_class, ULONG_PTR* returned);
  NTSTATUS query_directory(OpenObject& object, void* out, ULONG size, FILE_INFORMATION_CLASS info_class,
                           BOOLEAN restart, ULONG_PTR* returned);

  std::mutex& lock() { return lock_; }

 private:
  NTSTATUS resolve(const std::u16string& rest, bool case_sensitive, uint64_t* file, std::u16string* last_component,
                   uint64_t* parent);
  NTSTATUS volume_bitmap(const void* in, ULONG in_size, uint8_t* out, ULONG out_size, ULONG_PTR* returned);
  NTSTATUS retrieval_pointers(const OpenObject& object, const void* in, ULONG in_size, uint8_t* out,
                              ULONG out_size, ULONG_PTR* returned);
  NTSTATUS file_record(const void* in, ULONG in_size, uint8_t* out, ULONG out_size, ULONG_PTR* returned);
  NTSTATUS volume_data(uint8_t* out, ULONG out_size, ULONG_PTR* returned);

  void tag_clusters(uint64_t id, uint32_t stream, uint64_t vcn, uint64_t lcn, uint64_t length);
  NTSTATUS move_refusal(const File& f, const Stream& s, int stream, uint64_t vcn, uint64_t lcn, uint64_t count,
                        ACCESS_MASK access) const;
  NTSTATUS answer_move(const OpenObject& object, uint64_t vcn, uint64_t lcn, uint64_t count);
  // The clusters that changed place.
  uint64_t relocate(uint64_t id, int stream, uint64_t vcn, uint64_t lcn, uint64_t count, bool off_by_one = false);
  void check_after_move(uint64_t id, int stream, uint64_t vcn, uint64_t count);
  void plan_file(File& file);
  void size_mft();

  VolumeConfig config_;
  std::map<uint64_t, File> files_;
  std::map<uint64_t, FilePlan> plans_;
  std::vector<uint64_t> tags_;
  std::vector<uint8_t> pending_;  // NTFS: freed by a move, shown used until a checkpoint
  uint64_t move_requests_ = 0, moved_clusters_ = 0, move_nanoseconds_ = 0, refused_requests_ = 0;
  std::string integrity_problem_;
  std::vector<int64_t> record_owner_;  // record number -> file id, -1 unused
  uint64_t record_hint_ = 0;           // no free record lies below it
  std::map<uint64_t, std::vector<std::pair<uint64_t, size_t>>> children_;
  // (parent, upper-case name) -> (file, link); case twins share a key.
  std::multimap<std::pair<uint64_t, std::u16string>, std::pair<uint64_t, size_t>> names_;
  bool children_valid_ = false;
  uint64_t allocation_hint_ = 0;  // where finalize() looks for clusters of attribute lists
  std::vector<Fault> faults_;
  std::map<uint64_t, std::function<void(std::vector<uint8_t>&)>> damage_;
  move_watch watch_;
  std::mutex lock_;
};

}  // namespace kvsim
