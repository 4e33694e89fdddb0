/*
 * Turns file entries into log lines and walks a folder tree by recursion. dir_partition fills a
 * list through the session's list_dir, sorts it, logs it with engine_log_directory and then
 * descends into the subfolders. The walk shares two pieces of state, the ancestors stack and the
 * session's current_path, and each level puts both back before it returns.
 */
#include "engine/fs/undelete/directory_log.h"

#include <cstring>
#include <ctime>
#include <vector>

#include "engine/disk/base/engine_alloc.h"
#include "engine/disk/base/engine_log.h"
#include "engine/disk/tables/partition_description.h"
#include "engine/disk/tables/partition_log.h"
#include "engine/fs/undelete/directory_session.h"
#include "engine/fs/undelete/file_entry_list.h"

namespace {

constexpr std::size_t MAX_DEPTH = 256;
// Counts the path without its NUL; a subfolder whose path would reach this length is skipped.
constexpr std::size_t PATH_LIMIT = 1023;

// The ancestors of the folder being listed; dir_partition runs on one thread at a time.
std::vector<u32> ancestors;

char type_letter(u32 mode) {
  switch (mode & 0xF000) {
    case 0x6000: return 'b';
    case 0x2000: return 'c';
    case 0x4000: return 'd';
    case 0x8000: return '-';
    case 0x1000: return 'p';
    case 0xA000: return 'l';
    case 0xC000: return 's';
    default: return '?';
  }
}

}  // namespace

// The loop moves a bit from 0x100 (owner read) down to 0x001 (others execute). Mode 0x81ED gives
// "-rwxr-xr-x"; with the set-user bit, 0x89ED gives "-rwsr-xr-x".
void format_mode_string(u32 mode, char* out) {
  static constexpr char letters[] = "rwxrwxrwx";
  out[0] = type_letter(mode);
  for (unsigned i = 0; i < 9; ++i) out[1 + i] = (mode & (0x100u >> i)) != 0 ? letters[i] : '-';
  // These replace an execute letter already written, so they follow the loop. A capital shows that
  // the special bit is set without the execute bit beneath it.
  if ((mode & 0x800) != 0) out[3] = out[3] == 'x' ? 's' : 'S';
  if ((mode & 0x400) != 0) out[6] = out[6] == 'x' ? 's' : 'S';
  if ((mode & 0x200) != 0) out[9] = out[9] == 'x' ? 't' : 'T';
  out[10] = '\0';
}

listing_texts listing_texts_of(const file_entry* entry) {
  static constexpr const char* months[] = {"01", "02", "03", "04", "05", "06",
                                           "07", "08", "09", "10", "11", "12"};
  listing_texts texts{};
  format_mode_string(entry->mode, texts.mode);
  std::snprintf(texts.date, sizeof texts.date, "%s", "                 ");
  const std::time_t when = static_cast<std::time_t>(entry->modification_time);
  std::tm local{};
#ifdef _WIN32
  // The Windows call takes its arguments in the opposite order and reports success as 0, where the
  // POSIX one returns a pointer.
  const bool converted = when != 0 && localtime_s(&local, &when) == 0;
#else
  const bool converted = when != 0 && localtime_r(&when, &local) != nullptr;
#endif
  // The month indexes the table below, so it is checked first. Returning here leaves the blank
  // date and year 0.
  if (!converted || local.tm_mon < 0 || local.tm_mon >= 12) return texts;
  std::snprintf(texts.date, sizeof texts.date, "%2d-%s-%4d %02d:%02d", local.tm_mday, months[local.tm_mon],
                local.tm_year + 1900, local.tm_hour, local.tm_min);
  texts.year = local.tm_year + 1900;
  return texts;
}

void log_session_open_failure(disk_record* disk, const partition_record* partition, int opened) {
  if (opened != -2 && opened != -1) return;
  text_buffer_reset();
  engine_log_partition(disk, partition);
  text_buffer_add("%s", opened == -2 ? "Support for this filesystem hasn't been enable during compilation.\n"
                                     : "Can't open filesystem. Filesystem seems damaged.\n");
  text_buffer_to_log();
}

// The list is a ring whose head carries no entry, so the loop stops on coming back to it. A null
// session drops the heading and the path prefix. Entries without a date have year 0 and cannot
// make the listing plausible.
int engine_log_directory(const file_entry_list* list, const dir_session* session) {
  if (session != nullptr) engine_log_info("Directory %s\n", session->current_path);
  int plausible = 0;
  for (const file_entry* e = list->next; e != list; e = e->next) {
    const listing_texts texts = listing_texts_of(e);
    if (texts.year >= 2000 && texts.year <= 2014) plausible = 1;
    engine_log_info("%s", (e->entry_flags & ENTRY_DELETED) != 0 ? "X" : " ");
    engine_log_info("%7lu %s %5u  %5u %9llu %s ", static_cast<unsigned long>(e->inode), texts.mode, e->user,
                    e->group, static_cast<unsigned long long>(e->size), texts.date);
    // The root is printed as an empty prefix, giving "/name" rather than "//name".
    if (session != nullptr && (session->list_flags & LIST_FULL_PATHS) != 0)
      engine_log_info("%s/", std::strcmp(session->current_path, "/") == 0 ? "" : session->current_path);
    engine_log_info("%s\n", e->name);
  }
  return plausible;
}

int dir_partition(disk_record* disk, const partition_record* partition, dir_session* session, u32 directory) {
  if (ancestors.size() >= MAX_DEPTH) return 1;
  if (session->verbosity > 0) engine_log_info("\ndir_partition inode=%lu\n", static_cast<unsigned long>(directory));
  file_entry_list list;
  init_file_entry_list(&list);
  session->list_dir(disk, partition, session, directory, &list);
  file_entry_list_sort(&list);
  engine_log_directory(&list, session);
  // Pushed before the loop so that an entry leading back to this very folder is caught as well.
  ancestors.push_back(directory);
  int result = 0;
  for (file_entry* e = list.next; e != &list; e = e->next) {
    if (!file_entry_is_directory(session, e) || e->inode < 2 || std::strcmp(e->name, "..") == 0 ||
        std::strcmp(e->name, ".") == 0)
      continue;
    // A damaged directory can name one of its own ancestors, and following it would loop until the
    // depth limit. Only the current branch is compared, so a folder reachable by two branches is
    // listed twice.
    bool ancestor = false;
    for (u32 a : ancestors) ancestor = ancestor || a == e->inode;
    const std::size_t length = std::strlen(session->current_path);
    if (ancestor || length + 1 + std::strlen(e->name) >= PATH_LIMIT) continue;
    if (std::strcmp(session->current_path, "/") != 0) std::strcat(session->current_path, "/");
    std::strcat(session->current_path, e->name);
    // The results are combined, so a depth limit hit in one subfolder is reported while its
    // siblings are still walked.
    result |= dir_partition(disk, partition, session, e->inode);
    // Cuts the path back to this folder: "/a" has length 2, becomes "/a/b" for the child and is
    // "/a" again here.
    session->current_path[length] = '\0';
  }
  free_file_entry_list(&list);
  ancestors.pop_back();
  return result;
}
