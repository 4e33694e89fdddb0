/*
 * Keeps the choice of enabled formats in a small text file between runs. Saving writes one line
 * per format that has an extension; loading applies the lines to the caller's table, where rows
 * without a line keep the flag they had. Both find the file through the path helpers, but writing
 * settles on one folder and falls back to the current one, while reading tries the places in turn
 * until a file opens.
 */
#include "engine/carve/carving_settings.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "engine/formats/file_recovery.h"
#include "engine/disk/base/engine_log.h"
#include "engine/disk/base/text_util.h"

namespace {

constexpr std::size_t PATH_SIZE = 2048;
// Also the piece size in read_format_choices, whose buffer has one more byte for the terminating
// zero.
constexpr std::size_t LINE_LIMIT = 510;
const char LOCAL_NAME[] = "carvelo.cfg";

// The profile folder's file: USERPROFILE (or else HOMEPATH) with "\carvelo.cfg". False when
// neither is set, or when the whole path does not fit: a cut path would name another file.
bool profile_path(char* path) {
  const char* profile = std::getenv("USERPROFILE");
  if (profile == nullptr) profile = std::getenv("HOMEPATH");
  if (profile == nullptr) return false;
  const int length = format_text(path, PATH_SIZE, "%s\\carvelo.cfg", profile);
  // At most 2046 characters pass; a result of 2047 or more counts as not fitting.
  return static_cast<std::size_t>(length) + 1 < PATH_SIZE;
}

bool home_path(char* path) {
  const char* home = std::getenv("HOME");
  if (home == nullptr) return false;
  const int length = format_text(path, PATH_SIZE, "%s/.carvelo.cfg", home);
  return static_cast<std::size_t>(length) + 1 < PATH_SIZE;
}

std::FILE* create_config(const char* path) {
  std::FILE* file = std::fopen(path, "wb");
  if (file != nullptr)
    engine_log_info("Create file %s\n", path);
  else
    engine_log_error("Can't create file %s: %s\n", path, std::strerror(errno));
  return file;
}

std::FILE* open_config(const char* path) {
  std::FILE* file = std::fopen(path, "rb");
  if (file != nullptr) engine_log_info("Load parameters from %s\n", path);
  return file;
}

// Applies one "EXT,value" line (line end included) to every row whose extension is exactly EXT.
void apply_choice(const char* line, format_choice_row* table) {
  const char* comma = std::strchr(line, ',');
  if (comma == nullptr) return;
  const std::size_t length = static_cast<std::size_t>(comma - line);
  // A prefix test, so the line end may follow as "\n" or "\r\n". A value that does not begin with
  // "enable" switches the format off.
  const u32 enabled = std::strncmp(comma + 1, "enable", 6) == 0 ? 1 : 0;
  for (format_choice_row* row = table; row->descriptor != nullptr; ++row) {
    const char* extension = row->descriptor->extension;
    // The length is compared first, so "jpg" matches neither "jp" nor "jpgx"; case matters as
    // well.
    if (extension != nullptr && std::strlen(extension) == length && std::memcmp(extension, line, length) == 0)
      row->enabled = enabled;
  }
}

}  // namespace

void reset_format_choices(format_choice_row* table) {
  for (format_choice_row* row = table; row->descriptor != nullptr; ++row) row->enabled = row->descriptor->default_enabled;
}

std::FILE* open_config_for_write() {
  char path[PATH_SIZE];
  std::FILE* file = nullptr;
  // home_path is asked when there is no usable profile path, not when creating the file there
  // fails; that case goes on to the current folder.
  if (profile_path(path) || home_path(path)) file = create_config(path);
  if (file == nullptr) file = create_config(LOCAL_NAME);
  return file;
}

std::FILE* open_config_for_read() {
  char path[PATH_SIZE];
  std::FILE* file = nullptr;
  if (profile_path(path)) file = open_config(path);
  if (file == nullptr && home_path(path)) file = open_config(path);
  if (file == nullptr) file = open_config(LOCAL_NAME);
  return file;
}

int save_format_choices(const format_choice_row* table) {
  std::FILE* file = open_config_for_write();
  if (file == nullptr) return -1;
  // In the loop fprintf stands before "&& written", so later rows are still written after a
  // failure, and the failure is kept.
  bool written = true;
  for (const format_choice_row* row = table; row->descriptor != nullptr; ++row) {
    const char* extension = row->descriptor->extension;
    if (extension != nullptr)
      written = std::fprintf(file, "%s,%s\n", extension, row->enabled != 0 ? "enable" : "disable") > 0 && written;
  }
  // A full disk must not pass for saved settings.
  written = std::fclose(file) == 0 && written;
  return written ? 0 : -1;
}

void read_format_choices(std::FILE* file, format_choice_row* table) {
  char line[LINE_LIMIT + 1];
  bool continuation = false;
  while (std::fgets(line, sizeof line, file) != nullptr) {
    const std::size_t length = std::strlen(line);
    const bool complete = length > 0 && line[length - 1] == '\n';
    // A line longer than any that is written is not ours: its pieces are not read as lines.
    if (!complete && length == LINE_LIMIT) {
      if (!continuation) engine_log_warning("carvelo.cfg: line longer than %u characters ignored\n", unsigned{LINE_LIMIT});
      continuation = true;
      continue;
    }
    // A line of 520 "x" and "jpg,enable" arrives as 510 characters and a rest of 21; the rest ends
    // the line and clears the flag without being applied. A last line with no "\n" is still
    // applied when it is shorter than the limit.
    if (!continuation) apply_choice(line, table);
    continuation = false;
  }
}

int load_format_choices(format_choice_row* table) {
  std::FILE* file = open_config_for_read();
  if (file == nullptr) return -1;
  read_format_choices(file, table);
  std::fclose(file);
  return 0;
}
