#pragma once
// The bodies of the deep and quick search jobs: the walk's finds made into a table proposal
// (ends rounded, the layout's choice, sorted, the PC extended partition, numbered), and the
// writing of an accepted proposal.
#include "engine/disk/base/job_messages.h"

struct disk_record;
struct partition_list;

// Searches the whole disk and sends the final WM_DEEP_SEARCH_PROGRESS (wParam 1000) with the
// proposal, which the receiver then owns. An invalid layout is sent as found, unnumbered.
void deep_search_job(disk_record* disk, partition_list* hints, job_window window);
// The quick search's proposal: a layout that passes the scheme's check is sorted and freed of
// the partitions it did not keep. The caller owns the list.
partition_list* quick_search_result(disk_record* disk, partition_list* hints);
// The same search for no receiver: the proposal is freed. Returns 0.
int quick_search_job(disk_record* disk, partition_list* hints);
// 0 for an empty list, -1 when the scheme cannot write, 1 written, 2 refused or failed.
int write_found_table(disk_record* disk, const partition_list* list);
// When node's partition is the bootable one, every other bootable primary becomes a plain primary.
void keep_single_bootable(partition_list* list, const partition_list* node);
