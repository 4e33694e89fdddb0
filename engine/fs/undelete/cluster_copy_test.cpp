// The copy of one file's clusters over a made-up FAT: where a deleted file's lost chain may be
// taken to lie in one run, which clusters the copy takes, and when it is called intact.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/fs/undelete/cluster_copy.h"
#include "engine/fs/undelete/local_output.h"
#include "engine/fs/undelete/undelete_test_support.h"
#include "testing/support/test_paths.h"

namespace {

constexpr u32 CLUSTER = 512;
constexpr u32 END = 0xFFFFFFFF;

// Every byte of a cluster holds its number: the copy shows which clusters it took.
class made_up_fat : public undelete_cluster_map {
 public:
  std::map<u32, u32> links;  // cluster -> next (END ends); missing: a free entry
  std::set<u32> used, starts;

  chain_step next(u32 c) override {
    const auto found = links.find(c);
    if (found == links.end()) return {chain_step::FREE, 0};
    if (found->second == END) return {chain_step::END, 0};
    return {chain_step::NEXT, found->second};
  }
  int in_use(u32 c) override { return used.count(c) != 0 || links.count(c) != 0; }
  bool read(u32 c, u8* buffer) override {
    std::memset(buffer, static_cast<int>(c), CLUSTER);
    return true;
  }
  bool starts_other_file(u32 c) override { return starts.count(c) != 0; }
};

TEST(ClusterCopy, ALostChainStandsForARunOnlyWhenNothingContradictsIt) {
  struct copy_case {
    const char* what;
    bool deleted, contiguous, run_may_be_whole;
    std::map<u32, u32> links;
    std::set<u32> used, starts;
    int result;
    std::vector<u8> clusters;  // taken, in order
  } cases[] = {
      {"a free run covers the size", true, false, true, {}, {}, {}, COPY_INTACT, {10, 11, 12}},
      {"another deleted file starts in the run", true, false, true, {}, {}, {12}, COPY_NOT_INTACT, {10, 11, 12}},
      {"another deleted file starts at the same cluster", true, false, true, {}, {}, {10}, COPY_NOT_INTACT,
       {10, 11, 12}},
      {"a cluster in use inside the run", true, false, true, {}, {11}, {}, COPY_NOT_INTACT, {10, 12, 13}},
      {"the entry says it had a chain", true, false, false, {}, {}, {}, COPY_NOT_INTACT, {10, 11, 12}},
      {"the entry says it lies in one run", true, true, false, {}, {}, {}, COPY_INTACT, {10, 11, 12}},
      {"a live file along its chain", false, false, true, {{10, 20}, {20, 30}, {30, END}}, {}, {}, COPY_INTACT,
       {10, 20, 30}},
  };
  const std::string folder = kvtest::scratch_dir() + "/cluster_copy";
  std::filesystem::remove_all(folder);
  for (const copy_case& c : cases) {
    SCOPED_TRACE(c.what);
    made_up_fat fat;
    fat.links = c.links;
    fat.used = c.used;
    fat.starts = c.starts;
    local_file out;
    ASSERT_TRUE(open_local_file(folder.c_str(), (std::string("/") + c.what).c_str(), &out));
    const cluster_copy_job job = {"test_copy", 10, 100, CLUSTER, 3 * CLUSTER - 7, c.deleted, c.contiguous,
                                  c.run_may_be_whole};
    EXPECT_EQ(copy_clusters(job, fat, out), c.result);
    ASSERT_TRUE(out.close());
    const std::vector<unsigned char> bytes = undeletetest::file_bytes(out.path());
    ASSERT_EQ(bytes.size(), job.size);
    for (std::size_t i = 0; i < c.clusters.size(); ++i) EXPECT_EQ(bytes[i * CLUSTER], c.clusters[i]) << i;
  }
}

}  // namespace
