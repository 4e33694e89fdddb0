#pragma once
// The contract between the carving passes and the format modules: the record of one file being
// carved, a format's constant descriptor, its per-run tally and the hooks a module installs.
#include <cstdio>

#include "engine/disk/base/engine_types.h"

struct file_recovery;
struct format_tally;
struct scan_range;

// A header test answers nonzero when the block starts a file of its format and then fills
// `fresh`; `current` is the file in progress (no tally when there is none).
using header_test_fn = int (*)(const u8* block, u32 size, int safe_mode, const file_recovery* current,
                               file_recovery* fresh);
// Called once per block appended: buffer holds the previous block and the current one.
using data_check_fn = int (*)(const u8* buffer, u32 size, file_recovery* file);
// Reads the written file at the finish and sets file_size to the true size, or 0 to reject it.
using file_check_fn = void (*)(file_recovery* file);
// Called after a kept file was closed; may rename it (file_name is updated).
using file_rename_fn = void (*)(file_recovery* file);
using register_signatures_fn = void (*)(format_tally* tally);

enum data_check_answer : int {
  DATA_CHECK_GROW = 1,  // the file goes on
  DATA_CHECK_END = 2,   // the file ends with this block
};

struct format_descriptor {
  const char* extension;
  const char* description;
  u64 min_header_gap;
  u64 size_limit;
  u32 recoverable;
  u32 default_enabled;
  register_signatures_fn register_signatures;
};

// The usual size limit: 2^41 - 1 bytes.
constexpr u64 DEFAULT_SIZE_LIMIT = 2199023255551ULL;

struct format_tally {
  u32 not_recovered;
  u32 recovered;
  const format_descriptor* descriptor;
};

// One extent of a file; the record's `location` is the head of its (circular) list.
struct file_extent {
  file_extent* next;
  file_extent* prev;
  u64 start;
  u64 end;
  u32 flag;
};

constexpr unsigned FILE_NAME_SIZE = 2048;

struct file_recovery {
  char file_name[FILE_NAME_SIZE];
  file_extent location;
  scan_range* start_range;
  format_tally* tally;
  std::FILE* output_file;
  s64 file_time;
  u64 file_size;
  u64 size_on_disk;
  const char* extension;
  u64 min_size;
  u64 ok_offset;
  u64 error_offset;
  u64 header_extra;
  u64 calculated_size;
  data_check_fn data_check;
  file_check_fn file_check;
  file_rename_fn file_rename;
  u32 block_size;
};

// Clears every field but start_range and block_size.
void reset_file_recovery(file_recovery* file);
// Copies every field; the copy's extent list starts empty.
void copy_file_recovery(file_recovery* destination, const file_recovery* source);
// Frees the extents of the record's list (the head stays).
void free_file_extents(file_recovery* file);
// True when the record's format has this extension (no file in progress: false).
bool file_format_is(const file_recovery* file, const char* extension);
