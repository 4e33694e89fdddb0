#pragma once
// Layouts of a file: the one a move will give it, its cluster chains, and whether two agree.
#include <vector>

#include "defrag/native/filelist/nvx_filelist.h"

// The extent holding `vcn`, or null.
nvx_extent* get_first_block_of_cluster_chain(nvx_filelist_entry* file, uint64_t vcn);
// `length` clusters at `lcn` from `vcn` on.
struct layout_piece {
  uint64_t vcn, lcn, length;
};
// The cluster chain of the file's map that holds extent `e`: the extents around it that follow
// each other both in VCN and on the volume, as one piece.
layout_piece chain_holding(nvx_filelist_entry* file, nvx_extent* e);
// The extents of a map, `first` to `last` in VCN order, that hold the `length` clusters of data
// from `vcn` on (holes between extents stepped over, as the move requests do); both null when
// no extent holds `vcn`.
struct map_window {
  nvx_extent* first = nullptr;
  nvx_extent* last = nullptr;
};
map_window window_of_move(nvx_filelist_entry* file, uint64_t vcn, uint64_t length);
std::vector<layout_piece> pieces_of(map_window window);
// Pieces that follow each other both in VCN and on the volume, joined; empty pieces dropped.
std::vector<layout_piece> joined(const std::vector<layout_piece>& pieces);
// The window's layout once those clusters lie contiguously from `target` on.
std::vector<layout_piece> moved_pieces(map_window window, uint64_t vcn, uint64_t length, uint64_t target);
// True when both layouts put every cluster at the same place.
bool same_layout(const std::vector<layout_piece>& a, const std::vector<layout_piece>& b);
// Maximal runs of extents that follow each other on the volume; null and 0 for an empty map.
nvx_extent* build_cluster_chains(nvx_extent* blockmap, uint64_t* count);
// 0 equal, 1 different, -1 when either is missing.
int compare_file_dispositions(nvx_filelist_entry* a, nvx_filelist_entry* b);
void DbgPrintBlocksOfFile(nvx_extent* blockmap);
