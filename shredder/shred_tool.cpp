// shred_tool PATH [PASSES]: shreds one file as the library does and says why when it cannot
// (for scripts that check a disk image afterwards). Exit 0 when the file was shredded.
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
  const int passes = argc > 2 ? std::wcstol(argv[2], nullptr, 10) : 3;
  return ShredFile(argv[1], passes) ? 0 : 1;
}
