/*
 * Declares the functions that tie these formats to the signature index. A register function has
 * the form that a descriptor's register_signatures is called with: it receives the format's tally,
 * to be handed on with its rules. When a rule's bytes match, find_header calls the rule's header
 * test; zero refuses the block and lets the search go on, anything else claims it, with the new
 * file described in `fresh`.
 */
#pragma once
// Small document, data, key-store, archive and system-file formats: each module file holds its
// descriptor, its signatures and its header test; sizes and ends come from the shared hooks.
#include "engine/formats/file_recovery.h"
#include "engine/formats/named_format.h"

void register_tz(format_tally* tally);
int header_test_tz(const u8* block, u32 size, int safe_mode, const file_recovery* current, file_recovery* fresh);
void register_cwk(format_tally* tally);
int header_test_cwk(const u8* block, u32 size, int safe_mode, const file_recovery* current, file_recovery* fresh);
// Returns nothing, so its outcome has to travel in the file record, as with the check hook that
// the wpd test calls.
void file_check_cwk(file_recovery* file);
void register_elf(format_tally* tally);
int header_test_elf(const u8* block, u32 size, int safe_mode, const file_recovery* current, file_recovery* fresh);
void register_a(format_tally* tally);
// Answers for two extensions: an archive whose first member is debian-binary becomes deb, one that
// starts with libc.o becomes a.
int header_test_a(const u8* block, u32 size, int safe_mode, const file_recovery* current, file_recovery* fresh);
void register_vmg(format_tally* tally);
int header_test_vmg(const u8* block, u32 size, int safe_mode, const file_recovery* current, file_recovery* fresh);
void file_check_vmg(file_recovery* file);
void register_kdb(format_tally* tally);
int header_test_kdb(const u8* block, u32 size, int safe_mode, const file_recovery* current, file_recovery* fresh);
void register_kdbx(format_tally* tally);
int header_test_kdbx(const u8* block, u32 size, int safe_mode, const file_recovery* current, file_recovery* fresh);
void register_DB(format_tally* tally);
int header_test_DB(const u8* block, u32 size, int safe_mode, const file_recovery* current, file_recovery* fresh);
void register_wpd(format_tally* tally);
int header_test_wpd(const u8* block, u32 size, int safe_mode, const file_recovery* current, file_recovery* fresh);
void register_dbn(format_tally* tally);
// The opening "File created on" line is not enough; without a [HEADER] after it the block is
// refused.
int header_test_dbn(const u8* block, u32 size, int safe_mode, const file_recovery* current, file_recovery* fresh);
void register_dbf(format_tally* tally);
// Checks more than the leading byte: month 13 is refused, and so is a header with byte 20 set.
int header_test_dbf(const u8* block, u32 size, int safe_mode, const file_recovery* current, file_recovery* fresh);
void register_pfx(format_tally* tally);
int header_test_pfx(const u8* block, u32 size, int safe_mode, const file_recovery* current, file_recovery* fresh);
void register_xz(format_tally* tally);
int header_test_xz(const u8* block, u32 size, int safe_mode, const file_recovery* current, file_recovery* fresh);
void file_check_xz(file_recovery* file);
void register_win(format_tally* tally);
int header_test_win(const u8* block, u32 size, int safe_mode, const file_recovery* current, file_recovery* fresh);
int data_check_win(const u8* buffer, u32 size, file_recovery* file);
void register_apple(format_tally* tally);
int header_test_apple(const u8* block, u32 size, int safe_mode, const file_recovery* current, file_recovery* fresh);
void register_MYI(format_tally* tally);
// Also recognises frm files, so the extension set need not be the function's name.
int header_test_MYI(const u8* block, u32 size, int safe_mode, const file_recovery* current, file_recovery* fresh);
