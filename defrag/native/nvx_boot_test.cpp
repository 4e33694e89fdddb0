/*
 * Checks the recognition of the boot command against the real registry value of the machine and,
 * separately, the bare string comparison. A guard object saves the value, lets the test overwrite
 * it for each row and restores it when the test ends, including after a failed assertion. Running
 * the registry test needs the right to write under HKEY_LOCAL_MACHINE.
 */
#include "defrag/native/nvx_boot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "defrag/native/nt_api.h"
#include "defrag/native/nvx_startup.h"
#include "defrag/native/trace_capture_test_support.h"

namespace {

const wchar_t kSessionManager[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";

// Keeps the machine's BootExecute value and puts it back at the end.
class BootExecuteValue {
 public:
  BootExecuteValue() {
    // Without sufficient rights key_ stays null, and the test must check usable() before it sets
    // anything.
    RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key_);
    DWORD size = 0;
    // The first query passes no buffer and only learns the type and the size in bytes; the second
    // one fetches the data.
    had_ = RegQueryValueExW(key_, L"BootExecute", nullptr, &type_, nullptr, &size) == ERROR_SUCCESS;
    saved_.resize(size);
    if (had_) RegQueryValueExW(key_, L"BootExecute", nullptr, &type_, saved_.data(), &size);
  }
  ~BootExecuteValue() {
    // The saved type is restored with the bytes, and a value that did not exist before is deleted
    // again.
    if (had_)
      RegSetValueExW(key_, L"BootExecute", 0, type_, saved_.data(), static_cast<DWORD>(saved_.size()));
    else
      RegDeleteValueW(key_, L"BootExecute");
    RegCloseKey(key_);
  }
  bool usable() const { return key_ != nullptr; }
  void set(DWORD type, const std::vector<std::wstring>& strings) {
    // The strings are ignored for a number: only its type matters to the code under test.
    if (type == REG_DWORD) {
      DWORD number = 7;
      RegSetValueExW(key_, L"BootExecute", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
      return;
    }
    std::wstring data;
    // Each string carries its own zero and a multi-string gets one more at the end: "one" and
    // "two" make 4 + 4 + 1 = 9 characters, or 18 bytes.
    for (const auto& s : strings) data += s + L'\0';
    if (type == REG_MULTI_SZ) data += L'\0';
    RegSetValueExW(key_, L"BootExecute", 0, type, reinterpret_cast<const BYTE*>(data.data()),
                   static_cast<DWORD>(data.size() * sizeof(wchar_t)));
  }
  void remove() { RegDeleteValueW(key_, L"BootExecute"); }

 private:
  HKEY key_ = nullptr;
  bool had_ = false;
  DWORD type_ = 0;
  std::vector<BYTE> saved_;
};

// Whether the system hands a multi-string value to a query routine one string at a time, as
// Windows does (Wine hands over the first string, typed as a multi-string, several times).
NTSTATUS NTAPI count_strings(PWSTR, ULONG type, PVOID, ULONG, PVOID context, PVOID) {
  // Other types are accepted but not counted, so a system that passes the multi-string whole ends
  // up with 0.
  if (type == REG_SZ) ++*static_cast<int*>(context);
  return STATUS_SUCCESS;
}

// This overwrites the value and leaves the two probe strings in it, so it may run only while the
// guard exists and before a row sets its own data.
bool system_splits_multi_strings(BootExecuteValue& value) {
  value.set(REG_MULTI_SZ, {L"one", L"two"});
  static wchar_t name[] = L"BootExecute";
  nt_query_registry_table table[2] = {};
  table[0].query_routine = count_strings;
  table[0].name = name;
  int strings = 0;
  RtlQueryRegistryValues(kRtlRegistryControl, L"Session Manager", table, &strings, nullptr);
  return strings == 2;
}

// One test case for the whole table: the value is machine-wide, so the rows must not run in
// separate processes at the same time.
TEST(NvxBootExecute, RegisteredOnlyWithTheDefragmentersCommand) {
  TraceCapture trace;
  BootExecuteValue value;
  ASSERT_TRUE(value.usable());
  struct row {
    const char* what;
    DWORD type;
    std::vector<std::wstring> strings;
    int expected;
  } rows[] = {
      {"the usual check disk", REG_MULTI_SZ, {L"autocheck autochk *"}, 0},
      {"with the defragmenter", REG_MULTI_SZ, {L"autocheck autochk *", L"AutoCheck TARNVIK"}, 1},
      {"the bare program name", REG_MULTI_SZ, {L"Tarnvik"}, 1},
      {"a longer command", REG_MULTI_SZ, {L"autocheck tarnvik -x"}, 0},
      {"a single string", REG_SZ, {L"autocheck tarnvik"}, 1},
      {"a number instead of strings", REG_DWORD, {}, -1},
  };
  bool splits = system_splits_multi_strings(value);
  for (const row& r : rows) {
    // Where strings are not split, only the rows with a single string and with a number are run.
    if (r.type == REG_MULTI_SZ && !splits) continue;
    value.set(r.type, r.strings);
    EXPECT_EQ(nvx_boot_command_registered(), r.expected) << r.what;
  }
  // Both messages come from the number row: REG_DWORD is type 4, the callback refuses it, and its
  // status then makes the whole query fail.
  EXPECT_TRUE(trace.contains("ERROR: query_routine: invalid BootExecute value type: 0x4"));
  EXPECT_TRUE(trace.contains("ERROR: get_boot_exec_list: cannot get list of boot execute commands: 0x"));
  value.remove();
  EXPECT_EQ(nvx_boot_command_registered(), 0) << "missing value";
}

TEST(NvxBootExecute, CommandComparison) {
  ASSERT_EQ(nvx_init(), 0);
  EXPECT_EQ(cmd_compare(L"tarnvik"), 1);
  EXPECT_EQ(cmd_compare(L"AUTOCHECK Tarnvik"), 1);
  // Only case is ignored. The second space makes this a different command.
  EXPECT_EQ(cmd_compare(L"autocheck  tarnvik"), 0);
  EXPECT_EQ(cmd_compare(L""), 0);
}

}  // namespace
