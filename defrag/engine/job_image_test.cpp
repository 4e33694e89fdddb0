// Whole jobs of every moving kind on volumes imported from images that Debian's own tools made
// and aged (mkntfs, ntfscp, ntfsfallocate, ntfstruncate; mkfs.fat, mcopy, mdel): the same
// checks as on the simulator's own aged volumes.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "defrag/engine/job_test_support.h"
#include "defrag/native/sim/sim_image_import.h"
#include "defrag/native/sim/sim_router.h"
#include "testing/support/test_paths.h"

namespace {

constexpr char kLetter = 'Q';

TEST(ImageJobs, EveryKindLeavesTheVolumeSoundAndItsReportTrue) {
  for (const char* image : {"aged_ntfs", "aged_fat32", "aged_fat12"}) {
    for (int32_t kind : jobtest::kMovingKinds) {
      const std::string where = std::string(image) + " kind " + std::to_string(kind);
      std::string problem;
      auto volume = kvsim::import_image_volume(kvtest::fixture_path(std::string("defrag/") + image + ".img").c_str(),
                                               &problem);
      ASSERT_TRUE(volume) << where << ": " << problem;
      kvsim::Mount mount(kLetter, *volume);
      const jobtest::fragment_counts before = jobtest::fresh_analysis(kLetter);
      ASSERT_GT(before.files, 1u) << where;
      jobtest::job_outcome outcome = jobtest::run_job(kLetter, kind, JOB_FLAG_REPEAT);
      jobtest::expect_sound(*volume, kLetter, outcome, where);
      if (kind == JK_DEFRAGMENT) {
        EXPECT_LT(outcome.last.fragmented, before.files) << where;
      }
      if (kind != JK_MFT_OPTIMIZE) {
        EXPECT_GT(volume->moved_clusters(), 0u) << where;
      }
    }
  }
}

}  // namespace
