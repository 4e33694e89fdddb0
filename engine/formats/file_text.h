/*
 * Declares the hooks through which text files are recognised, measured and cut to size. A header
 * test that accepts a block fills the fresh record with an extension, a data check and a file
 * check; the data check then follows the text block by block, and the file check settles the size
 * of the written file. Tests that are given the file in progress may use it to refuse a header
 * that belongs inside that file.
 */
#pragma once
// The two text formats: "tx?" (text that begins with a known header) and "txt" (other text,
// recognised by its characters).
#include "engine/formats/file_recovery.h"

void register_text_headers(format_tally* tally);
// Serves the headers that need nothing beyond their text; header_test_dc to header_test_xml add
// conditions, hooks or a time.
int header_test_text_table(const u8* block, u32 size, int safe_mode, const file_recovery* current, file_recovery* fresh);
int header_test_dc(const u8* block, u32 size, int safe_mode, const file_recovery* current, file_recovery* fresh);
int header_test_ers(const u8* block, u32 size, int safe_mode, const file_recovery* current, file_recovery* fresh);
int header_test_html(const u8* block, u32 size, int safe_mode, const file_recovery* current, file_recovery* fresh);
int header_test_ics(const u8* block, u32 size, int safe_mode, const file_recovery* current, file_recovery* fresh);
int header_test_mail(const u8* block, u32 size, int safe_mode, const file_recovery* current, file_recovery* fresh);
int header_test_package(const u8* block, u32 size, int safe_mode, const file_recovery* current, file_recovery* fresh);
int header_test_rtf(const u8* block, u32 size, int safe_mode, const file_recovery* current, file_recovery* fresh);
int header_test_smil(const u8* block, u32 size, int safe_mode, const file_recovery* current, file_recovery* fresh);
int header_test_stl(const u8* block, u32 size, int safe_mode, const file_recovery* current, file_recovery* fresh);
int header_test_ttd(const u8* block, u32 size, int safe_mode, const file_recovery* current, file_recovery* fresh);
int header_test_xmp(const u8* block, u32 size, int safe_mode, const file_recovery* current, file_recovery* fresh);
int header_test_xml(const u8* block, u32 size, int safe_mode, const file_recovery* current, file_recovery* fresh);
// Judges the second half of the buffer, the newly appended block.
int data_check_ttd(const u8* buffer, u32 size, file_recovery* file);
// The xml, svg, smil and ers checks share one routine and differ in the footer they look for.
void file_check_xml(file_recovery* file);
void file_check_svg(file_recovery* file);
void file_check_smil(file_recovery* file);
void file_check_ers(file_recovery* file);

void register_txt(format_tally* tally);
int header_test_txt(const u8* block, u32 size, int safe_mode, const file_recovery* current, file_recovery* fresh);
void file_check_emlx(file_recovery* file);
// The converted text starts with '[', then at least three letters, digits or blanks, then ']'.
bool is_ini_section(const u8* text);
