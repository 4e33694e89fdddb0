#pragma once
// Puts simulated volumes behind drive letters: while a volume is mounted, the native layer's
// table sends paths on its letter (\??\X:...) and the handles opened there to the volume, and
// everything else to ntdll as before.
#include "defrag/native/sim/sim_volume.h"

namespace kvsim {

class Mount {
 public:
  Mount(char letter, Volume& volume);
  ~Mount();
  Mount(const Mount&) = delete;
  Mount& operator=(const Mount&) = delete;

 private:
  char letter_;
};

// Handles of simulated volumes still open (a test's check that the layer closed them).
size_t open_sim_handles();

}  // namespace kvsim
