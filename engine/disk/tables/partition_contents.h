#pragma once
// The content tests behind the schemes' partition checks and the whole-disk reading of "None".
// They run the file-system recognisers, so the file-system layer defines them: the tables call
// them without including it, and a program that links the schemes cannot leave them out.
#include "engine/disk/base/engine_types.h"

struct disk_record;
struct partition_record;

// The test a PC partition type calls for: none for containers and types that hold nothing to
// recognise, untested for types without a test.
enum class pc_content_test { none, fat, ntfs_exfat, swap, lvm, bsd8, bsd16, hfs, befs, md, untested };

// Each answers 0 when the partition holds what its type calls for (or its type calls for no
// test), nonzero when the expected structure is missing, with the reason in the text buffer.
int test_pc_contents(pc_content_test test, disk_record* disk, int verbose, partition_record* partition);
int test_gpt_contents(disk_record* disk, int verbose, partition_record* partition);
int test_xbox_contents(disk_record* disk, partition_record* partition);
int test_whole_disk_contents(disk_record* disk, int verbose, partition_record* partition);

// Fills a fresh "None" record with the md member or file system that fills the whole disk, or
// leaves it reset when none does; its offset and size are then the caller's to set.
void find_whole_disk_contents(disk_record* disk, partition_record* partition, int verbose);
