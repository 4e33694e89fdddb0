// Carves a whole image file into a folder and prints the time, throughput, files saved, the bytes
// read from the image and the write calls made for output files.
// Usage: carve_bench IMAGE OUTPUT_FOLDER/ [EXT,EXT,...]
// With a list of extensions only those formats take part (the others are switched off for the run).
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/carve/carving_io.h"
#include "engine/carve/carving_run.h"
#include "engine/carve/format_choice_table.h"
#include "engine/disk/device/disk_record.h"
#include "engine/disk/helpers/engine_alloc.h"
#include "engine/disk/device/file_device.h"
#include "engine/disk/jobs/job_messages.h"

namespace {
unsigned files_saved = 0;
std::intptr_t count_saved(job_window, unsigned message, std::uintptr_t code, std::intptr_t) {
  if (message == WM_CARVE_PROGRESS && code == CARVE_FILE_SAVED) ++files_saved;
  return 0;
}

// The run enables each format from its descriptor: formats left out get a disabled copy.
void keep_only(const std::string& list) {
  static std::vector<format_descriptor> disabled(FORMAT_CHOICE_ROWS);
  const std::string padded = "," + list + ",";
  for (unsigned k = 0; k < FORMAT_CHOICE_ROWS; ++k) {
    const format_descriptor* d = format_choice_table[k].descriptor;
    if (padded.find("," + std::string(d->extension) + ",") != std::string::npos) continue;
    disabled[k] = *d;
    disabled[k].default_enabled = 0;
    format_choice_table[k].descriptor = &disabled[k];
  }
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: %s IMAGE OUTPUT_FOLDER/ [EXT,EXT,...]\n", argv[0]);
    return 2;
  }
  if (argc == 4) keep_only(argv[3]);
  disk_record* disk = file_test_availability(argv[1], 0, 0);
  if (disk == nullptr) {
    std::fprintf(stderr, "cannot open %s\n", argv[1]);
    return 1;
  }
  set_job_message_receiver(count_saved);
  partition_record* whole = whole_disk_target(disk);
  const auto start = std::chrono::steady_clock::now();
  const int result = run_carving(argv[2], reinterpret_cast<job_window>(1), disk, whole);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("result %d bytes %llu seconds %.3f MBps %.1f files_saved %u bytes_read %llu write_calls %llu\n", result,
              static_cast<unsigned long long>(disk->disk_size), seconds, disk->disk_size / seconds / 1e6, files_saved,
              static_cast<unsigned long long>(carving_io.bytes_read),
              static_cast<unsigned long long>(carving_io.write_calls));
  engine_free(whole);
  disk->release(disk);
  return 0;
}
