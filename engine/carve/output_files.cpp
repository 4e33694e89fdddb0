/*
 * Builds output paths and creates files and folders under names that are still free.
 * name_output_file fills file_name, which create_output_file then opens and rewrites when it has
 * to try a suffix. Both create_output_file and make_output_folder look for a free name by
 * attempting the creation and moving on only at EEXIST, so nothing can take the name between a
 * check and its use. Other failures end the search, with the reason in errno.
 */
#include "engine/carve/output_files.h"

#include <fcntl.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "engine/carve/carving_run.h"
#include "engine/disk/device/disk_record.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/base/engine_log.h"
#include "engine/disk/base/text_util.h"

#ifdef _WIN32
#include <direct.h>
#include <io.h>
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif


#ifndef O_BINARY
#define O_BINARY 0
#endif

namespace {

constexpr unsigned MAX_NAME_SUFFIX = 1000;
constexpr std::size_t FOLDER_NAME_SIZE = 2048;

// Extensions may come from file contents: only letters, digits and '_' reach a file name.
void copy_safe_extension(const char* extension, char* out, std::size_t size) {
  std::size_t n = 0;
  for (; extension[n] != '\0' && n + 1 < size; ++n) {
    const char c = extension[n];
    const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    // Replaced characters keep their place, so "a/b" becomes "a_b" and cannot add a folder to the
    // path.
    out[n] = safe ? c : '_';
  }
  out[n] = '\0';
}

std::FILE* open_new_file(const char* name) {
  const int fd = open(name, O_RDWR | O_CREAT | O_EXCL | O_BINARY, 0644);
  if (fd < 0) return nullptr;
  std::FILE* file = fdopen(fd, "wb+");
  if (file == nullptr) {
    // close and remove may overwrite errno, and the caller needs the reason fdopen failed.
    const int error = errno;
    close(fd);
    std::remove(name);
    errno = error;
    return nullptr;
  }
  // Unbuffered: a failed write (a full disk) shows at the block that caused it.
  std::setvbuf(file, nullptr, _IONBF, 0);
  return file;
}

// Position of the extension's dot in the last path component, or the end of the name.
std::size_t extension_position(const char* name) {
  const std::size_t length = std::strlen(name);
  for (std::size_t i = length; i > 0; --i) {
    const char c = name[i - 1];
    // Stops at a separator, so a dot in a folder name such as "out.1/f0000008" is not taken for
    // the extension's.
    if (c == '/' || c == '\\') break;
    if (c == '.') return i - 1;
  }
  return length;
}

}  // namespace

void name_output_file(file_recovery* file, const carving_run* run) {
  const char letter = is_save_everything_status(run->status) ? 'b' : 'f';
  // With a partition at 1048576, a file at 1052672 and 512-byte sectors this is 4096 / 512 = 8,
  // giving "f0000008".
  const unsigned long long sector =
      (file->location.start - run->partition->part_offset) / run->disk->sector_size;
  char extension[64] = "";
  if (file->extension != nullptr) copy_safe_extension(file->extension, extension, sizeof extension);
  if (extension[0] == '\0')
    format_text(file->file_name, sizeof file->file_name, "%s%c%07llu", run->output_folder, letter, sector);
  else
    format_text(file->file_name, sizeof file->file_name, "%s%c%07llu.%s", run->output_folder, letter, sector,
                extension);
}

std::FILE* create_output_file(file_recovery* file) {
  std::FILE* created = open_new_file(file->file_name);
  if (created != nullptr || errno != EEXIST) return created;
  char base[FILE_NAME_SIZE];
  std::memcpy(base, file->file_name, sizeof base);
  const std::size_t dot = extension_position(base);
  for (unsigned suffix = 1; suffix <= MAX_NAME_SUFFIX; ++suffix) {
    // Always built from the saved base, so suffixes do not pile up: "f0000008.jpg" is followed by
    // "f0000008_1.jpg", then "f0000008_2.jpg".
    const int written = format_text(file->file_name, sizeof file->file_name, "%.*s_%u%s", static_cast<int>(dot),
                                    base, suffix, base + dot);
    // A text that fills the buffer counts as cut, since its extension or suffix may be incomplete.
    if (static_cast<std::size_t>(written) + 1 >= sizeof file->file_name) {
      errno = ENAMETOOLONG;
      break;
    }
    created = open_new_file(file->file_name);
    if (created != nullptr || errno != EEXIST) return created;
  }
  // On these failures the name goes back to the one first asked for.
  std::memcpy(file->file_name, base, sizeof base);
  return nullptr;
}

int make_output_folder(const char* folder, int number) {
  for (;;) {
    char name[FOLDER_NAME_SIZE];
    const int length = format_text(name, sizeof name, "%s.%d", folder, number);
    // A cut name would be the same folder for every number.
    if (static_cast<std::size_t>(length) + 1 >= sizeof name) {
      engine_log_error("Can't create folder %s.%d: name too long\n", folder, number);
      errno = ENAMETOOLONG;
      return number;
    }
#ifdef _WIN32
    const int made = _mkdir(name);
#else
    const int made = mkdir(name, 0775);
#endif
    // Stopping at INT_MAX keeps the increment from overflowing.
    if (made == 0 || errno != EEXIST || number == INT_MAX) return number;
    ++number;
  }
}
