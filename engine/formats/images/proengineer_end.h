#pragma once
// What the Pro/ENGINEER modules (assemblies, drawings, tool paths) share.
#include "engine/formats/file_recovery.h"
#include "engine/formats/named_format.h"

// The file keeps one byte (its line end) after its last "#END_OF_UGC"; without one it is rejected.
void file_check_proengineer(file_recovery* file);

// The header test (the index has matched the signature): names the file and installs the end.
template <const char* extension>
int header_test_proengineer(const u8*, u32, int, const file_recovery*, file_recovery* fresh) {
  accept_named(fresh, extension);
  fresh->file_check = file_check_proengineer;
  return 1;
}
