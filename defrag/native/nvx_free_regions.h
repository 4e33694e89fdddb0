#pragma once
// The free space of a volume as a sorted ring of free regions, read from the file system's
// cluster bitmap and kept current as clusters are taken and released.
#include <cstdint>

#include "defrag/native/nvx_ring.h"

struct nvx_free_region {
  nvx_free_region* next;
  nvx_free_region* prev;
  uint64_t lcn;
  uint64_t length;
};

// Told of each region as it is found; non-zero stops the reading at once.
typedef int (*nvx_free_region_callback)(nvx_free_region* region, void* user_data);

nvx_free_region* nvx_get_free_volume_regions(char letter, nvx_free_region_callback callback, void* user_data);
// Both return the ring's new first item (null when it became empty). A ring changed by them
// keeps an ordered index beside it, so their cost grows with the logarithm of its length: from
// then on it is changed only by them and freed with nvx_ring_destroy, which drops the index.
nvx_free_region* nvx_add_volume_region(nvx_free_region* ring, uint64_t lcn, uint64_t length);
nvx_free_region* nvx_sub_volume_region(nvx_free_region* ring, uint64_t lcn, uint64_t length);

template <>
void nvx_ring_destroy<nvx_free_region>(nvx_free_region** ring);
