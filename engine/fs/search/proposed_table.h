#pragma once
// What becomes of a search's raw finds before they are offered as a new table: ends rounded to
// an alignment unit, the candidates the layout dropped removed, and on PC disks the one extended
// partition built around the logical ones. Then the listing and the user's decision.
#include "engine/disk/base/engine_types.h"

struct disk_record;
struct partition_list;
struct partition_record;

// The scheme's layout for a search's finds (its prepare_layout). Where a PC table cannot hold
// every find that overlaps no other (more than four back to back, or one past 2^32 sectors) and a
// GUID partition table holds more of them, the disk and its finds become GPT and the GPT layout
// is taken.
void lay_out_finds(disk_record* disk, partition_list* list, int verbose);
// Rounds every partition's end up to its unit; the start never moves. With align set on a PC
// disk the unit follows the start (MiB, cylinder, track, sector), otherwise it is one sector.
void align_partition_ends(partition_list* list, const disk_record* disk, int align);
// The unit the aligned rounding would choose for a partition starting at offset.
u32 partition_alignment_unit(const disk_record* disk, u64 offset);
// Frees every STATUS_REMOVED partition with its node; returns the new head.
partition_list* partition_list_drop_deleted(partition_list* list);
// Replaces the list's extended partition by one around its logical partitions: the largest
// that fits between the neighbours (max set, or four entries in use), else the smallest.
// The list must be sorted by offset.
partition_list* add_ext_part_i386(const disk_record* disk, partition_list* list, int max, int verbose);

// The answers of interface_write.
constexpr int ANSWER_SEARCH = 'S';
constexpr int ANSWER_WRITE = 'W';
constexpr int ANSWER_QUIT = 'Q';

// Lists the proposal in the log and reads the decision from the command text ("search",
// "noconfirm", "write"); without a command the answer is quit. Writes nothing itself.
int interface_write(int* no_confirm, const partition_list* list, const disk_record* disk, int can_search_deeper,
                    int differ, const char** command);
