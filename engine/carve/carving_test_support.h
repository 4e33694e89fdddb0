#pragma once
// Helpers shared by the carving tests: a recorder of job messages and a run over a memory disk.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/carve/carving_run.h"
#include "engine/carve/used_space/scan_ranges.h"
#include "engine/disk/device/disk_record.h"
#include "engine/disk/tables/partition_record.h"
#include "testing/support/memory_disk.h"

namespace carvetest {

struct Message {
  unsigned code;
  std::intptr_t value;  // numbers
  std::string text;     // texts (codes 3, 5, 6, 9)
};

// Installs itself as the job message receiver for its lifetime; records WM_CARVE_PROGRESS.
class MessageLog {
 public:
  MessageLog();
  ~MessageLog();
  std::vector<Message> messages;
  std::vector<unsigned> codes() const;
  // The messages with one of the codes.
  std::vector<Message> with_code(unsigned code) const;
  // The messages the driver and the finishing send ("start", "elapsed", "saved EXT", "write
  // failed"), without the progress that depends on the clock.
  std::vector<std::string> driver_messages() const;
  static job_window window() { return reinterpret_cast<job_window>(0x1); }
  // Called for every message before it is recorded (may request a stop).
  void (*on_message)(const Message&) = nullptr;
};

// A carving run over a memory disk holding `bytes`, whose partition starts at part_offset.
struct RunFixture {
  kvtest::DiskGuard disk;
  partition_record partition{};
  carving_run run{};
  carving_options options{};
  scan_range list{};
  std::string folder;
  RunFixture(std::vector<std::uint8_t> bytes, std::uint32_t sector_size, std::uint64_t part_offset = 0,
             std::uint64_t part_size = 0);
  ~RunFixture();
  // Names of the files in the output folder, sorted.
  std::vector<std::string> output_files() const;
  std::vector<std::uint8_t> read_output(const std::string& name) const;
};

// Carves the whole disk into `folder`, made anew for the run; returns run_carving's result.
int carve_whole_disk(disk_record* disk, const std::filesystem::path& folder, job_window window = nullptr);

// Works in a new empty folder while it lives (the session and settings files go to the current
// folder), with none of the profile variables set; they are restored at the end.
struct InFreshFolder {
  std::filesystem::path path;
  InFreshFolder();
  ~InFreshFolder();

 private:
  std::filesystem::path previous_;
  std::optional<std::string> saved_[3];
};

// Sets or (none) removes an environment variable.
void set_env(const char* name, const std::optional<std::string>& value);

}  // namespace carvetest
