#pragma once
// The NTFS undelete: a scan of the MFT records that the MFT bitmap marks free, one
// WM_UNDELETE_NTFS_FILE per data stream of each record whose data may still be there, and the
// recovery of one record into a folder with a verdict on whether its bytes are intact.
#include <atomic>
#include <functional>
#include <unordered_map>
#include <vector>

#include "engine/disk/base/dir_session.h"
#include "engine/disk/base/job_messages.h"
#include "engine/fs/ntfs_undelete/ntfs_undelete_record.h"

struct ntfs_session_private;

// The undelete thread's body for an NTFS partition: the open's result (0, -1), or -1 when
// the MFT bitmap could not be read. The session stays open for the recoveries.
int ntfs_undelete_scan_job(disk_record* disk, partition_record* partition, job_window window);

// Calls emit with each new entry (the receiver owns it) until stop is set; false when the MFT
// bitmap cannot be read. Gathers the clusters that free records claim, for the verdicts.
bool ntfs_undelete_scan(ntfs_session_private* volume, const std::atomic<int>* stop,
                        const std::function<void(file_entry*)>& emit);
// The same scan into a list, sorted; the count of entries, or -1.
int ntfs_undelete_scan_to_list(ntfs_session_private* volume, file_entry_list* list);

// Logs the partition, the session's folder and one line per entry; 1 when some modification
// year lies in 2000 to 2012.
int engine_log_undelete_list(const partition_record* partition, const dir_session* session, disk_record* disk,
                             const file_entry_list* list);
// Opens the partition, logs its deleted files and closes it again: the open's result (a
// failure is logged as the folder listings log it).
int ntfs_undelete_log_partition(disk_record* disk, const partition_record* partition, int verbosity);

// Folder records read during one scan: the files of a folder share its chain of parents, so
// each folder is read once. Bounded in bytes; what does not fit is read each time.
struct parent_record_cache {
  std::unordered_map<u64, std::vector<u8>> records;
  std::size_t bytes = 0;
};

// Record n with fixups and parent paths (their folders taken from parents when given); false
// when it cannot be read.
bool read_undelete_record(ntfs_session_private* volume, u64 n, undelete_record* record,
                          parent_record_cache* parents = nullptr);
// 0 to 100: the largest share of a stream's clusters that are free now (resident: 100).
int recoverable_percentage(undelete_record* record, ntfs_session_private* volume);

enum ntfs_recovery_result : int { RECOVERED_INTACT = 0, RECOVERED_NOT_INTACT = 1, RECOVERY_FAILED = -2 };
// Writes every stream of record n under folder (its parent folders recreated): 0 when every
// byte came from clusters free now and claimed by no later deleted file, 1 when written but
// not intact, -2 when nothing could be recovered or a write failed.
int undelete_ntfs_file(void* volume, u32 record, const char* folder);
