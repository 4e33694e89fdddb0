#pragma once
// The FAT12/16/32 reader behind a dir_session: live and deleted entries with their long names,
// and copies along a file's chain (live files) or over free clusters (deleted ones).
#include <cstddef>
#include <cstdint>

#include "engine/disk/base/dir_session.h"

// Longest folder the format allows: 65,536 entries of 32 bytes.
constexpr std::size_t FAT_DIRECTORY_MAX_BYTES = 65536 * 32;
// The first byte of a deleted entry (a name starting with this byte holds 0x05 there instead).
constexpr u8 DELETED_MARK = 0xE5;

// 0, or -1 when the boot sector cannot be read or its geometry is unusable.
int open_fat_dir_session(const partition_record* partition, dir_session* session, disk_record* disk,
                         int verbosity);
// Appends the folder's entries; 0, or -1 when it could not be read whole (what was read is kept).
int fat_list_directory(disk_record* disk, const partition_record* partition, dir_session* session, u32 first_cluster,
                       file_entry_list* list);
// Copies the entry to output_folder + current_path: 0 intact, 1 written but not intact, -1 failed.
int fat_copy(disk_record* disk, const partition_record* partition, dir_session* session, const file_entry* entry);
void close_fat_dir_session(dir_session* session);

// A character that no short name holds (control bytes and "*+,./:;<=>?[\]| among others).
bool forbidden_in_short_name(u8 c);

// Decodes raw 32-byte entries into the list (flags: LIST_DELETED, LIST_FAT12, LIST_FAT16).
// Entries whose short entry lies at or past past_chain get ENTRY_PAST_CHAIN.
int fat_dir_entries_to_list(const u8* buffer, std::size_t size, u32 flags, file_entry_list* list,
                            std::size_t past_chain = SIZE_MAX);
