#pragma once
// The NTFS MFT scanner: lists every stream of every file of a volume from its MFT records.
#include <cstdint>

#include "defrag/native/filelist/nvx_filelist.h"
#include "defrag/native/nt_api.h"
#include "defrag/native/nvx_file.h"
#include "ondisk/mft_record.h"

struct mft_layout {
  uint32_t file_record_size;
  uint32_t record_buffer_size;  // the record and the 12-byte header of the request's answer
  uint64_t number_of_file_records;
  uint64_t total_clusters;
  uint64_t bytes_per_cluster;
  uint32_t sectors_per_cluster;
  uint32_t bytes_per_sector;
};

constexpr uint64_t kRootDirectoryRecord = 5;
constexpr size_t kMaxChosenName = 260;

struct mft_scan_state {
  mft_layout ml;
  char volume_letter;
  nvx_file* volume;
  uint32_t flags;
  nvx_ftw_filter_callback filter;
  nvx_ftw_progress_callback progress;
  nvx_ftw_stop_callback stop;
  void* user_data;
  // the record being analysed
  uint64_t mft_id;
  uint64_t parent_id;
  uint32_t attributes;
  uint8_t name_type;
  wchar_t name[kMaxChosenName];
  int64_t creation_time, modification_time, access_time;
  bool in_child_record;  // analysing an attribute reached through an attribute list
  // counters
  uint32_t attr_list_entries;
  uint32_t errors;
  nvx_filelist_entry** list;
};

int scan_ntfs_volume(char volume_letter, uint32_t flags, nvx_ftw_filter_callback filter,
                     nvx_ftw_progress_callback progress, nvx_ftw_stop_callback stop, void* user_data,
                     nvx_filelist_entry** list);

// The go-on checks: false once an error was counted (unless partial lists are kept) or the
// stop callback asks to stop.
bool scan_goes_on(mft_scan_state* sp);

NTSTATUS get_file_record(mft_scan_state* sp, uint64_t number, uint8_t* buffer, mft::record_answer* answer);
NTSTATUS read_sectors(mft_scan_state* sp, uint64_t first_sector, void* buffer, uint32_t bytes);

// Attribute analysis of one base record (mft_attributes.cpp, mft_attribute_list.cpp).
// Returns false to end the walk.
typedef bool (*attribute_callback)(mft_scan_state* sp, const mft::attribute& attr, void* context);
// Calls back for each attribute of the record; `caller` names the walk in its traces.
void enumerate_attributes(mft_scan_state* sp, const mft::record& record, attribute_callback callback, void* context,
                          const char* caller);
void analyze_file_record(mft_scan_state* sp, const mft::record_answer& answer);
void analyze_attribute(mft_scan_state* sp, const mft::attribute& attr);
void analyze_resident_attribute(mft_scan_state* sp, const mft::attribute& attr);
void analyze_non_resident_attribute(mft_scan_state* sp, const mft::attribute& attr);
nvx_filelist_entry* find_filelist_entry(mft_scan_state* sp, const wchar_t* stream_name);
void analyze_resident_attribute_list(mft_scan_state* sp, const mft::byte_range& value);
void analyze_non_resident_attribute_list(mft_scan_state* sp, nvx_filelist_entry* entry, uint64_t size);

int build_full_paths(mft_scan_state* sp);
