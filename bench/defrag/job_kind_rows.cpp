/*
 * Runs each chosen job kind on a newly made simulated volume and prints how the layout changed and
 * what that cost. For every kind it records the cluster tags, the file list and the move counters,
 * runs the engine, records them again and prints the differences. The tags feed the move bounds,
 * while the lists feed the fragmentation counts and the causes. The engine's own figures arrive
 * through a callback that overwrites one file-wide report, so two runs must not overlap.
 */
#include "bench/defrag/job_kind_rows.h"

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bench/defrag/excess_breakdown.h"
#include "bench/defrag/move_bound.h"
#include "defrag/engine/defrag_engine.h"
#include "defrag/native/filelist/nvx_filelist.h"
#include "defrag/native/sim/sim_router.h"
#include "defrag/native/sim/sim_truth.h"

namespace {

constexpr char kLetter = 'S';
bool excess_rows = false;

job_progress final_report{};
// Each report replaces the one before, so the last one stands when the job returns. The copy is
// shallow: only its plain numbers are read here, not what its pointers lead to.
void keep_report(job_progress* progress, void*) { final_report = *progress; }

struct counts {
  uint64_t files = 0, fragments = 0;
};

std::vector<kvsim::EntryTruth> truth_of(kvsim::Volume& volume) {
  return volume.is_ntfs() ? kvsim::mft_scan_truth(volume, kLetter, true) : kvsim::tree_walk_truth(volume, kLetter, true);
}

// Counts all pieces of the files in more than one, not just the surplus: entries of 1, 3 and 2
// fragments give 2 files and 5 fragments.
counts fragmented(const std::vector<kvsim::EntryTruth>& truth) {
  counts c;
  for (const auto& e : truth)
    if (e.fragments > 1) c.files++, c.fragments += e.fragments;
  return c;
}

// Why the files still fragmented stayed so, as far as the volume tells.
std::string causes(kvsim::Volume& volume, const std::vector<kvsim::EntryTruth>& truth) {
  std::map<std::u16string, const kvsim::File*> by_name;
  for (const auto& [id, f] : volume.files())
    if (!f.links.empty()) by_name[f.links[0].name] = &f;
  std::map<std::string, int> tally;
  for (const auto& e : truth) {
    if (e.fragments <= 1) continue;
    // A named stream is listed as file:stream, so the part before the colon finds its file. With
    // no colon, find gives npos and substr keeps the whole name.
    std::u16string name = e.name.substr(0, e.name.find(u':'));
    auto found = by_name.find(name);
    const kvsim::File* f = found == by_name.end() ? nullptr : found->second;
    // The first test that matches wins, so a locked file that is also encrypted counts as locked.
    // "no room" is what remains when none does.
    const char* cause = "no room";
    if (!f || f->id < 16)
      cause = "metafile";
    else if (f->open_status)
      cause = "locked";
    else if (f->directory)
      cause = "directory";
    else if (f->attributes & NVX_FILE_ATTRIBUTE_ENCRYPTED)
      cause = "encrypted";
    else if (f->attributes & 0x800)
      cause = "compressed";
    else if (f->attributes & 0x200)
      cause = "sparse";
    tally[cause]++;
  }
  std::string text;
  // The map is sorted by cause, so the text keeps a stable order, such as "locked 2, no room 5".
  for (const auto& [cause, n] : tally) text += (text.empty() ? "" : ", ") + cause + " " + std::to_string(n);
  return text.empty() ? "none" : text;
}

// Streams that end in more pieces than they began in, matched by path and name.
uint64_t in_more_pieces(const std::vector<kvsim::EntryTruth>& before, const std::vector<kvsim::EntryTruth>& after) {
  // Windows file names cannot hold '|', so a joined key cannot stand for two different pairs of
  // path and name.
  std::map<std::u16string, uint64_t> fragments;
  for (const auto& e : before) fragments[e.path + u"|" + e.name] = e.fragments;
  uint64_t more = 0;
  for (const auto& e : after) {
    auto found = fragments.find(e.path + u"|" + e.name);
    // A stream going from 2 to 5 pieces adds one, not three. One that was not listed before has
    // nothing to compare with and adds nothing.
    if (found != fragments.end() && e.fragments > found->second) more++;
  }
  return more;
}

// Copies the tags into a vector indexed by LCN, so the starting layout outlives the job that
// changes the volume.
std::vector<uint64_t> tags_of(const kvsim::Volume& volume) {
  std::vector<uint64_t> tags(volume.config().total_clusters);
  for (uint64_t lcn = 0; lcn < tags.size(); lcn++) tags[lcn] = volume.tag_at(lcn);
  return tags;
}

}  // namespace

void show_excess_breakdown(bool on) { excess_rows = on; }

