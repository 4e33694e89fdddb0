#pragma once
// A simulated volume with the layout of an NTFS or FAT image: the image is only read. Every
// file keeps its clusters where the image has them, so the engine's readings of the simulated
// volume can be compared with listings of the image made by other tools.
#include <memory>
#include <string>

#include "defrag/native/sim/sim_volume.h"

namespace kvsim {

// Null with the reason when the image cannot be read or is neither NTFS nor FAT.
std::unique_ptr<Volume> import_image_volume(const char* path, std::string* problem);

}  // namespace kvsim
