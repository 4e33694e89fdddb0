// chkdsk.exe for the defragmenter page's tests, put in the system folder where cmd.exe finds it:
// appends its arguments as one line to the file that KORVALEN_CHKDSK_RECORD names. When
// KORVALEN_CHKDSK_HOLD names a pair of events, it sets "<name>.started" and then runs until
// "<name>.release" is set, so a test can look at the page's window thread while the check runs.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int wmain(int argc, wchar_t** argv) {
  const wchar_t* record = _wgetenv(L"KORVALEN_CHKDSK_RECORD");
  if (record == nullptr) return 1;
  FILE* out = _wfopen(record, L"ab");
  if (out == nullptr) return 1;
  for (int i = 1; i < argc; ++i) std::fprintf(out, i > 1 ? " %ls" : "%ls", argv[i]);
  std::fprintf(out, "\n");
  std::fclose(out);
  if (const wchar_t* hold = _wgetenv(L"KORVALEN_CHKDSK_HOLD")) {
    const HANDLE started = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, (std::wstring(hold) + L".started").c_str());
    const HANDLE release = ::OpenEventW(SYNCHRONIZE, FALSE, (std::wstring(hold) + L".release").c_str());
    if (started == nullptr || release == nullptr) return 1;
    ::SetEvent(started);
    // A test that never releases it (it failed on the way) does not keep it forever.
    ::WaitForSingleObject(release, 60000);
    ::CloseHandle(started);
    ::CloseHandle(release);
  }
  return 0;
}
