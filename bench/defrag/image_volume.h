#pragma once
// A simulated volume with the layout of an NTFS image: the image is only read.
#include <memory>
#include <string>

#include "defrag/native/sim/sim_volume.h"

std::unique_ptr<kvsim::Volume> import_image_volume(const char* path, std::string* problem);
