// chkdsk.exe for the defragmenter page's tests, put in the system folder where cmd.exe finds it:
// appends its arguments as one line to the file that KORVALEN_CHKDSK_RECORD names, then takes a
// little while, as a real check would, so a test can see the page's window thread meanwhile.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

int wmain(int argc, wchar_t** argv) {
  const wchar_t* record = _wgetenv(L"KORVALEN_CHKDSK_RECORD");
  if (record == nullptr) return 1;
  FILE* out = _wfopen(record, L"ab");
  if (out == nullptr) return 1;
  for (int i = 1; i < argc; ++i) std::fprintf(out, i > 1 ? " %ls" : "%ls", argv[i]);
  std::fprintf(out, "\n");
  std::fclose(out);
  ::Sleep(500);
  return 0;
}
