// The recovery of one deleted record: each stream written cluster by cluster under the
// destination, in its parent folders, with a verdict on whether the bytes are intact.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/disk/base/engine_log.h"
#include "engine/fs/ntfs_undelete/ntfs_undelete_scan.h"
#include "engine/fs/ntfs_undelete/ntfs_volume_session.h"
#include "engine/fs/undelete/copy_verdict.h"
#include "engine/fs/undelete/local_output.h"

namespace {

// Clusters read in one call at most: a run is read in as few calls as its length allows.
constexpr u64 READ_CHUNK_BYTES = 1u << 20;

// Reads count clusters from lcn; where the whole cannot be read, each cluster on its own, zeros
// for those that fail or lie past the volume. False when any cluster was not read.
bool read_clusters(ntfs_session_private* v, u64 lcn, u64 count, u8* buffer) {
  const std::lock_guard<std::recursive_mutex> hold(v->lock);
  const u64 total = static_cast<u64>(v->volume->nr_clusters);
  const u32 cluster_bytes = v->volume->cluster_size;
  if (lcn < total && count <= total - lcn &&
      ntfs_cluster_read(v->volume, static_cast<s64>(lcn), static_cast<s64>(count), buffer) == static_cast<s64>(count))
    return true;
  bool whole = true;
  for (u64 i = 0; i < count; ++i) {
    u8* at = buffer + i * cluster_bytes;
    if (lcn + i < total && ntfs_cluster_read(v->volume, static_cast<s64>(lcn + i), 1, at) == 1) continue;
    std::fill(at, at + cluster_bytes, 0);
    if (lcn + i < total) engine_log_error("Read failed\n");
    whole = false;
  }
  return whole;
}

// True when a deleted record with a later (or the same) time stamp names one of the clusters:
// its data went there after ours.
bool claimed_later(const ntfs_session_private& v, const undelete_record& record, u64 first, u64 end) {
  const auto& claims = v.claims;
  std::size_t i = static_cast<std::size_t>(
      std::lower_bound(claims.begin(), claims.end(), end,
                       [](const ntfs_cluster_claim& c, u64 value) { return c.first < value; }) -
      claims.begin());
  while (i > 0 && v.claim_end_max[i - 1] > first) {
    --i;
    const ntfs_cluster_claim& c = claims[i];
    if (c.end > first && c.first < end && c.record != record.record_number && c.stamp >= record.stamp) return true;
  }
  return false;
}

// Bytes in clusters clusters, at most the largest count a u64 holds.
u64 cluster_span_bytes(u64 clusters, u32 cluster_bytes) {
  return clusters > ~u64{0} / cluster_bytes ? ~u64{0} : clusters * cluster_bytes;
}

// The runs written for a stream, bounded by the volume: clusters past its end are not the
// file's, and zeros (holes, clusters this record does not map) never add up to more than the
// volume holds, whatever sizes the record states. When the record's sizes disagree with its
// runs, nothing past its own last run is written: the sizes are not to be trusted.
std::vector<ntfs_run> runs_to_write(const data_stream& stream, u64 volume_clusters, bool consistent) {
  std::vector<ntfs_run> runs;
  u64 zeros_left = volume_clusters;
  const auto add_zeros = [&](s64 kind, u64 length) {
    length = std::min(length, zeros_left);
    zeros_left -= length;
    if (length != 0) runs.push_back({kind, length});
  };
  for (const ntfs_run& run : stream.runs) {
    if (run.lcn < 0) {
      add_zeros(run.lcn, run.length);
      continue;
    }
    const u64 first = static_cast<u64>(run.lcn);
    const u64 inside = first < volume_clusters ? std::min(run.length, volume_clusters - first) : 0;
    if (inside != 0) runs.push_back({run.lcn, inside});
    add_zeros(RUN_NOT_MAPPED, run.length - inside);
  }
  if (!consistent)
    while (!runs.empty() && runs.back().lcn == RUN_NOT_MAPPED) runs.pop_back();
  return runs;
}

// The local path below the destination: the parent folders and the name, each one component
// whatever it holds; a stream is written beside its file as "name_stream".
std::string relative_path(const undelete_record& record, const data_stream& stream) {
  const auto component = [](std::string text) {
    std::replace(text.begin(), text.end(), '/', '_');
    return text;
  };
  std::string path;
  for (const std::string& folder : output_folders(record)) path += "/" + component(folder);
  std::string name = "inode_" + std::to_string(record.record_number);
  if (record.preferred >= 0) name = record.names[static_cast<std::size_t>(record.preferred)].name;
  if (!stream.name.empty()) name += "_" + stream.name;
  return path + "/" + component(name);
}

int write_stream(ntfs_session_private* v, const undelete_record& record, const data_stream& stream,
                 const char* folder) {
  const std::string path = relative_path(record, stream);
  local_file out;
  if (!open_local_file(folder, path.c_str(), &out)) {
    engine_log_error("Couldn't create output file %s\n", path.c_str());
    return RECOVERY_FAILED;
  }
  if (stream.resident) {
    engine_log_verbose("File has resident data.\n");
    const bool written = out.write(stream.resident_value.data(), stream.resident_value.size());
    if (!written) engine_log_error("Write failed\n");
    return out.close() && written ? RECOVERED_INTACT : RECOVERY_FAILED;
  }
  const u32 cluster_bytes = v->volume->cluster_size;
  // Written up to the data size when the record's sizes agree with its runs; all of it else.
  u64 mapped = 0;
  for (const ntfs_run& run : stream.runs) mapped += run.length;
  const bool consistent = stream.allocated_size >= stream.data_size &&
                          static_cast<u64>(stream.allocated_size) == cluster_span_bytes(mapped, cluster_bytes);
  if (!consistent) engine_log_warning("Truncation not performed because file has an inconsistent $MFT record.\n");
  const std::vector<ntfs_run> runs = runs_to_write(stream, static_cast<u64>(v->volume->nr_clusters), consistent);
  u64 written_clusters = 0;
  for (const ntfs_run& run : runs) written_clusters += run.length;
  // What the runs cannot hold stays left: such a copy is not intact.
  u64 left = consistent ? static_cast<u64>(std::max<s64>(stream.data_size, 0))
                        : cluster_span_bytes(written_clusters, cluster_bytes);
  bool intact = consistent && !stream.compressed && !stream.encrypted;
  // The buffer holds one read: a megabyte at most, no more than the stream needs.
  const u64 chunk_clusters =
      std::max<u64>(1, std::min<u64>(READ_CHUNK_BYTES / cluster_bytes, (left + cluster_bytes - 1) / cluster_bytes));
  std::vector<u8> buffer(static_cast<std::size_t>(chunk_clusters * cluster_bytes));
  for (const ntfs_run& run : runs) {
    for (u64 i = 0; i < run.length && left > 0;) {
      const u64 clusters = std::min({chunk_clusters, run.length - i, (left + cluster_bytes - 1) / cluster_bytes});
      const std::size_t bytes = static_cast<std::size_t>(clusters * cluster_bytes);
      if (run.lcn < 0) std::fill(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(bytes), 0);
      if (run.lcn == RUN_NOT_MAPPED) {
        intact = false;
      } else if (run.lcn >= 0 && !read_clusters(v, static_cast<u64>(run.lcn) + i, clusters, buffer.data())) {
        intact = false;
      }
      const std::size_t count = static_cast<std::size_t>(std::min<u64>(left, bytes));
      if (!out.write(buffer.data(), count)) {
        engine_log_error("Write failed\n");
        out.close();
        return RECOVERY_FAILED;
      }
      left -= count;
      i += clusters;
    }
    if (run.lcn >= 0) {
      if (ntfs_clusters_in_use(v, static_cast<u64>(run.lcn), run.length, true) != 0) intact = false;
      if (claimed_later(*v, record, static_cast<u64>(run.lcn), run.lcn + run.length)) intact = false;
    }
  }
  if (left > 0) intact = false;
  if (!out.close()) {
    engine_log_error("Close failed\n");
    return RECOVERY_FAILED;
  }
  if (intact && copy_contradicts_format(out, static_cast<u64>(stream.data_size))) intact = false;
  return intact ? RECOVERED_INTACT : RECOVERED_NOT_INTACT;
}

}  // namespace

int undelete_ntfs_file(void* volume, u32 n, const char* folder) {
  auto* v = static_cast<ntfs_session_private*>(volume);
  undelete_record record;
  if (v == nullptr || !read_undelete_record(v, n, &record)) {
    engine_log_error("Can't read info from mft record %lld.\n", static_cast<long long>(n));
    return RECOVERY_FAILED;
  }
  if ((record.flags & 1u) != 0) {
    engine_log_error("Record is in use by the mft\n");
    return RECOVERY_FAILED;
  }
  if (recoverable_percentage(&record, v) <= 0) {
    engine_log_error("File has no recoverable data.\n");
    return RECOVERY_FAILED;
  }
  int result = RECOVERED_INTACT;
  for (const data_stream& stream : record.streams) {
    if (!stream.resident && stream.runs.empty()) {
      engine_log_verbose("File has no runlist, hence no data.\n");
      result = RECOVERED_NOT_INTACT;
      continue;
    }
    const int written = write_stream(v, record, stream, folder);
    if (written == RECOVERY_FAILED) return RECOVERY_FAILED;
    result = std::max(result, written);
  }
  return result;
}
