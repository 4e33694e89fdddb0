#pragma once
// Overwriting an opened file in place and proving it: every pass fills the file with 0xFF and
// then 0x00 through views of a file mapping, each fill flushed to the disk; then the file is
// opened anew and read back through plain reads. Where mapped writes did not reach the disk, the
// fills are done again with plain writes and read back once more. Last, the slack an earlier,
// longer version left past the end of the file is overwritten where the file can grow into it,
// and the file is cut back to its size.
#include <windows.h>

#include <string>

#include "shredder/shred_file.h"

// Takes the opened file (read and write access, no sharing; info: what it is, its size not 0)
// and closes it. Every failure is reported; true only when every byte read back as 0x00.
bool OverwriteInPlace(const ShredFileOps& ops, const std::wstring& path, HANDLE file,
                      const BY_HANDLE_FILE_INFORMATION& info, int passes);