void job_kind_rows(const char* label, const std::string& kinds,
                   const std::function<std::unique_ptr<kvsim::Volume>()>& make) {
  static const struct {
    const char* name;
    int32_t kind;
  } all_kinds[] = {{"analyse", JK_ANALYZE},
               {"defragment", JK_DEFRAGMENT},
               {"full", JK_FULL_OPTIMIZE},
               {"quick", JK_QUICK_OPTIMIZE},
               {"MFT", JK_MFT_OPTIMIZE}};
  SetEnvironmentVariableW(L"ZP_DISABLE_REPORTS", L"1");
  set_job_callbacks(keep_report, nullptr);
  for (const auto& k : all_kinds) {
    // Commas around both sides let only whole names match: "full,MFT" becomes ",full,MFT,", which
    // holds ",full," but not ",quick,". Case counts, and a space after a comma would prevent a
    // match.
    if (!kinds.empty() && ("," + kinds + ",").find(std::string(",") + k.name + ",") == std::string::npos) continue;
    std::unique_ptr<kvsim::Volume> volume = make();
    if (!volume) {
      std::printf("%s: no volume\n", label);
      return;
    }
    // Declared after the volume, so it is destroyed first, and before the next kind mounts its own
    // volume on the same letter.
    kvsim::Mount mount(kLetter, *volume);
    const std::vector<uint64_t> before_tags = tags_of(*volume);
    const std::vector<kvsim::EntryTruth> before_truth = truth_of(*volume);
    const counts before = fragmented(before_truth);
    // A volume may come with moves of its own making behind it: the rows count this job's.
    const uint64_t moved_before = volume->moved_clusters(), requests_before = volume->move_requests(),
                   refused_before = volume->refused_requests(), move_ns_before = volume->move_nanoseconds();
    // Without this, a job that sends no report would show the figures of the previous kind.
    final_report = {};
    std::optional<excess_breakdown> excess;
    // Must be set up before the job runs, while the volume still has its starting layout. For
    // other kinds it stays empty and nothing extra is printed.
    if (excess_rows && k.kind == JK_DEFRAGMENT) excess.emplace(*volume, before_tags);
    // The clock covers the job alone; reading tags and truth stays outside it.
    auto start = std::chrono::steady_clock::now();
    int result = defrag_run_job(kLetter, k.kind, JOB_FLAG_REPEAT, 0);
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const std::vector<kvsim::EntryTruth> after_truth = truth_of(*volume);
    const counts after = fragmented(after_truth);
    const std::vector<uint64_t> after_tags = tags_of(*volume);
    move_bound bound = lower_bound_of_moves(before_tags, after_tags);
    // Two clusters that swap places give m = 2 and c = 1, so the bound is 3; a job that moved 6
    // clusters for it gets ratio 2.00.
    const uint64_t lower = bound.moved + bound.cycles, moved = volume->moved_clusters() - moved_before;
    const uint64_t whole = whole_stream_bound(before_tags, after_tags);
    std::string problem;
    const bool consistent = volume->integrity_problem().empty() && volume->clusters_consistent(&problem);
    const double files = final_report.files;
    std::printf("%s %-10s: result %d, %u files, %.0f ms (%.0f ms per 100,000 files; the simulator's moves %.0f ms)\n",
                label, k.name, result, final_report.files, ms, files ? ms * 100000.0 / files : 0.0,
                static_cast<double>(volume->move_nanoseconds() - move_ns_before) / 1e6);
    // A bound of zero cannot be divided by: the first ratio then prints 1.00 and the second 0.00.
    // Requests made include the refused ones.
    std::printf("  moved %llu clusters; for its own layout m + c = %llu + %llu, ratio %.2f; independent bound (largest "
                "diagonal per stream made whole) %llu, ratio %.2f; requests %llu made, %llu refused\n",
                static_cast<unsigned long long>(moved), static_cast<unsigned long long>(bound.moved),
                static_cast<unsigned long long>(bound.cycles), lower ? static_cast<double>(moved) / lower : 1.0,
                static_cast<unsigned long long>(whole), whole ? static_cast<double>(moved) / whole : 0.0,
                static_cast<unsigned long long>(volume->move_requests() - requests_before + volume->refused_requests() -
                                                refused_before),
                static_cast<unsigned long long>(volume->refused_requests() - refused_before));
    std::printf("  fragmented files/fragments: before %llu/%llu (truth); after %llu/%llu (truth), %u/%llu (report)\n",
                static_cast<unsigned long long>(before.files), static_cast<unsigned long long>(before.fragments),
                static_cast<unsigned long long>(after.files), static_cast<unsigned long long>(after.fragments),
                final_report.fragmented, static_cast<unsigned long long>(final_report.bad_fragments));
    std::printf("  left fragmented: %s; in more pieces than before: %llu; tag mismatches: %s\n",
                causes(*volume, after_truth).c_str(),
                static_cast<unsigned long long>(in_more_pieces(before_truth, after_truth)),
                consistent ? "0" : problem.c_str());
    if (excess) excess->print(after_tags);
  }
  // Later jobs in this process no longer write to the report kept here.
  set_job_callbacks(nullptr, nullptr);
}
