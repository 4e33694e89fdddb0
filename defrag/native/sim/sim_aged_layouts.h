#pragma once
// What aged volumes gain on top of build_aged_volume: FAT directories that grew in pieces
// among the files, and an NTFS MFT that grew in pieces with files right behind each piece.
#include <cstdint>

#include "defrag/native/sim/sim_volume.h"

namespace kvsim {

// FAT: `directories` directories in the root, each of `pieces` pieces of 1 to 2 clusters taken
// from free runs all over the volume.
void add_fragmented_directories(Volume& volume, uint32_t seed, int directories, int pieces);
// NTFS: `pieces` more pieces of 1 to 4 clusters for the MFT's data, taken the same way.
void grow_mft_among_files(Volume& volume, uint32_t seed, int pieces);
// One file of `fragments` one-cluster pieces, each followed by a one-cluster file of its own,
// from the first free cluster on (as far as free clusters go).
void add_file_in_one_cluster_pieces(Volume& volume, uint64_t fragments);
// One file of `runs` runs of `run` clusters laid end to end in the first free run that holds
// it, with two one-cluster pieces between each two runs whose places are swapped; false when
// no free run holds it.
bool add_file_of_runs_with_swapped_pieces(Volume& volume, uint64_t runs, uint64_t run);
// Files of `run` clusters in every free run, so that free space is left only in one-cluster
// holes between them.
void leave_only_one_cluster_holes(Volume& volume, uint64_t run);

}  // namespace kvsim
