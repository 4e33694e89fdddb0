#pragma once
// TIFF pictures and the camera raw formats built on TIFF (cr2, dng, pef, nef, dcr, sr2, arw).
#include <cstdio>

#include "engine/formats/file_recovery.h"

void register_tif(format_tally* tally);
int header_test_tif(const u8* block, u32 size, int safe_mode, const file_recovery* current, file_recovery* fresh);
// Sets file_size to the end of the data the IFDs point to (raw formats and TIFFs over 1 GiB), keeps
// the carved size of other files, and rejects a file shorter than that end.
void file_check_tiff(file_recovery* file);
// The largest end of any data reachable from the IFD at ifd_offset of the written file, in the
// byte order of the file's header; 0 when the structure is broken.
u64 tiff_data_end(std::FILE* file, const char* extension, u64 ifd_offset, bool big_endian);
