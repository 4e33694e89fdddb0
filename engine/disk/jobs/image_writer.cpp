/*
 * Copies a partition to a file in large zones and keeps going over read errors. Both public entry
 * points run the same loop; an image_run value decides whether it polls the shared
 * image_stop_requested flag and sends progress. After a failed zone the loop jumps ahead, probes a
 * single sector, and once a read returns data has the gap filled backwards before large zones
 * resume. Source and image positions advance together, so each byte lands at its offset within the
 * partition.
 */
#include "engine/disk/jobs/image_writer.h"

#include "engine/disk/device/disk_record.h"
#include "engine/disk/base/engine_alloc.h"
#include "engine/disk/base/engine_log.h"
#include "engine/disk/base/job_flags.h"
#include "engine/disk/base/large_file.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/base/text_util.h"

namespace {

enum image_status { IMAGE_RUNNING = 0, IMAGE_STOPPED = 1, IMAGE_NO_SPACE = 2 };

// The interactive job polls the stop flag and reports; the quiet copy does neither.
struct image_run {
  job_window window;
  bool interactive;
};

// Seeks before each write, because the backward fill leaves the file position inside the gap.
bool write_at(std::FILE* file, u64 position, const void* bytes, u32 count) {
  return large_file_seek(file, position) == 0 && std::fwrite(bytes, 1, count, file) == count;
}

// The text lives on this stack frame, so a receiver must copy it before returning. The percentage
// is cut to a whole number for the last argument: 12.5 goes out as 12.
void report_progress(job_window window, u64 done, u64 total) {
  const double percent = total != 0 ? static_cast<double>(done) * 100.0 / static_cast<double>(total) : 100.0;
  char text[64] = {};
  format_text(text, sizeof text, "Disk Image  %3.2f %%", percent);
  send_job_message(window, WM_IMAGE_PROGRESS, reinterpret_cast<std::uintptr_t>(text),
                   static_cast<std::intptr_t>(percent));
}

// Read errors change only the logged text. A complete image with bad zones still returns 0.
int log_outcome(int status, u64 bad_zones) {
  if (status == IMAGE_NO_SPACE) {
    engine_log_info("No space left for the file image.\n");
    return -2;
  }
  if (status == IMAGE_STOPPED) {
    engine_log_info(bad_zones == 0 ? "Incomplete image created.\n"
                                   : "Incomplete image created: read errors have occured.\n");
    return 1;
  }
  engine_log_info(bad_zones == 0 ? "Image created successfully.\n"
                                 : "Image created successfully but read errors have occured.\n");
  return 0;
}

int copy_partition(const char* path, const image_run& run, disk_record* disk, const partition_record* partition) {
  auto* buffer = static_cast<u8*>(engine_alloc(IMAGE_ZONE_SIZE));
  // Clears a request left from an earlier run; a stop asked for before this point is lost.
  if (run.interactive) image_stop_requested = 0;
  // Created or emptied: an older, longer file must not keep its bytes behind the new image.
  std::FILE* file = large_file_create(path);
  if (file == nullptr) {
    engine_log_error("Can't create file %s.\n", path);
    engine_log_info("Can't create file!\n");
    engine_free(buffer);
    return -1;
  }
  const u64 start = partition->part_offset;
  const u64 end = start + partition->part_size;
  // One report per 0.01 % at most, apart from bad zones. The step exceeds a 131072-byte zone only
  // for partitions above 1310720000 bytes; smaller ones report after each zone.
  const u64 report_step = partition->part_size / 10000;
  u64 source = start;
  u64 image = 0;
  u32 zone = IMAGE_ZONE_SIZE;
  u64 next_report = start;
  u64 bad_zones = 0;
  u64 written_end = 0;
  u64 previous_start = 0;
  bool previous_skipped = false;
  int status = IMAGE_RUNNING;
  while (source < end) {
    if (run.interactive && image_stop_requested != 0) {
      status = IMAGE_STOPPED;
      break;
    }
    // Shortens the last zone so that nothing past the partition's end is read.
    if (end - source < zone) zone = static_cast<u32>(end - source);
    const int r = disk->read_at(disk, buffer, zone, source);
    if (r > 0) {
      // A failed write does not leave the loop at once: the progress report below still goes out
      // first.
      if (!write_at(file, image, buffer, static_cast<u32>(r))) status = IMAGE_NO_SPACE;
      if (image + static_cast<u32>(r) > written_end) written_end = image + static_cast<u32>(r);
      // Runs only after a read that gave data, with previous_start still at the failed zone and
      // source at the far side of the gap. It must come before previous_start is updated.
      if (previous_skipped) reread_skipped_sectors(file, disk, partition, previous_start, source);
    }
    previous_start = source;
    // A short read counts as bad just like an error, though the bytes it did return were written
    // above.
    previous_skipped = r != static_cast<int>(zone);
    if (!previous_skipped) {
      source += zone;
      image += zone;
      zone = IMAGE_ZONE_SIZE;
    } else {
      ++bad_zones;
      source += IMAGE_SKIP_DISTANCE;
      image += IMAGE_SKIP_DISTANCE;
      // The next try reads a single sector, a cheap probe of whether the disk is readable again. A
      // full read restores the large zone.
      zone = disk->sector_size;
    }
    bool report = previous_skipped;
    if (source > next_report) {
      next_report = source + report_step;
      report = true;
    }
    if (run.interactive && report && run.window != nullptr)
      report_progress(run.window, source - start, partition->part_size);
    if (status == IMAGE_NO_SPACE) break;
  }
  // Unreadable areas at the end were never written: the file still gets the partition's length.
  if (status == IMAGE_RUNNING && written_end < partition->part_size) {
    const u8 zero = 0;
    // Writing the last byte alone stretches the file to full length. A stopped run skips this and
    // stays a plain prefix.
    if (!write_at(file, partition->part_size - 1, &zero, 1)) status = IMAGE_NO_SPACE;
  }
  // Buffered bytes may reach the disk only at close, so a full disk can first show up here.
  if (std::fclose(file) != 0 && status == IMAGE_RUNNING) status = IMAGE_NO_SPACE;
  engine_free(buffer);
  return log_outcome(status, bad_zones);
}

}  // namespace

void reread_skipped_sectors(std::FILE* image, disk_record* disk, const partition_record* partition, u64 before,
                            u64 after) {
  const u32 sector = disk->sector_size;
  auto* buffer = static_cast<u8*>(engine_alloc(sector));
  // Starts at the last sector before the probe and ends above before, which already failed. A
  // 10485760-byte gap of 512-byte sectors is 20480 sectors, so at most 20479 are read again.
  for (u64 p = after - sector; p > before; p -= sector) {
    if (disk->read_at(disk, buffer, sector, p) != static_cast<int>(sector)) break;
    if (!write_at(image, p - partition->part_offset, buffer, sector)) break;
  }
  engine_free(buffer);
}

int write_partition_image(const char* path, job_window window, disk_record* disk, const partition_record* partition) {
  // A null window still leaves the stop flag active; only the messages are dropped.
  return copy_partition(path, {window, true}, disk, partition);
}

int write_partition_image_quiet(const partition_record* partition, disk_record* disk, const char* path) {
  return copy_partition(path, {nullptr, false}, disk, partition);
}

// Only sets the flag. The running copy notices it before its next zone, so a read in progress is
// finished first.
void request_image_stop() { image_stop_requested = 1; }
