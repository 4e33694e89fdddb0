#pragma once
// fragmented_files_list: the entries that count as fragmented, most fragments first.
#include "defrag/engine/job_records.h"

void produce_list_of_fragmented_files(job_context* job);
// Inserts one entry; an entry already there is traced as a duplicate.
void expand_fragmented_files_list(job_context* job, nvx_filelist_entry* entry);
// Takes out exactly this entry (a twin with the same count and path stays).
void truncate_fragmented_files_list(job_context* job, nvx_filelist_entry* entry);
