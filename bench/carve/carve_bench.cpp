// Carves a whole image file into a folder and prints the time (wall and processor), throughput, files
// saved, the bytes read from the image, and the write calls made and bytes written for output files
// beside the bytes the output files hold in the end.
// Usage: carve_bench IMAGE OUTPUT_FOLDER/ [EXT,EXT,...]
// With a list of extensions only those formats take part (the others are switched off for the run).
// A folder that is missing or cannot be written to ends the program before the run with exit code 1;
// so does a run whose output could not be written.
#include <chrono>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "bench/support/cpu_time.h"
#include "engine/formats/carving_io.h"
#include "engine/carve/carving_run.h"
#include "engine/formats/format_choice_table.h"
#include "engine/disk/device/disk_record.h"
#include "engine/disk/base/engine_alloc.h"
#include "engine/disk/base/job_messages.h"
#include "engine/disk/tables/default_scheme.h"

namespace {

namespace fs = std::filesystem;

unsigned files_saved = 0;
bool write_failed = false;
std::intptr_t count_messages(job_window, unsigned message, std::uintptr_t code, std::intptr_t) {
  if (message == WM_CARVE_PROGRESS && code == CARVE_FILE_SAVED) ++files_saved;
  if (message == WM_CARVE_PROGRESS && code == CARVE_WRITE_FAILED) write_failed = true;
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

// The folder that the output prefix names: the prefix itself when it ends with a separator.
fs::path folder_of(const std::string& prefix) {
  const fs::path path(prefix);
  return path.has_filename() ? path.parent_path() : path;
}

// Empty when files can be made in the folder; otherwise why not. The run itself would only retry
// and give up, which looks like an empty but successful run.
std::string folder_problem(const fs::path& folder) {
  std::error_code error;
  const fs::path where = folder.empty() ? fs::path(".") : folder;
  if (!fs::is_directory(where, error)) return error ? error.message() : "not a folder";
  const fs::path probe = where / ".carve_bench_probe";
  std::FILE* file = std::fopen(probe.string().c_str(), "wb");
  if (file == nullptr) return std::strerror(errno);
  std::fclose(file);
  fs::remove(probe, error);
  return {};
}

u64 bytes_in_folder(const fs::path& folder) {
  u64 total = 0;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder.empty() ? fs::path(".") : folder, error))
    if (entry.is_regular_file(error)) total += entry.file_size(error);
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: %s IMAGE OUTPUT_FOLDER/ [EXT,EXT,...]\n", argv[0]);
    return 2;
  }
  const fs::path folder = folder_of(argv[2]);
  const std::string problem = folder_problem(folder);
  if (!problem.empty()) {
    std::fprintf(stderr, "cannot write into %s: %s\n", folder.string().c_str(), problem.c_str());
    return 1;
  }
  if (argc == 4) keep_only(argv[3]);
  disk_record* disk = file_test_availability(argv[1], 0, 0);
  if (disk == nullptr) {
    std::fprintf(stderr, "cannot open %s\n", argv[1]);
    return 1;
  }
  set_job_message_receiver(count_messages);
  partition_record* whole = whole_disk_target(disk);
  const auto start = std::chrono::steady_clock::now();
  const double processor_start = process_cpu_seconds();
  const int result = run_carving(argv[2], reinterpret_cast<job_window>(1), disk, whole);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double processor = process_cpu_seconds() - processor_start;
  const u64 size = disk->disk_size;
  const u64 output = bytes_in_folder(folder);
  std::printf(
      "result %d bytes %llu seconds %.3f cpu_seconds %.3f MBps %.1f files_saved %u bytes_read %llu "
      "reads_per_byte %.3f write_calls %llu bytes_written %llu output_bytes %llu written_per_output %.3f\n",
      result, static_cast<unsigned long long>(size), seconds, processor, size / seconds / 1e6, files_saved,
      static_cast<unsigned long long>(carving_io.bytes_read), size != 0 ? double(carving_io.bytes_read) / size : 0.0,
      static_cast<unsigned long long>(carving_io.write_calls),
      static_cast<unsigned long long>(carving_io.bytes_written), static_cast<unsigned long long>(output),
      output != 0 ? double(carving_io.bytes_written) / output : 0.0);
  engine_free(whole);
  disk->release(disk);
  if (write_failed) {
    std::fprintf(stderr, "the output could not be written into %s\n", folder.string().c_str());
    return 1;
  }
  return 0;
}
