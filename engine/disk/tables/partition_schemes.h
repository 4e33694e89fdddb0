#pragma once
// The five partition-table schemes and the choice of a disk's scheme.
#include "engine/disk/tables/partition_scheme.h"

extern const partition_scheme scheme_none;
extern const partition_scheme scheme_i386;
extern const partition_scheme scheme_gpt;
extern const partition_scheme scheme_humax;
extern const partition_scheme scheme_xbox;

// Sets scheme and detected_scheme: the whole-disk scheme when a file system fills the disk, GPT
// when sector 0 is a protective MBR (detected when a copy of the GPT reads), else the first
// table that reads, else GPT from 2 TiB up and PC below. Logs nothing maskable meanwhile.
void autodetect_partition_scheme(disk_record* disk);

// Status cycle shared by the schemes whose only live status is primary.
void toggle_primary_status(const disk_record* disk, partition_record* partition);
// Layout operations of the schemes whose partitions are all primary (GPT, Humax, XBox):
// the non-removed partitions, sorted, must not overlap.
int check_layout_no_overlap(const partition_list* list);
// Marks (to_be_removed) the finds a layout leaves out because they overlap others, one at a time
// until none overlaps, so that an overlap costs one find and never takes the others with it:
// first a find read only from a backup boot sector rather than one its own first sector
// confirms, then the one that overlaps the most, then the later one. Marked nodes take no part.
void mark_overlapping_finds(partition_list* list);
// Every partition left after the overlapping finds becomes primary, unless the scheme rejects
// the result.
void prepare_layout_simple(disk_record* disk, partition_list* list, int verbose);
// The write operation of schemes that cannot write: 0 when simulating, -1 otherwise.
int write_table_unsupported(disk_record* disk, const partition_list* list, int simulate, int verbose);
// PC rule: 1 when the partition does not start on a cylinder boundary.
int start_not_cylinder_aligned(const disk_record* disk, const partition_record* partition);
int check_lba28_limit(const disk_record* disk);
