#pragma once
// PDF documents and Illustrator files saved as PDF.
#include <cstdio>
#include <string>

#include "engine/formats/file_recovery.h"

void register_pdf(format_tally* tally);
int header_test_pdf(const u8* block, u32 size, int safe_mode, const file_recovery* current, file_recovery* fresh);
// Keeps the length the linearization dictionary states when "%EOF" ends it.
void file_check_pdf_linearized(file_recovery* file);
// Ends the file after its last "%EOF" and the line end that follows.
void file_check_pdf(file_recovery* file);
void file_rename_pdf(file_recovery* file);
// Sets file_time from the first XMP creation date of the file's first file_size bytes.
void pdf_read_creation_date(file_recovery* file);
// The document's title from its last /Title entry; empty when there is none.
std::string pdf_find_title(std::FILE* file, u64 length);
int hex_digit_value(u8 c);
