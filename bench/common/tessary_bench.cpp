// Tessary.dll's figures under Wine: ReleaseDirectory on folders (the time of the call alone) and
// qmx_CheckFilePath calls per second. The library is loaded as other programs load it, and its
// exports are called through cdecl pointers.
//   tessary_bench.exe release FOLDER...     removes each folder and prints its time
//   tessary_bench.exe checkpath SECONDS     calls per second over a mix of paths
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using ReleaseDirectoryFn = int(__cdecl*)(const char*);
using CheckFilePathFn = HRESULT(__cdecl*)(std::wstring&, int);

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

int Release(HMODULE library, int count, char** folders) {
  auto release = reinterpret_cast<ReleaseDirectoryFn>(reinterpret_cast<void*>(::GetProcAddress(library, "ReleaseDirectory")));
  if (release == nullptr) return 1;
  for (int i = 0; i < count; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const int result = release(folders[i]);
    std::printf("ReleaseDirectory %s: result %d, %.3f s\n", folders[i], result, Seconds(start));
  }
  return 0;
}

int CheckPaths(HMODULE library, double seconds) {
  auto check = reinterpret_cast<CheckFilePathFn>(reinterpret_cast<void*>(::GetProcAddress(library, "qmx_CheckFilePath")));
  if (check == nullptr) return 1;
  const wchar_t* const paths[] = {L"C:\\windows\\system32\\kernel32.dll", L"C:\\windows",
                                  L"\"C:\\windows\"\\win.ini", L"%windir%\\system32",
                                  L"notepad.exe", L"C:\\no\\such\\file.txt", L"  \t  "};
  long long calls = 0;
  const auto start = std::chrono::steady_clock::now();
  while (Seconds(start) < seconds) {
    for (const wchar_t* path : paths) {
      std::wstring text = path;
      check(text, 0);
      ++calls;
    }
  }
  std::printf("qmx_CheckFilePath: %lld calls in %.2f s, %.0f calls/s\n", calls, Seconds(start),
              double(calls) / Seconds(start));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: tessary_bench release FOLDER... | checkpath SECONDS\n");
    return 2;
  }
  HMODULE library = ::LoadLibraryA(KV_TESSARY_DLL);
  if (library == nullptr) {
    std::fprintf(stderr, "cannot load %s\n", KV_TESSARY_DLL);
    return 1;
  }
  if (std::strcmp(argv[1], "release") == 0) return Release(library, argc - 2, argv + 2);
  if (std::strcmp(argv[1], "checkpath") == 0) return CheckPaths(library, std::atof(argv[2]));
  return 2;
}
