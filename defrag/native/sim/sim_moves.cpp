// The simulated volume's FSCTL_MOVE_FILE: the rules a file system applies to a move, the
// move itself (retagged clusters, edited runs, records laid out again) and the checks that
// every move leaves each cluster holding what its file's map says.
#include <algorithm>
#include <chrono>
#include <vector>

#include "defrag/native/sim/sim_volume.h"

namespace kvsim {

namespace {

constexpr uint64_t kUnit = 16;  // clusters of a compression unit; sparse streams move in the same units
constexpr uint32_t kEncrypted = 0x4000;
constexpr uint64_t kCheckedWhole = 1 << 17;  // volumes up to this many clusters are checked whole

// The LCNs of `count` virtual clusters from `vcn` on, kNoLcn for a hole or a place past the
// map; one walk over the runs.
std::vector<uint64_t> lcns_of(const Stream& s, uint64_t vcn, uint64_t count) {
  std::vector<uint64_t> out(count, kNoLcn);
  uint64_t at = 0;
  for (const Run& r : s.runs) {
    const uint64_t end = at + r.length;
    for (uint64_t v = std::max(at, vcn); v < end && v < vcn + count; v++)
      out[v - vcn] = r.lcn == kNoLcn ? kNoLcn : r.lcn + (v - at);
    if (end >= vcn + count) break;
    at = end;
  }
  return out;
}

uint64_t lcn_of(const Stream& s, uint64_t vcn) { return lcns_of(s, vcn, 1)[0]; }

}  // namespace

NTSTATUS Volume::move_refusal(const File& f, const Stream& s, int stream, uint64_t vcn, uint64_t lcn, uint64_t count,
                              ACCESS_MASK access) const {
  // Metafiles open but do not move, except the MFT beyond its first 16 records.
  if (is_ntfs() && f.id < 16 && f.id != kMftRecord) return STATUS_ACCESS_DENIED;
  if (is_ntfs() && f.id == kMftRecord && stream == 0 &&
      vcn < (16 * config_.record_size + bytes_per_cluster() - 1) / bytes_per_cluster())
    return STATUS_ACCESS_DENIED;
  // An encrypted file moves only for a handle that may read or write its data.
  if ((f.attributes & kEncrypted) && !(access & (FILE_READ_DATA | FILE_WRITE_DATA))) return STATUS_ACCESS_DENIED;
  // A FAT directory's first cluster is named by its entry in the parent: it never moves.
  if (!is_ntfs() && f.directory && vcn == 0) return STATUS_ACCESS_DENIED;
  uint64_t end = vcn + count;
  if (s.resident || count == 0 || count > s.clusters_in_map() || vcn > s.clusters_in_map() - count)
    return STATUS_INVALID_PARAMETER;
  const std::vector<uint64_t> sources = lcns_of(s, vcn, count);
  for (uint64_t source : sources)
    if (source == kNoLcn) return STATUS_INVALID_PARAMETER;
  if ((s.compressed || s.sparse) &&
      (vcn % kUnit || !(end % kUnit == 0 || end == s.clusters_in_map() || lcn_of(s, end) == kNoLcn)))
    return STATUS_INVALID_PARAMETER;
  if (lcn >= tags_.size() || count > tags_.size() - lcn) return STATUS_INVALID_PARAMETER;
  for (uint64_t i = 0; i < count; i++) {
    uint64_t target = lcn + i;
    if (target == sources[i]) continue;  // already there
    bool in_zone = target >= config_.mft_zone_start && target <= config_.mft_zone_end && config_.mft_zone_end;
    if (tags_[target] || pending_[target] || (is_ntfs() && config_.version < 51 && in_zone))
      return STATUS_ALREADY_COMMITTED;
  }
  return STATUS_SUCCESS;
}

uint64_t Volume::relocate(uint64_t id, int stream, uint64_t vcn, uint64_t lcn, uint64_t count, bool off_by_one) {
  Stream& s = files_.at(id).streams.at(stream);
  const uint64_t end = vcn + count;
  uint64_t changed = 0;
  // The data travels: each target cluster receives what its source held (or, for a file
  // system that moves the wrong range, what the cluster behind the source held).
  const std::vector<uint64_t> sources = lcns_of(s, vcn, count);
  std::vector<uint64_t> carried(count);
  for (uint64_t i = 0; i < count; i++) {
    const uint64_t from = off_by_one && sources[i] + 1 < tags_.size() ? sources[i] + 1 : sources[i];
    carried[i] = tags_[from];
  }
  for (uint64_t i = 0; i < count; i++) {
    uint64_t old = sources[i];
    if (old == lcn + i) continue;
    changed++;
    tags_[old] = 0;
    if (is_ntfs()) pending_[old] = 1;
  }
  for (uint64_t i = 0; i < count; i++) tags_[lcn + i] = carried[i];
  std::vector<Run> runs;
  auto push = [&](uint64_t at, uint64_t length) {
    if (!length) return;
    Run& last = runs.empty() ? runs.emplace_back(Run{at, 0}) : runs.back();
    bool joins = (last.lcn == kNoLcn && at == kNoLcn) || (last.lcn != kNoLcn && at != kNoLcn && last.lcn + last.length == at);
    if (last.length && !joins)
      runs.push_back({at, length});
    else
      last.length += length;
  };
  uint64_t at = 0;
  for (const Run& r : s.runs) {
    uint64_t r_end = at + r.length;
    uint64_t low = std::max(at, vcn), high = std::min(r_end, end);
    if (low >= high) {
      push(r.lcn, r.length);
    } else {
      push(r.lcn, low - at);
      push(lcn + (low - vcn), high - low);
      push(r.lcn == kNoLcn ? kNoLcn : r.lcn + (high - at), r_end - high);
    }
    at = r_end;
  }
  s.runs = runs;
  // Names stay as they are: only the records are laid out again, with the same numbers.
  if (is_ntfs()) plan_file(files_.at(id));
  return changed;
}

void Volume::check_after_move(uint64_t id, int stream, uint64_t vcn, uint64_t count) {
  if (!integrity_problem_.empty()) return;
  const std::vector<uint64_t> places = lcns_of(files_.at(id).streams.at(stream), vcn, count);
  for (uint64_t v = vcn; v < vcn + count; v++) {
    uint64_t lcn = places[v - vcn];
    if (lcn == kNoLcn || tags_[lcn] != tag(id, static_cast<uint32_t>(stream), v)) {
      integrity_problem_ = "file " + std::to_string(id) + " vcn " + std::to_string(v) + " lost its cluster";
      return;
    }
  }
  if (tags_.size() <= kCheckedWhole) clusters_consistent(&integrity_problem_);
}

NTSTATUS Volume::move_clusters(const OpenObject& object, uint64_t vcn, uint64_t lcn, uint64_t count) {
  auto started = std::chrono::steady_clock::now();
  NTSTATUS status = answer_move(object, vcn, lcn, count);
  if (!NT_SUCCESS(status)) refused_requests_++;
  move_nanoseconds_ += static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started).count());
  return status;
}

