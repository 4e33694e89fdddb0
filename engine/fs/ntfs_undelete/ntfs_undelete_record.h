#pragma once
// One MFT record as the undelete sees it: its names with their parent paths, its data
// streams with their runs, read from a copy with fixups applied through the bounded record
// reader. Nothing here calls the NTFS library: the records come from a record_source.
#include <functional>
#include <string>
#include <vector>

#include "engine/disk/base/engine_types.h"

// Reads record n with its fixups applied; false when it cannot be read or lies past the MFT.
using record_source = std::function<bool(u64 n, std::vector<u8>* copy)>;

constexpr s64 RUN_HOLE = -1;
constexpr s64 RUN_NOT_MAPPED = -2;
// Longest parent path built; a longer one (or a folder cycle) ends the walk.
constexpr std::size_t PARENT_PATH_MAX = 32767;

struct ntfs_run {
  s64 lcn;  // RUN_HOLE, RUN_NOT_MAPPED or the first cluster
  u64 length;
};

struct data_stream {
  std::string name;  // empty for the unnamed stream
  bool resident = false;
  bool compressed = false;
  bool encrypted = false;
  s64 allocated_size = 0;
  s64 data_size = 0;
  s64 initialised_size = 0;
  std::vector<ntfs_run> runs;  // the whole stream, not mapped where this record does not tell
  std::vector<u8> resident_value;
  int percent = 0;
};

struct record_name {
  std::string name;  // local text; '_' for what it cannot show
  u8 name_space = 0;
  u64 parent = 0;
  s64 created = 0;
  std::vector<std::string> parent_folders;  // from the root down, the root itself not included
  bool parent_reached_root = false;
};

struct undelete_record {
  u64 record_number = 0;
  s64 date = 0;   // last data change, seconds since 1970
  u64 stamp = 0;  // the latest $STANDARD_INFORMATION time, as stored
  u64 base_record = 0;  // the base record an extension record belongs to; 0 for a base record
  u16 flags = 0;
  bool is_directory = false;
  std::vector<record_name> names;
  std::vector<data_stream> streams;
  int preferred = -1;  // index into names
};

// Parses a record copy (fixups applied); false when it is no FILE record. Parent paths are
// left to fill_parent_paths. cluster_bytes sizes the runs that the record does not map.
bool parse_undelete_record(const u8* copy, u32 size, u64 number, u32 cluster_bytes, undelete_record* out);
// Walks each name's parents through source, stopping at the root, at a record already seen,
// at a parent that cannot be read or is no folder, or past PARENT_PATH_MAX characters.
void fill_parent_paths(undelete_record* record, const record_source& source);

// Where files go whose parent walk stopped before the root: their path is only a tail of the
// real one and must not read as a path from the root.
constexpr const char* ORPHANS_FOLDER = "(orphans)";

// The preferred name's parent path as the listing shows it: "." for the root, "/a/b" deeper,
// "(orphans)/b" when the walk stopped before the root, empty when there is no name.
std::string parent_path_text(const undelete_record& record);
// The preferred name's parent folders below the output folder, orphans under ORPHANS_FOLDER.
std::vector<std::string> output_folders(const undelete_record& record);
// The listing's name of one stream: parent path, "/", name (or inode_N), ":stream".
std::string undelete_entry_name(const undelete_record& record, const data_stream& stream);
