/*
 * Gives header tests a bounded prefix compare and a reset-then-name step for accepted files.
 */
#include "engine/formats/small_formats.h"

#include <cstring>

bool block_starts(const u8* block, u32 size, const void* value, u32 length) {
  return size >= length && std::memcmp(block, value, length) == 0;
}

void accept_header(file_recovery* fresh, const char* extension) {
  reset_file_recovery(fresh);
  fresh->extension = extension;
}
