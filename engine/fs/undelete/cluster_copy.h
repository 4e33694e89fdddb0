#pragma once
// Copies one file's clusters into a local file, for the FAT and exFAT readers. A copy is intact
// only when every byte came from a cluster that belongs to the file as far as the volume can tell:
// a live file along its chain (or its run), a deleted file from one free run that covers its
// whole size and crosses the start of no other deleted file.
#include "engine/disk/base/engine_types.h"

class local_file;

// What a FAT says about a cluster's successor.
struct chain_step {
  enum kind_t { NEXT, END, FREE, BAD, READ_ERROR } kind;
  u32 cluster;  // with NEXT
};

class undelete_cluster_map {
 public:
  virtual ~undelete_cluster_map() = default;
  virtual chain_step next(u32 cluster) = 0;
  // 1 in use, 0 free, -1 unknown.
  virtual int in_use(u32 cluster) = 0;
  // Reads one whole cluster; false when any of it could not be read.
  virtual bool read(u32 cluster, u8* buffer) = 0;
  // True when another deleted entry's data starts at the cluster (at the copied file's own first
  // cluster: when another entry starts there too).
  virtual bool starts_other_file(u32 cluster) = 0;
};

struct cluster_copy_job {
  const char* tag;     // log prefix: "fat_copy", "exfat_copy"
  u32 first_cluster;
  u32 last_cluster;    // highest valid cluster number (clusters start at 2)
  u32 cluster_bytes;
  u64 size;
  bool deleted;
  bool contiguous;     // the file has no FAT chain: its clusters follow each other
  // A deleted file whose chain was cleared may be taken to lie in one free run (FAT). Where the
  // entry says it had a chain (exFAT), the run is only a guess and the copy never intact.
  bool run_may_be_whole;
};

enum copy_result : int { COPY_INTACT = 0, COPY_NOT_INTACT = 1, COPY_FAILED = -1 };

// Writes size bytes (fewer when the clusters run out; zeros where a read failed).
int copy_clusters(const cluster_copy_job& job, undelete_cluster_map& map, local_file& out);
