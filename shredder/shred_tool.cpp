// shred_tool [--passes N] PATH...: shreds files as the library does and says why when it cannot
// (for scripts that check a disk image afterwards, and the benchmark). Exit 0 when every file was
// shredded.
// shred_tool --delete PATH: deletes a file or folder as _DeleteFileType@8 without undo does.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "shredder/shred_file.h"

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  ShredFileOps ops = DefaultShredFileOps();
  ops.report = [](const std::wstring& text) { std::fprintf(stderr, "%ls\n", text.c_str()); };
  SetShredFileOps(&ops);
  if (std::wstring(argv[1]) == L"--delete") return argc > 2 && DeleteFileOrFolder(argv[2], false) ? 0 : 1;
  int first = 1, passes = 3;
  if (std::wstring(argv[1]) == L"--passes" && argc > 2) {
    passes = int(std::wcstol(argv[2], nullptr, 10));
    first = 3;
  }
  int failed = 0;
  for (int i = first; i < argc; ++i) failed += ShredFile(argv[i], passes) ? 0 : 1;
  return failed == 0 ? 0 : 1;
}
