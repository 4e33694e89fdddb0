#pragma once
// The undelete listing of partitions that are not scanned as NTFS: the root folder's entries,
// deleted ones included, go to the window in one WM_UNDELETE_FILE_LIST.
#include "engine/disk/jobs/job_interface.h"

// 0 when listed and sent; the open's result (-1, -2) when nothing was sent; -1 when the root
// folder could only be read in part (what was read is sent).
int undelete_list_job(disk_record* disk, partition_record* partition, job_window window);

// The receiver owns the block of a WM_UNDELETE_FILE_LIST: the session (closed here), the list
// with its head, and the block itself.
void free_undelete_list_block(job_message_block* block);
