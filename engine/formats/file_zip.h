#pragma once
// ZIP archives and the documents built on ZIP (OpenDocument, Office Open XML and others).
#include <cstdio>
#include <string>

#include "engine/formats/file_recovery.h"

void register_zip(format_tally* tally);
int header_test_zip(const u8* block, u32 size, int safe_mode, const file_recovery* current, file_recovery* fresh);
// Walks the archive's records from the start: file_size becomes the end of the end-of-central-
// directory record, or 0 (with error_offset at the failing position) when the walk breaks.
void file_check_zip(file_recovery* file);
void file_rename_zip(file_recovery* file);

struct zip_name_hint {
  const char* extension;  // from the member names; null when none chose one
  std::string name;       // the first member's name up to its first '.', '/' or '\', at most 32 characters
};
// Walks a kept archive until a member name chooses an extension or the archive ends.
zip_name_hint zip_find_name(std::FILE* file, u64 length);
