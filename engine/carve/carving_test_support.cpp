/*
 * Gives the carving tests their surroundings: a log of job messages, a ready carving run over
 * bytes in memory, and folders of their own to write to. A MessageLog registers a plain function
 * as receiver, which reaches the live log through a file-level pointer, so only one log can be in
 * use at a time. RunFixture builds disk, partition, output folder and scan ranges in that order,
 * since the ranges are made from the first two. It and InFreshFolder draw folder numbers from one
 * shared counter.
 */
#include "engine/carve/carving_test_support.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <iterator>

#include "engine/disk/base/engine_alloc.h"
#include "testing/support/test_paths.h"

namespace carvetest {

namespace {

// The receiver has no parameter for a log object, so it finds the log here. Null means that
// messages are dropped.
MessageLog* active = nullptr;

std::intptr_t record(job_window, unsigned message, std::uintptr_t wparam, std::intptr_t lparam) {
  if (active == nullptr || message != WM_CARVE_PROGRESS) return 0;
  // The numeric value is kept for text messages too, where it is just the pointer.
  Message m{static_cast<unsigned>(wparam), lparam, ""};
  // For these four codes lparam points to text. It is copied, so the record does not depend on the
  // sender's buffer.
  if (wparam == CARVE_ELAPSED || wparam == CARVE_POSITION || wparam == CARVE_ESTIMATE || wparam == CARVE_FILE_SAVED)
    m.text = reinterpret_cast<const char*>(lparam);
  // At this point messages does not yet hold m, so a callback that looks there sees the earlier
  // ones.
  if (active->on_message) active->on_message(m);
  active->messages.push_back(m);
  return 0;
}

int folder_counter = 0;
const char* const profile_variables[] = {"USERPROFILE", "HOMEPATH", "HOME"};

}  // namespace

MessageLog::MessageLog() {
  active = this;
  set_job_message_receiver(record);
}

MessageLog::~MessageLog() {
  set_job_message_receiver(nullptr);
  active = nullptr;
}

std::vector<unsigned> MessageLog::codes() const {
  std::vector<unsigned> out;
  for (const Message& m : messages) out.push_back(m.code);
  return out;
}

std::vector<Message> MessageLog::with_code(unsigned code) const {
  std::vector<Message> out;
  for (const Message& m : messages)
    if (m.code == code) out.push_back(m);
  return out;
}

std::vector<std::string> MessageLog::driver_messages() const {
  std::vector<std::string> out;
  for (const Message& m : messages) {
    if (m.code == CARVE_PASS_START) out.push_back("start");
    // An elapsed text counts only if it ends with a line break. The others are left out, which
    // keeps the result independent of timing.
    if (m.code == CARVE_ELAPSED && !m.text.empty() && m.text.back() == '\n') out.push_back("elapsed");
    if (m.code == CARVE_FILE_SAVED) out.push_back("saved " + m.text);
    if (m.code == CARVE_WRITE_FAILED) out.push_back("write failed");
  }
  return out;
}

RunFixture::RunFixture(std::vector<std::uint8_t> bytes, std::uint32_t sector_size, std::uint64_t part_offset,
                       std::uint64_t part_size)
    : disk(kvtest::make_memory_disk(std::move(bytes), sector_size)) {
  partition.part_offset = part_offset;
  // A part_size of 0 stands for the rest of the disk: on a 4 MiB disk, an offset of 1 MiB gives 3
  // MiB.
  partition.part_size = part_size != 0 ? part_size : disk->disk_size - part_offset;
  namespace fs = std::filesystem;
  // The counter keeps folders of one process apart; remove_all clears what an earlier process left
  // under the same number.
  fs::path dir = fs::path(kvtest::scratch_dir()) / ("out" + std::to_string(++folder_counter));
  fs::remove_all(dir);
  fs::create_directories(dir);
  // Joining with an empty name adds a trailing separator, so read_output can append a file name
  // directly.
  folder = (dir / "").string();
  run.disk = disk;
  // The run points into this fixture, here and at folder below, so the fixture must stay in place
  // while the run is used.
  run.partition = &partition;
  run.output_folder = folder.c_str();
  run.block_size = sector_size;
  run.status = STATUS_EXT2_OFF;
  run.offset = NO_RESUME_OFFSET;
  options.paranoid = 1;
  init_scan_range_head(&list);
  init_scan_ranges(&partition, disk, &list);
}

RunFixture::~RunFixture() { free_scan_ranges(&list); }

std::vector<std::string> RunFixture::output_files() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::uint8_t> RunFixture::read_output(const std::string& name) const {
  std::ifstream in(folder + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int carve_whole_disk(disk_record* disk, const std::filesystem::path& folder, job_window window) {
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  // This record is in no list, so it is freed here once the run has ended.
  partition_record* whole = whole_disk_target(disk);
  const int result = run_carving((folder.string() + "/").c_str(), window, disk, whole);
  engine_free(whole);
  return result;
}

InFreshFolder::InFreshFolder() : previous_(std::filesystem::current_path()) {
  path = std::filesystem::path(kvtest::scratch_dir()) / ("folder" + std::to_string(++folder_counter));
  std::filesystem::remove_all(path);
  std::filesystem::create_directories(path);
  std::filesystem::current_path(path);
  // The user's own profile is never read or written.
  for (int i = 0; i < 3; ++i) {
    // An entry left empty remembers that the variable was not set, and the destructor then removes
    // it again.
    if (const char* value = std::getenv(profile_variables[i])) saved_[i] = value;
    set_env(profile_variables[i], std::nullopt);
  }
}

InFreshFolder::~InFreshFolder() {
  std::filesystem::current_path(previous_);
  for (int i = 0; i < 3; ++i) set_env(profile_variables[i], saved_[i]);
}

void set_env(const char* name, const std::optional<std::string>& value) {
#ifdef _WIN32
  // On Windows, setting an empty value removes the variable.
  _putenv_s(name, value ? value->c_str() : "");
#else
  if (value)
    setenv(name, value->c_str(), 1);
  else
    unsetenv(name);
#endif
}

}  // namespace carvetest
