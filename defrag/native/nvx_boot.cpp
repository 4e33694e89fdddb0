/*
 * Decides whether the boot-time defragmenter is among the commands Windows runs at startup. The
 * registry call feeds each string of the value to a callback, which appends a copy to a ring; the
 * check then walks the ring and compares each command. Whoever calls get_boot_exec_list must free
 * the ring even when it fails, because strings accepted before the failure are still on it.
 */
#include "defrag/native/nvx_boot.h"

#include <cstring>

#include "defrag/native/nt_api.h"
#include "defrag/native/nvx_io.h"
#include "defrag/native/nvx_ring.h"
#include "defrag/native/nvx_string.h"
#include "defrag/native/nvx_trace.h"

namespace {

const wchar_t kBootDefragmenter[] = L"tarnvik";

NTSTATUS NTAPI query_routine(PWSTR value_name, ULONG value_type, PVOID value_data, ULONG value_length,
                             PVOID context, PVOID) {
  auto* list = static_cast<boot_command**>(context);
  if (!list) {
    nvx_trace(0, "ERROR: %s: list is equal to NULL", "query_routine");
    return STATUS_UNSUCCESSFUL;
  }
  // A multi-string value arrives one string at a time.
  if (value_type != REG_SZ) {
    nvx_trace(0, "ERROR: %s: invalid %ls value type: 0x%lx", "query_routine", value_name ? value_name : L"",
              value_type);
    // A failure status stops the enumeration and becomes the result of RtlQueryRegistryValues.
    return STATUS_UNSUCCESSFUL;
  }
  // value_length counts bytes, so the two extra bytes are room for one wide terminator, should the
  // data come without its own.
  auto* copy = static_cast<wchar_t*>(nvx_malloc(static_cast<size_t>(value_length) + 2, 0));
  boot_command* item = copy ? nvx_ring_append(list) : nullptr;
  if (!item) {
    nvx_free(copy);
    nvx_trace(0, "ERROR: %s: not enough memory", "query_routine");
    return STATUS_NO_MEMORY;
  }
  std::memset(copy, 0, static_cast<size_t>(value_length) + 2);
  if (value_data) std::memcpy(copy, value_data, value_length);
  item->command = copy;
  return STATUS_SUCCESS;
}

// The strings must go before the ring is destroyed, since they are reached only through its items.
void free_list(boot_command** list) {
  if (boot_command* first = *list) {
    boot_command* item = first;
    do {
      nvx_free(item->command);
      item = item->next;
    } while (item != first);
  }
  nvx_ring_destroy(list);
}

}  // namespace

int get_boot_exec_list(boot_command** list) {
  static wchar_t value_name[] = L"BootExecute";
  static wchar_t empty[] = L"";
  // The second row stays zeroed and ends the table.
  nt_query_registry_table table[2] = {};
  table[0].query_routine = query_routine;
  table[0].name = value_name;
  // With a default given and no required flag, a missing value reaches the callback as the default
  // instead of failing the query.
  table[0].default_type = REG_SZ;
  table[0].default_data = empty;
  table[0].default_length = 0;
  NTSTATUS status = RtlQueryRegistryValues(kRtlRegistryControl, L"Session Manager", table, list, nullptr);
  if (!NT_SUCCESS(status)) {
    nvx_set_last_status(status);
    nvx_trace(TRACE_NT_STATUS, "ERROR: %s: cannot get list of boot execute commands", "get_boot_exec_list");
    return -1;
  }
  return 0;
}

// The whole command has to match, ignoring case: "AutoCheck TARNVIK" gives 1, while "autocheck
// tarnvik -x" gives 0.
int cmd_compare(const wchar_t* command) {
  if (nvx_wcsicmp(command, kBootDefragmenter) == 0) return 1;
  wchar_t* autocheck = nvx_swprintf(L"autocheck %ls", kBootDefragmenter);
  if (!autocheck) {
    nvx_trace(0, "ERROR: %s: not enough memory", "cmd_compare");
    return -1;
  }
  int result = nvx_wcsicmp(command, autocheck) == 0 ? 1 : 0;
  nvx_free(autocheck);
  return result;
}

int nvx_boot_command_registered() {
  boot_command* list = nullptr;
  int result = 0;
  if (get_boot_exec_list(&list) < 0) {
    result = -1;
  } else if (list) {
    boot_command* item = list;
    do {
      if (cmd_compare(item->command) == 1) {
        result = 1;
        break;
      }
      item = item->next;
    } while (item != list);
  }
  free_list(&list);
  return result;
}
