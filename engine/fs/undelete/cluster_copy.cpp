#include "engine/fs/undelete/cluster_copy.h"

#include <cerrno>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "engine/disk/base/engine_log.h"
#include "engine/fs/undelete/local_output.h"

namespace {

// How the next cluster is chosen.
enum class walk { CHAIN, CONSECUTIVE, FREE_RUN };

class copier {
 public:
  copier(const cluster_copy_job& job, undelete_cluster_map& map) : job_(job), map_(map) {}

  // The cluster after c, or 0 when the file's clusters end here.
  u32 advance(u32 c) {
    switch (mode_) {
      case walk::CONSECUTIVE:
        return next_in_run(c);
      case walk::FREE_RUN:
        return next_free(c);
      case walk::CHAIN:
        break;
    }
    const chain_step step = map_.next(c);
    switch (step.kind) {
      case chain_step::NEXT:
        if (!visited_.insert(step.cluster).second) {
          engine_log_error("%s: cluster %u comes twice in the chain.\n", job_.tag, step.cluster);
          return give_up();
        }
        if (!usable(step.cluster)) {
          engine_log_error("%s: cluster %u is in use again.\n", job_.tag, step.cluster);
          return give_up();
        }
        return step.cluster;
      case chain_step::FREE:
        // A first cluster without a FAT entry: a deleted FAT file, or a file laid out in one run.
        if (c == job_.first_cluster) {
          if (job_.deleted) {
            if (job_.run_may_be_whole && whole_free_run(c)) {
              mode_ = walk::CONSECUTIVE;
              return next_in_run(c);
            }
            // The next free clusters are the best guess left, but nothing vouches for them.
            intact_ = false;
            mode_ = walk::FREE_RUN;
            return next_free(c);
          }
          intact_ = false;
          mode_ = walk::CONSECUTIVE;
          return next_in_run(c);
        }
        return give_up();
      case chain_step::BAD:
        engine_log_error("%s: bad FAT entry for cluster %u.\n", job_.tag, c);
        intact_ = false;
        mode_ = walk::CONSECUTIVE;
        return next_in_run(c);
      case chain_step::END:
      case chain_step::READ_ERROR:
        break;
    }
    return give_up();
  }

  int run(local_file& out) {
    if (job_.size == 0) return COPY_INTACT;
    u32 c = job_.first_cluster;
    if (c < 2 || c > job_.last_cluster) {
      engine_log_error("%s: first cluster %u out of range.\n", job_.tag, c);
      return COPY_NOT_INTACT;
    }
    if (!usable(c)) {
      engine_log_error("%s: first cluster %u is in use again.\n", job_.tag, c);
      return COPY_NOT_INTACT;
    }
    mode_ = job_.contiguous ? walk::CONSECUTIVE : walk::CHAIN;
    visited_.insert(c);
    std::vector<u8> buffer(job_.cluster_bytes);
    u64 remaining = job_.size;
    while (c != 0) {
      const u32 length = remaining < job_.cluster_bytes ? static_cast<u32>(remaining) : job_.cluster_bytes;
      if (!map_.read(c, buffer.data())) {
        engine_log_error("%s: Can't read cluster %u.\n", job_.tag, c);
        std::memset(buffer.data(), 0, buffer.size());
        intact_ = false;
      }
      if (!out.write(buffer.data(), length)) {
        engine_log_error("%s: failed to write data %s: %s\n", job_.tag, out.path().c_str(), std::strerror(errno));
        return COPY_FAILED;
      }
      remaining -= length;
      if (remaining == 0) break;
      c = advance(c);
    }
    if (remaining > 0) {
      engine_log_error("%s: %s is %llu bytes short.\n", job_.tag, out.path().c_str(),
                       static_cast<unsigned long long>(remaining));
      intact_ = false;
    }
    return intact_ ? COPY_INTACT : COPY_NOT_INTACT;
  }

 private:
  // A deleted file may take a cluster that is free; where nobody knows, it is taken unsure.
  bool usable(u32 c) {
    if (!job_.deleted) return true;
    const int used = map_.in_use(c);
    if (used < 0) intact_ = false;
    return used <= 0;
  }

  // The clusters from first up to the file's size are all free and no other deleted file starts
  // among them: only then may the run stand for the lost chain.
  bool whole_free_run(u32 first) {
    const u64 clusters = (job_.size + job_.cluster_bytes - 1) / job_.cluster_bytes;
    if (clusters - 1 > job_.last_cluster - first) return false;
    for (u64 i = 0; i < clusters; ++i) {
      const u32 c = static_cast<u32>(first + i);
      if ((i > 0 && map_.in_use(c) != 0) || map_.starts_other_file(c)) return false;
    }
    return true;
  }

  u32 give_up() {
    intact_ = false;
    return 0;
  }

  u32 next_in_run(u32 c) {
    if (c >= job_.last_cluster) return give_up();
    if (!usable(c + 1)) {
      engine_log_error("%s: cluster %u is in use again.\n", job_.tag, c + 1);
      return give_up();
    }
    return c + 1;
  }

  // A deleted file's chain is gone and no whole run stands for it: its data is taken to go on
  // in the next free cluster.
  u32 next_free(u32 c) {
    for (u32 n = c + 1; n > c && n <= job_.last_cluster; ++n)
      if (map_.in_use(n) <= 0) return n;
    return give_up();
  }

  const cluster_copy_job& job_;
  undelete_cluster_map& map_;
  walk mode_ = walk::CHAIN;
  bool intact_ = true;
  std::unordered_set<u32> visited_;
};

}  // namespace

int copy_clusters(const cluster_copy_job& job, undelete_cluster_map& map, local_file& out) {
  copier c(job, map);
  return c.run(out);
}