NTSTATUS Volume::answer_move(const OpenObject& object, uint64_t vcn, uint64_t lcn, uint64_t count) {
  if (object.volume || object.stream < 0 || !has_file(object.file)) return STATUS_INVALID_PARAMETER;
  const uint64_t id = object.file;
  const int stream = object.stream;
  const Fault* fault_kind = nullptr;
  NTSTATUS injected = fault(Request::move, u"", id, &fault_kind);
  if (injected && fault_kind->move == MoveFault::other_writer) {
    // Another writer takes the free part of the target range just before the request.
    if (!has_file(kOtherWriter)) {
      add_file(kOtherWriter, kRootRecord, u"other writer.tmp", false).streams.push_back(Stream());
    }
    for (uint64_t i = 0; i < count && lcn + i < tags_.size(); i++)
      if (!tags_[lcn + i] && !pending_[lcn + i]) append_run(kOtherWriter, 0, lcn + i, 1);
    files_.at(kOtherWriter).streams[0].data_size = files_.at(kOtherWriter).streams[0].clusters_in_map() * bytes_per_cluster();
    replan_file(kOtherWriter);
    injected = 0;
  }
  const File& f = files_.at(id);
  NTSTATUS status = move_refusal(f, f.streams.at(stream), stream, vcn, lcn, count, object.access);
  if (status) return status;
  const bool wrong_range = injected && fault_kind->move == MoveFault::wrong_range;
  const bool fails = injected && !wrong_range;
  if (fails && fault_kind->move == MoveFault::refuse) return injected;
  const uint64_t moving =
      fails && fault_kind->move == MoveFault::part_way ? std::min(fault_kind->part, count) : count;
  if (watch_) watch_(id, stream, moving);
  if (fails) {
    moved_clusters_ += relocate(id, stream, vcn, lcn, moving);  // though the request failed
    check_after_move(id, stream, vcn, moving);
    return injected;
  }
  moved_clusters_ += relocate(id, stream, vcn, lcn, count, wrong_range);
  check_after_move(id, stream, vcn, count);
  move_requests_++;
  if (is_ntfs() && config_.checkpoint_every && move_requests_ % config_.checkpoint_every == 0) checkpoint();
  return STATUS_SUCCESS;
}

}  // namespace kvsim
