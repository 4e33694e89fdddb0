/*
 * Turns the cluster layout of a disk image into a simulated volume. import_image_volume picks the
 * NTFS or FAT reader by the boot sector, and the layout it fills goes to ntfs_volume or
 * fat_volume. Both set the geometry first, then add files and append their runs in file order, and
 * finalize the volume last.
 */
#include "defrag/native/sim/sim_image_import.h"

#include <cstring>
#include <fstream>
#include <string>

#include "defrag/native/sim/fat_image_layout.h"
#include "defrag/native/sim/ntfs_image_layout.h"

namespace kvsim {

namespace {

constexpr uint64_t kFirstUserRecord = 16;
constexpr uint64_t kFirstFileId = 64;

std::unique_ptr<Volume> ntfs_volume(const ntfs_image::layout& layout) {
  VolumeConfig config;
  config.total_clusters = layout.total_clusters;
  config.bytes_per_sector = layout.bytes_per_sector;
  config.sectors_per_cluster = layout.sectors_per_cluster;
  config.record_size = layout.record_size;
  auto volume = std::make_unique<Volume>(config);
  // Every file goes into the root under a name that cannot meet another's; the metafiles keep
  // theirs, so that the MFT is still known by its name.
  for (const ntfs_image::file& f : layout.files) {
    // The volume has its root from the start, and the other files are hung below it.
    if (f.record == kRootRecord) continue;
    std::string number = std::to_string(f.record);
    // Record 40 named a.txt becomes r40_a.txt: the number keeps files of the same name from
    // different directories apart in the one root.
    std::u16string name =
        f.record < kFirstUserRecord ? f.name : u"r" + std::u16string(number.begin(), number.end()) + u"_" + f.name;
    File& file = volume->add_file(f.record, kRootRecord, name, f.directory);
    if (f.directory) continue;
    Stream data;
    // A file without runs has no clusters, so its data counts as held in the record.
    data.resident = f.runs.empty();
    // Put in front so that index 0, used by the calls below, is the data stream whatever add_file
    // left there.
    file.streams.insert(file.streams.begin(), data);
    uint64_t clusters = 0;
    for (const ntfs_image::run& r : f.runs) {
      if (r.lcn == ntfs_image::kNoLcn)
        volume->append_hole(f.record, 0, r.length);
      else
        volume->append_run(f.record, 0, r.lcn, r.length);  // a run over taken clusters stays out
      // Holes and runs that were left out count too, so the size is that of the image's map, in
      // whole clusters.
      clusters += r.length;
    }
    file.streams[0].data_size = clusters * volume->bytes_per_cluster();
  }
  volume->finalize();
  return volume;
}

// A directory's clusters as its index stream, as the simulated FAT volumes keep them.
void give_directory_runs(Volume& volume, uint64_t id, const std::vector<fat_image::run>& runs) {
  Stream index;
  index.type = 0xA0;
  index.name = u"$I30";
  volume.file(id).streams.push_back(index);
  size_t stream = volume.file(id).streams.size() - 1;
  for (const fat_image::run& r : runs) volume.append_run(id, stream, r.lcn, r.length);
  Stream& s = volume.file(id).streams[stream];
  // Unlike the NTFS files' size, this counts just the clusters that made it into the map.
  s.data_size = s.clusters_in_map() * volume.bytes_per_cluster();
}

std::unique_ptr<Volume> fat_volume(const fat_image::layout& layout) {
  VolumeConfig config;
  config.fs_name = "FAT" + std::to_string(layout.bits);
  config.total_clusters = layout.total_clusters;
  config.bytes_per_sector = layout.bytes_per_sector;
  config.sectors_per_cluster = layout.sectors_per_cluster;
  auto volume = std::make_unique<Volume>(config);
  // FAT12 and FAT16 keep the root outside the clusters, so there may be no runs to give it.
  if (!layout.root_runs.empty()) give_directory_runs(*volume, kRootRecord, layout.root_runs);
  std::vector<uint64_t> ids(layout.files.size());
  for (size_t i = 0; i < layout.files.size(); i++) {
    const fat_image::file& f = layout.files[i];
    ids[i] = kFirstFileId + i;
    // A parent must stand before its children in the layout, as its id is filled in on its own
    // turn: files[2] gets id 66, and a child naming parent 2 finds it there.
    uint64_t parent = f.parent == fat_image::kRoot ? kRootRecord : ids[f.parent];
    File& file = volume->add_file(ids[i], parent, f.name, f.directory);
    if (f.directory) {
      give_directory_runs(*volume, ids[i], f.runs);
      continue;
    }
    file.streams.push_back(Stream());
    for (const fat_image::run& r : f.runs) volume->append_run(ids[i], 0, r.lcn, r.length);  // cross-links stay out
    // The size comes from the layout in bytes and need not fill the last cluster.
    volume->file(ids[i]).streams[0].data_size = f.size;
  }
  volume->finalize();
  return volume;
}

}  // namespace

std::unique_ptr<Volume> import_image_volume(const char* path, std::string* problem) {
  std::ifstream image(path, std::ios::binary);
  if (!image) {
    *problem = "cannot be opened";
    return nullptr;
  }
  ntfs_image::reader read = ntfs_image::file_reader(image);
  char oem[8];
  if (!read(3, oem, sizeof oem)) {
    *problem = "the boot sector cannot be read";
    return nullptr;
  }
  // The eight bytes have no terminating zero, so they are compared by length. Any other text goes
  // to the FAT reader, which accepts or rejects the image.
  if (std::memcmp(oem, "NTFS    ", 8) == 0) {
    ntfs_image::layout layout;
    return ntfs_image::read_layout(read, &layout, problem) ? ntfs_volume(layout) : nullptr;
  }
  fat_image::layout layout;
  return fat_image::read_layout(read, &layout, problem) ? fat_volume(layout) : nullptr;
}

}  // namespace kvsim
