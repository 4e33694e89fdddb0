/*
 * Keeps trace messages in memory and appends them to the log file on demand. add_dbg_log_entry
 * puts time-stamped copies on a ring under the list lock; flush_dbg_log detaches the whole ring
 * under that lock and writes it after releasing it, so a slow disk does not block tracing.
 * init_dbg_locks must succeed first, because without the locks new messages are dropped. A flush
 * takes the log lock before the list lock, and new code should keep that order.
 */
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "defrag/native/nvx_file.h"
#include "defrag/native/nvx_memory.h"
#include "defrag/native/nvx_process.h"
#include "defrag/native/nvx_ring.h"
#include "defrag/native/nvx_string.h"
#include "defrag/native/nvx_time.h"
#include "defrag/native/nvx_trace.h"

int dbg_logging_enabled = 0;
const wchar_t* dbg_log_path = nullptr;

namespace {

struct dbg_log_entry {
  dbg_log_entry* next;
  dbg_log_entry* prev;
  nvx_time_fields time;
  char* text;
};

constexpr ULONG kLogBufferSize = 102400;

dbg_log_entry* dbg_log_list = nullptr;
HANDLE list_lock = nullptr;  // nvx_dbg_list_lock: guards dbg_log_list
HANDLE log_lock = nullptr;   // nvx_dbg_log_lock: guards the log file

// Named auto-reset event, created signalled: holding the lock means having waited it down.
HANDLE create_lock(const wchar_t* name_format) {
  wchar_t name[64];
  // The process id keeps the names of two running processes apart; creating an event under a name
  // already in use would fail here.
  std::swprintf(name, 64, name_format, static_cast<unsigned>(nvx_process_id()));
  UNICODE_STRING us;
  RtlInitUnicodeString(&us, name);
  OBJECT_ATTRIBUTES oa;
  InitializeObjectAttributes(&oa, &us, 0, nullptr, nullptr);
  HANDLE event = nullptr;
  if (!NT_SUCCESS(NtCreateEvent(&event, EVENT_ALL_ACCESS, &oa, kNtEventSynchronization, TRUE))) return nullptr;
  return event;
}

// The wait has no time limit, and the lock is not recursive: a thread that acquires it twice waits
// for itself. A null lock counts as not acquired.
bool acquire(HANDLE lock) { return lock && NtWaitForSingleObject(lock, FALSE, nullptr) == STATUS_WAIT_0; }
// Setting the event lets exactly one waiter through, as it resets itself.
void release(HANDLE lock) { NtSetEvent(lock, nullptr); }

void write_text(nvx_file* file, const char* text, size_t length) {
  nvx_fwrite(text, static_cast<ULONG>(length), file);
}

void write_entries(dbg_log_entry* taken, unsigned flags) {
  nvx_file* file = nvx_fbopen(dbg_log_path, "a", kLogBufferSize);
  // The second attempt works without a buffer, so the log can still be written when 100 KiB cannot
  // be allocated.
  if (!file) file = nvx_fopen(dbg_log_path, "a");
  if (!file) return;
  nvx_printf("\nWriting log file \"%ls\" ...\n", std::wcslen(dbg_log_path) > 4 ? dbg_log_path + 4 : L"");
  dbg_log_entry* entry = taken;
  do {
    if (entry->text && entry->text[0]) {
      size_t length = std::strlen(entry->text);
      // A final newline is dropped because each entry gets its own line end below: "done\n" is
      // written as "done" and then "\r\n".
      if (entry->text[length - 1] == '\n') length--;
      char stamp[64];
      const nvx_time_fields& t = entry->time;
      int n = std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%03d ", t.year, t.month, t.day,
                            t.hour, t.minute, t.second, t.milliseconds);
      write_text(file, stamp, static_cast<size_t>(n));
      write_text(file, entry->text, length);
      write_text(file, "\r\n", 2);
    }
    entry = entry->next;
  } while (entry != taken);
  if (flags & DBG_FLUSH_OUT_OF_MEMORY) {
    static const char kOutOfMemory[] = "\r\n*** Out of memory! ***\r\n";
    // The size of the array includes its terminating zero, which must not reach the file.
    write_text(file, kOutOfMemory, sizeof kOutOfMemory - 1);
  }
  nvx_fclose(file);
}

}  // namespace

int init_dbg_locks() {
  if (!list_lock) list_lock = create_lock(L"\\nvx_dbg_list_lock_%u");
  if (!list_lock) return -1;
  if (!log_lock) log_lock = create_lock(L"\\nvx_dbg_log_lock_%u");
  if (!log_lock) {
    // Either both locks exist or the call fails with neither left behind by this path, so a later
    // call can start again. Locks that already exist are kept.
    NtClose(list_lock);
    list_lock = nullptr;
    return -1;
  }
  return 0;
}

void add_dbg_log_entry(const char* text) {
  if (!acquire(list_lock)) return;
  if (dbg_logging_enabled) {
    dbg_log_entry* entry = nvx_ring_append(&dbg_log_list);
    if (entry) {
      entry->text = nvx_strdup(text);
      // An entry whose text could not be copied is taken off again, so an allocation failure costs
      // one message and leaves the ring intact.
      if (!entry->text)
        nvx_ring_remove(&dbg_log_list, entry);
      else
        read_local_time(&entry->time);
    }
  }
  release(list_lock);
}

void flush_dbg_log(unsigned flags) {
  // With DBG_FLUSH_LOCKED the caller must already hold the log lock; it is then neither waited for
  // nor released here.
  if (!(flags & DBG_FLUSH_LOCKED) && !acquire(log_lock)) {
    nvx_print("\nflush_dbg_log: synchronization failed!\n");
    return;
  }
  nvx_release_reserve();
  if (acquire(list_lock)) {
    // Tracing goes on into a fresh list while the taken one is written.
    dbg_log_entry* taken = dbg_log_list;
    // From here on the taken ring belongs to this call alone, which is why it can be walked
    // without the lock.
    dbg_log_list = nullptr;
    release(list_lock);
    if (taken && dbg_log_path && dbg_log_path[0]) write_entries(taken, flags);
    // The entries are freed whether or not they could be written, so each flush empties memory.
    if (taken) {
      dbg_log_entry* entry = taken;
      do {
        nvx_free(entry->text);
        entry = entry->next;
      } while (entry != taken);
      nvx_ring_destroy(&taken);
    }
  }
  nvx_take_reserve();
  if (!(flags & DBG_FLUSH_LOCKED)) release(log_lock);
}
