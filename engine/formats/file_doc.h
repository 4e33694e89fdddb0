#pragma once
// OLE compound documents (Word, Excel, PowerPoint, Visio and the many other programs that store
// their files in the compound file format).
#include <cstdio>
#include <string>
#include <vector>

#include "engine/formats/file_recovery.h"

constexpr u32 OLE_END_OF_CHAIN = 0xFFFFFFFE;
constexpr u32 OLE_FREE = 0xFFFFFFFF;
constexpr u32 OLE_HEADER_SIZE = 512;
constexpr u32 OLE_ENTRY_SIZE = 128;

void register_doc(format_tally* tally);
int header_test_doc(const u8* block, u32 size, int safe_mode, const file_recovery* current, file_recovery* fresh);
// The extension that the directory inside the header block names; null when it names none.
const char* ole_get_file_extension(const u8* block, u32 size);
void file_check_doc(file_recovery* file);
void file_rename_doc(file_recovery* file);

// The header's counts pass the checks that every reader makes.
bool ole_header_plausible(const u8* header);
// The whole FAT of a compound file of file_length bytes; empty when it cannot be loaded (a DIFAT
// chain that ends early, a FAT that the file cannot hold, a read failure).
std::vector<u32> OLE_load_FAT(const u8* header, std::FILE* file, u64 file_length);

struct ole_name_hint {
  const char* extension;  // null when nothing named one
  std::string title;
};
// Reads the directory and the Summary Information of a kept document.
ole_name_hint ole_find_name(std::FILE* file, u64 file_length, const char* file_name);
// From a Summary Information stream: the application's extension and the title.
void ole_parse_summary(const u8* stream, u64 size, const char** extension, std::string* title);
const char* extension_from_software(const u8* text, u32 length, const char* extension);
