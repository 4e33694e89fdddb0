// The engine's start and the list of volumes a job may run on.
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "defrag/engine/defrag_engine.h"
#include "defrag/engine/engine_platform.h"
#include "defrag/native/nvx_case.h"
#include "defrag/native/nvx_memory.h"
#include "defrag/native/nvx_process.h"
#include "defrag/native/nvx_startup.h"
#include "defrag/native/nvx_thread.h"
#include "defrag/native/nvx_trace.h"

namespace {

constexpr int kEntries = 27;  // A to Z and the end mark
constexpr uint32_t kNoErrorBoxes = 0, kDefaultErrorMode = 1;
constexpr char kValidate[] = "internal_validate_volume";

// The drive type is settled first, so a CD-ROM, remote or subst letter is turned away before its
// volume information is asked for. A rejected letter may leave the entry partly written: only a
// result of 0 means that it is filled.
int internal_validate_volume(char letter, volume_entry* entry) {
  if (!entry) return -1;
  letter = nvx_toupper_ascii(letter);
  entry->letter = letter;
  entry->removable = 0;
  entry->dirty = 0;
  int type = nvx_get_drive_type(letter);
  if (type < 0) return -1;
  if (type == DRIVE_CDROM) {
    nvx_trace(0, "INFO:  %s: Disk %c: is on cdrom drive.", kValidate, letter);
    return DEFRAG_ON_CDROM;
  }
  if (type == DRIVE_REMOTE) {
    nvx_trace(0, "INFO:  %s: Disk %c: is on remote drive.", kValidate, letter);
    return DEFRAG_ON_REMOTE;
  }
  if (type == DRIVE_SUBST) {
    nvx_trace(0, "INFO:  %s: It seems that %c: drive letter is assigned by 'subst' command.", kValidate, letter);
    return DEFRAG_ON_SUBST;
  }
  if (type == DRIVE_REMOVABLE) entry->removable = 1;
  nvx_volume_description d;
  if (nvx_get_volume_information(letter, &d) < 0) return -1;
  entry->total_bytes = d.total_bytes;
  entry->free_bytes = d.free_bytes;
  // At most 31 characters of the name are taken, and snprintf closes the string within the field.
  std::snprintf(entry->fs_name, sizeof entry->fs_name, "%.31s", d.fs_name);
  std::memset(entry->label, 0, sizeof entry->label);
  std::wcsncpy(entry->label, d.label, 260);
  entry->dirty = d.is_dirty;
  return 0;
}

}  // namespace

int defrag_initialize() {
  if (nvx_init() < 0) return -1;
  // From 60 on the mutex goes into session 1's directory: 60 gives the long name, 51 the short
  // one.
  const wchar_t* name = engine_system().os_version() >= 60 ? L"\\Sessions\\1\\BaseNamedObjects\\zephrin_mutex"
                                                           : L"\\BaseNamedObjects\\zephrin_mutex";
  nvx_create_mutex(name);  // marks a running engine; nothing waits on it
  return 0;
}

// The caller frees the array with nvx_free. A letter of 0 ends it, so it can be walked without a
// count.
volume_entry* defrag_list_volumes() {
  auto* entries = static_cast<volume_entry*>(nvx_malloc(kEntries * sizeof(volume_entry), NVX_ALLOC_RETRY));
  if (!entries) return nullptr;
  std::memset(entries, 0, kEntries * sizeof(volume_entry));
  if (nvx_set_system_error_mode(kNoErrorBoxes) < 0) {
    nvx_free(entries);
    return nullptr;
  }
  int kept = 0;
  // A rejected letter does not advance kept, so the next one writes over it: with A kept and B
  // rejected, C goes into entries[1].
  for (char letter = 'A'; letter <= 'Z'; letter++)
    if (internal_validate_volume(letter, &entries[kept]) >= 0) kept++;
  // The last rejected letter may still stand in this slot. With 26 letters kept it is entries[26],
  // the last of the 27.
  std::memset(&entries[kept], 0, sizeof(volume_entry));
  nvx_set_system_error_mode(kDefaultErrorMode);
  return entries;
}

int defrag_validate_volume(char letter) {
  if (nvx_set_system_error_mode(kNoErrorBoxes) < 0) return -1;
  volume_entry entry;
  int result = internal_validate_volume(letter, &entry);
  nvx_set_system_error_mode(kDefaultErrorMode);
  return result;
}
