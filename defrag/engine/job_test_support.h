#pragma once
// Test support for the moving steps: simulated volumes laid out cluster by cluster, a job
// analysed on one of them with its volume open for moves, whole jobs run through the driver,
// and the checks that a job left the volume and its report in agreement.
#include <memory>
#include <string>
#include <vector>

#include "defrag/engine/job_records.h"
#include "defrag/native/sim/sim_volume.h"

namespace jobtest {

constexpr uint64_t kFirstFile = 64;  // the id of the first laid-out file
constexpr int32_t kMovingKinds[] = {JK_DEFRAGMENT, JK_FULL_OPTIMIZE, JK_QUICK_OPTIMIZE, JK_MFT_OPTIMIZE};

struct file_layout {
  std::u16string name;
  std::vector<kvsim::Run> runs;
  bool directory = false;
  uint64_t parent = kvsim::kRootRecord;  // a directory laid out before this file
  NTSTATUS open_status = 0;              // non-zero: the file is locked
};

// The stop check of a job that runs to its end.
int never_stop(job_context*);

// A volume of `total` clusters of 4 KiB with the files, given ids from kFirstFile on, in the
// root directory. NTFS metafiles lie from LCN 16 and in the middle of the volume.
std::unique_ptr<kvsim::Volume> laid_out_volume(bool ntfs, uint64_t total, const std::vector<file_layout>& files,
                                               uint32_t sectors_per_cluster = 8);

// A job of a kind on a mounted volume, analysed, with the block tree of the optimisations.
// Steps open the volume for their moves themselves; whatever stays open is closed at the end.
struct analysed_job {
  job_context job{};
  analysed_job(char letter, int32_t kind, uint32_t job_flags = 0);
  ~analysed_job();
  nvx_filelist_entry* file(const wchar_t* name);
};

// The first entry of the job's file list that `pick` accepts, or null.
template <class Pick>
nvx_filelist_entry* find_entry(job_context& job, Pick pick) {
  if (nvx_filelist_entry* e = job.filelist) {
    do {
      if (pick(e)) return e;
      e = e->next;
    } while (e != job.filelist);
  }
  return nullptr;
}

// What a whole job left: its result, its last publication, the "clusters moved" of its steps.
struct job_outcome {
  int result = 0;
  job_progress last{};
  int publications = 0;
  uint64_t moved_by_steps = 0;
  std::vector<std::string> trace;
};
// Runs one job through defrag_run_job with reports off; `stop` is the module's stop callback.
job_outcome run_job(char letter, int32_t kind, uint32_t job_flags = 0, stop_callback_fn stop = nullptr);

// Fragmented files and their fragments by a fresh analysis, and by the simulator's own model.
struct fragment_counts {
  uint64_t files = 0, fragments = 0;
  bool operator==(const fragment_counts& o) const { return files == o.files && fragments == o.fragments; }
};
fragment_counts fresh_analysis(char letter);
fragment_counts simulator_truth(kvsim::Volume& volume, char letter);

// What every finished or stopped job must leave on the volume mounted at `letter`: success,
// intact content, the steps' moved clusters equal to the simulator's, a report equal to a fresh
// analysis and to the simulator's truth, and no handle open.
void expect_sound(kvsim::Volume& volume, char letter, const job_outcome& outcome, const std::string& where);

// "" when every cluster holds what its file's map says and every move checked out.
std::string content_problem(kvsim::Volume& volume);
// The runs of a laid-out file's data (a directory's index).
std::vector<kvsim::Run> runs_of(kvsim::Volume& volume, uint64_t id);
// Sets an option variable for the life of the object.
class option {
 public:
  option(const wchar_t* name, const wchar_t* value);
  ~option();
  option(const option&) = delete;
  option& operator=(const option&) = delete;

 private:
  const wchar_t* name_;
};

}  // namespace jobtest

namespace kvsim {
inline bool operator==(const Run& a, const Run& b) { return a.lcn == b.lcn && a.length == b.length; }
}  // namespace kvsim
