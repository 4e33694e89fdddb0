/*
 * Rebuilds the cluster layout of an NTFS image as a simulated volume. The layout is read first,
 * its geometry configures the volume, and then each file is added with its runs and holes. A
 * failure to open or read the image gives null and leaves the reason in `problem`, which must not
 * be null.
 */
#include "bench/defrag/image_volume.h"

#include <fstream>
#include <string>

#include "bench/defrag/ntfs_image_layout.h"

std::unique_ptr<kvsim::Volume> import_image_volume(const char* path, std::string* problem) {
  std::ifstream image(path, std::ios::binary);
  if (!image) {
    *problem = "cannot be opened";
    return nullptr;
  }
  ntfs_image::reader read = ntfs_image::file_reader(image);
  ntfs_image::layout layout;
  if (!ntfs_image::read_layout(read, &layout, problem)) return nullptr;

  kvsim::VolumeConfig config;
  config.total_clusters = layout.total_clusters;
  config.bytes_per_sector = layout.bytes_per_sector;
  config.sectors_per_cluster = layout.sectors_per_cluster;
  config.record_size = layout.record_size;
  auto volume = std::make_unique<kvsim::Volume>(config);
  // Every file goes into the root under a name that cannot meet another's; the metafiles keep
  // theirs, so that the MFT is still known by its name.
  constexpr uint64_t kFirstUserRecord = 16;
  for (const ntfs_image::file& f : layout.files) {
    // The root is the parent of every file added here, so it is not added under itself.
    if (f.record == kvsim::kRootRecord) continue;
    std::string number = std::to_string(f.record);
    // Record 40 named a.txt becomes r40_a.txt; the record number makes the name unique.
    std::u16string name =
        f.record < kFirstUserRecord ? f.name : u"r" + std::u16string(number.begin(), number.end()) + u"_" + f.name;
    kvsim::File& file = volume->add_file(f.record, kvsim::kRootRecord, name, f.directory);
    if (f.directory) continue;
    kvsim::Stream data;
    data.resident = f.runs.empty();
    // Placed in front because the calls below address the stream by index 0.
    file.streams.insert(file.streams.begin(), data);
    uint64_t clusters = 0;
    for (const ntfs_image::run& r : f.runs) {
      if (r.lcn == ntfs_image::kNoLcn)
        volume->append_hole(f.record, 0, r.length);
      else
        volume->append_run(f.record, 0, r.lcn, r.length);  // a run over taken clusters stays out
      // Holes count towards the size too: a run of 3 clusters and a hole of 2 give 5 clusters of
      // data.
      clusters += r.length;
    }
    file.streams[0].data_size = clusters * volume->bytes_per_cluster();
  }
  volume->finalize();
  return volume;
}
