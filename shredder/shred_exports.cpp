// The shredder library's exports for other programs (decorated names by the .def file).
#include <windows.h>

#include "shredder/shred_file.h"

extern "C" BOOL __stdcall FileShredderKillFile(const wchar_t* path, int passes) {
  if (path == nullptr) return FALSE;
  try {
    return ShredFile(path, passes) ? TRUE : FALSE;
  } catch (...) {
    return FALSE;
  }
}

extern "C" BOOL __stdcall DeleteFileType(const wchar_t* path, BOOL allow_undo) {
  if (path == nullptr) return FALSE;
  try {
    return DeleteFileOrFolder(path, allow_undo != FALSE) ? TRUE : FALSE;
  } catch (...) {
    return FALSE;
  }
}
