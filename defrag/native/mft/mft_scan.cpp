/*
 * Walks a volume's MFT from its last record down to record 0 and hands each record it can read to
 * the attribute analysis. scan_ntfs_volume opens the volume and fills one mft_scan_state, which
 * carries the settings, the volume's geometry, the error count and the output list from step to
 * step. scan_mft must get the layout first, because the buffer size and the starting record come
 * from it; after the walk it has the full paths built. At the end the block map of each listed
 * entry is validated and the caller's filter is run on it.
 */
#include "defrag/native/mft/mft_scan.h"

#include <cstring>
#include <cwchar>

#include "defrag/native/nvx_case.h"
#include "defrag/native/nvx_io.h"
#include "defrag/native/nvx_memory.h"
#include "defrag/native/nvx_time.h"
#include "defrag/native/nvx_trace.h"

namespace {

constexpr uint64_t kMftRecord = 0;
// Record and cluster sizes beyond what NTFS writes are refused before anything is sized by them.
constexpr uint32_t kMinRecordSize = 256;
constexpr uint32_t kMaxRecordSize = 65536;
constexpr uint64_t kMaxClusterSize = 2 * 1024 * 1024;

// Only writes a trace: callers carry on after a mismatch, so a wrong count never turns into a
// failure here.
void trace_count_mismatch(const char* caller, uint64_t returned, uint64_t expected) {
  if (returned > expected)
    nvx_trace(0, "ERROR: %s: more bytes read than needed?", caller);
  else if (returned < expected)
    nvx_trace(0, "ERROR: %s: less bytes read than needed?", caller);
}

bool get_number_of_file_records_callback(mft_scan_state* sp, const mft::attribute& attr, void* records_found) {
  if (!attr.non_resident || attr.type != mft::kData) return true;
  mft::nonresident_fields fields;
  // NTFS can split one attribute over several records, and only the piece that starts at VCN 0
  // holds valid sizes, so the other pieces are passed over.
  if (!mft::read_nonresident(attr, &fields) || fields.lowest_vcn != 0) return true;
  // With 1024-byte records, a data size of 1048576 gives 1024 records. A partial record at the end
  // is not counted.
  uint64_t records = fields.data_size / sp->ml.file_record_size;
  // The MFT cannot hold more records than the volume has room for.
  uint64_t volume_bytes = sp->ml.total_clusters <= UINT64_MAX / sp->ml.bytes_per_cluster
                              ? sp->ml.total_clusters * sp->ml.bytes_per_cluster
                              : UINT64_MAX;
  // The product above stops at UINT64_MAX instead of wrapping, so a huge cluster count cannot turn
  // into a small limit.
  uint64_t volume_records = volume_bytes / sp->ml.file_record_size;
  if (records > volume_records) {
    nvx_trace(0, "ERROR: %s: mft size of %llu records exceeds the volume", "get_number_of_file_records",
              static_cast<unsigned long long>(records));
    records = volume_records;
  }
  *static_cast<uint64_t*>(records_found) = records;
  nvx_trace(0, "INFO:  %s: mft contains %llu records", "get_number_of_file_records",
            static_cast<unsigned long long>(records));
  return true;
}

// Needs record_buffer_size and the rest of the layout to be set. The count is the size of record
// 0's data divided by the record size. Zero records is a failure, because scan_mft starts at the
// count minus one, which would wrap.
int get_number_of_file_records(mft_scan_state* sp) {
  sp->ml.number_of_file_records = 0;
  auto* buffer = static_cast<uint8_t*>(nvx_malloc(sp->ml.record_buffer_size, 0));
  if (!buffer) {
    nvx_trace(0, "ERROR: %s: cannot allocate %u bytes of memory", "get_number_of_file_records",
              sp->ml.record_buffer_size);
    return -1;
  }
  int result = -1;
  mft::record_answer answer;
  NTSTATUS status = get_file_record(sp, kMftRecord, buffer, &answer);
  if (!NT_SUCCESS(status)) {
    nvx_set_last_status(status);
    nvx_trace(TRACE_NT_STATUS, "ERROR: %s: cannot read $Mft file record", "get_number_of_file_records");
  } else if (answer.record_number != kMftRecord) {
    nvx_trace(0, "ERROR: %s: cannot get $Mft file record", "get_number_of_file_records");
  } else if (answer.rec.signature() != mft::kFileSignature) {
    nvx_trace(0, "ERROR: %s: $Mft file record has invalid type %u", "get_number_of_file_records",
              answer.rec.signature());
  } else if (!(answer.rec.flags() & mft::kRecordInUse)) {
    nvx_trace(0, "ERROR: %s: $Mft file record is marked as free", "get_number_of_file_records");
  } else {
    uint64_t records = 0;
    enumerate_attributes(sp, answer.rec, get_number_of_file_records_callback, &records, "enumerate_attributes");
    sp->ml.number_of_file_records = records;
    if (records == 0)
      nvx_trace(0, "ERROR: %s: cannot get number of entries", "get_number_of_file_records");
    else
      result = 0;
  }
  nvx_free(buffer);
  return result;
}

int get_mft_layout(mft_scan_state* sp) {
  std::memset(&sp->ml, 0, sizeof sp->ml);
  uint8_t answer[mft::kVolumeDataSize];
  uint32_t returned = 0;
  if (nvx_ioctl(sp->volume, FSCTL_GET_NTFS_VOLUME_DATA, "get_mft_layout: ntfs data request", answer, sizeof answer,
                &returned) < 0)
    return -1;
  if (returned != 0) trace_count_mismatch("get_mft_layout", returned, sizeof answer);
  mft::volume_data data;
  mft::read_volume_data(answer, sizeof answer, &data);
  sp->ml.file_record_size = data.bytes_per_record;
  sp->ml.total_clusters = data.total_clusters;
  sp->ml.bytes_per_cluster = data.bytes_per_cluster;
  sp->ml.bytes_per_sector = data.bytes_per_sector;
  // Must come before the division below. The other fields are checked after they are traced, so a
  // refused volume still leaves its figures in the log.
  if (sp->ml.bytes_per_sector == 0) {
    nvx_trace(0, "ERROR: %s: invalid sector size (zero)", "get_mft_layout");
    return -1;
  }
  sp->ml.sectors_per_cluster = static_cast<uint32_t>(sp->ml.bytes_per_cluster / sp->ml.bytes_per_sector);
  nvx_trace(0, "INFO:  %s: mft record size = %u", "get_mft_layout", sp->ml.file_record_size);
  nvx_trace(0, "INFO:  %s: volume has %llu clusters", "get_mft_layout",
            static_cast<unsigned long long>(sp->ml.total_clusters));
  nvx_trace(0, "INFO:  %s: cluster size = %llu", "get_mft_layout",
            static_cast<unsigned long long>(sp->ml.bytes_per_cluster));
  nvx_trace(0, "INFO:  %s: sector size = %u", "get_mft_layout", sp->ml.bytes_per_sector);
  nvx_trace(0, "INFO:  %s: each cluster consists of %u sectors", "get_mft_layout", sp->ml.sectors_per_cluster);
  if (sp->ml.file_record_size == 0) {
    nvx_trace(0, "ERROR: %s: mft record size equal to zero is invalid", "get_mft_layout");
    return -1;
  }
  if (sp->ml.bytes_per_cluster == 0) {
    nvx_trace(0, "ERROR: %s: cluster size equal to zero is invalid", "get_mft_layout");
    return -1;
  }
  // The division rounds down: 4096 / 512 gives 8, but a cluster smaller than a sector gives 0.
  if (sp->ml.sectors_per_cluster == 0) {
    nvx_trace(0, "ERROR: %s: sp->ml.sectors_per_cluster equal to zero is invalid", "get_mft_layout");
    return -1;
  }
  if (sp->ml.file_record_size < kMinRecordSize || sp->ml.file_record_size > kMaxRecordSize ||
      sp->ml.bytes_per_cluster > kMaxClusterSize) {
    nvx_trace(0, "ERROR: %s: record size %u or cluster size %llu is out of range", "get_mft_layout",
              sp->ml.file_record_size, static_cast<unsigned long long>(sp->ml.bytes_per_cluster));
    return -1;
  }
  // For 1024-byte records this is 1036. It has to be set before the records are counted, since
  // get_file_record clears and requests this many bytes.
  sp->ml.record_buffer_size = sp->ml.file_record_size + mft::kRecordAnswerHeaderSize;
  return get_number_of_file_records(sp) == 0 ? 0 : -1;
}

int scan_mft(mft_scan_state* sp) {
  nvx_trace(0, "INFO:  %s: mft scan started", "scan_mft");
  uint64_t started = nvx_xtime();
  if (get_mft_layout(sp) < 0) {
    nvx_trace(0, "ERROR: %s: mft scan failed", "scan_mft");
    return -1;
  }
  auto* buffer = static_cast<uint8_t*>(nvx_malloc(sp->ml.record_buffer_size, 0));
  if (!buffer) {
    nvx_trace(0, "ERROR: %s: cannot allocate %u bytes of memory", "scan_mft", sp->ml.record_buffer_size);
    return -1;
  }
  // From the top down: the file system answers with the nearest record in use at or below
  // the one asked for, so unused records are jumped over.
  uint64_t n = sp->ml.number_of_file_records - 1;
  while (scan_goes_on(sp)) {
    mft::record_answer answer;
    NTSTATUS status = get_file_record(sp, n, buffer, &answer);
    if (!NT_SUCCESS(status)) {
      // An unreadable record costs only itself: the next lower number is tried. Nothing lies below
      // record 0, so a failure there fails the whole scan.
      if (n > 0) {
        n--;
        continue;
      }
      nvx_set_last_status(status);
      nvx_trace(TRACE_NT_STATUS, "ERROR: %s: get_file_record for $Mft failed", "scan_mft");
      nvx_free(buffer);
      nvx_trace(0, "ERROR: %s: mft scan failed", "scan_mft");
      return -1;
    }
    uint64_t r = answer.record_number;
    analyze_file_record(sp, answer);
    // Tested before the subtractions below, since both numbers are unsigned and would wrap under
    // 0.
    if (r == 0 || n == 0) break;
    // If 100 is asked for and 97 comes back, 96 is next. An answer above n says nothing about the
    // records below it, so n drops by just one, which also keeps the loop from running forever.
    if (r > n) {
      nvx_trace(0, "ERROR: %s: returned file record index is above expected", "scan_mft");
      n--;
    } else {
      n = r - 1;
    }
  }
  nvx_trace(0, "INFO:  %s: %u attribute list entries have been processed totally", "scan_mft",
            sp->attr_list_entries);
  nvx_trace(0, "INFO:  %s: file records scan completed in %llu ms", "scan_mft",
            static_cast<unsigned long long>(nvx_xtime() - started));
  // Also reached when scan_goes_on ended the loop early, so entries listed up to then go through
  // path building too.
  int result = build_full_paths(sp);
  nvx_free(buffer);
  nvx_trace(0, "INFO:  %s: mft scan completed in %llu ms", "scan_mft",
            static_cast<unsigned long long>(nvx_xtime() - started));
  return result;
}

}  // namespace

bool scan_goes_on(mft_scan_state* sp) {
  // This test comes first, so once an error ends the scan the stop callback is no longer asked.
  if (sp->errors && !(sp->flags & NVX_FTW_KEEP_PARTIAL_LIST)) return false;
  if (sp->stop && sp->stop(sp->user_data)) return false;
  return true;
}

NTSTATUS get_file_record(mft_scan_state* sp, uint64_t number, uint8_t* buffer, mft::record_answer* answer) {
  // The buffer is reused from record to record. Clearing it keeps bytes of the previous record
  // from showing up behind a short answer.
  std::memset(buffer, 0, sp->ml.record_buffer_size);
  ULONG_PTR returned = 0;
  NTSTATUS status = nvx_io().fs_control(sp->volume->handle, FSCTL_GET_NTFS_FILE_RECORD, &number, sizeof number,
                                        buffer, sp->ml.record_buffer_size, &returned);
  if (!NT_SUCCESS(status)) return status;
  if (returned != 0) trace_count_mismatch("get_file_record", returned, sp->ml.record_buffer_size);
  // A returned count of 0 is taken as "not reported" and the whole buffer is parsed; a count above
  // the buffer size is cut down to it.
  uint32_t size = returned != 0 && returned < sp->ml.record_buffer_size ? static_cast<uint32_t>(returned)
                                                                         : sp->ml.record_buffer_size;
  // A malformed answer becomes a failure status, which scan_mft handles like an unreadable record.
  if (!mft::read_record_answer(buffer, size, answer)) return STATUS_INFO_LENGTH_MISMATCH;
  // Keeps the attribute walk inside one record, whatever length the answer gives.
  if (answer->rec.size > sp->ml.file_record_size) answer->rec.size = sp->ml.file_record_size;
  return status;
}

NTSTATUS read_sectors(mft_scan_state* sp, uint64_t first_sector, void* buffer, uint32_t bytes) {
  ULONG_PTR returned = 0;
  // The read position is in bytes: sector 8 of 512 bytes is offset 4096. A short read is traced
  // but keeps its success status.
  NTSTATUS status = nvx_io().read(sp->volume->handle, buffer, bytes, first_sector * sp->ml.bytes_per_sector, &returned);
  if (NT_SUCCESS(status)) trace_count_mismatch("read_sectors", returned, bytes);
  return status;
}

int scan_ntfs_volume(char volume_letter, uint32_t flags, nvx_ftw_filter_callback filter,
                     nvx_ftw_progress_callback progress, nvx_ftw_stop_callback stop, void* user_data,
                     nvx_filelist_entry** list) {
  mft_scan_state state;
  // Clears the error count, the attribute list counter and the fields of the current record, none
  // of which are set below.
  std::memset(&state, 0, sizeof state);
  mft_scan_state* sp = &state;
  sp->volume_letter = nvx_toupper_ascii(volume_letter);
  sp->flags = flags;
  sp->filter = filter;
  sp->progress = progress;
  sp->stop = stop;
  sp->user_data = user_data;
  sp->list = list;
  wchar_t path[8];
  // The path takes six characters and the terminator, so it fits into the eight.
  std::swprintf(path, 8, L"\\??\\%lc:", static_cast<wint_t>(sp->volume_letter));
  sp->volume = nvx_fopen(path, "r");
  int result = -1;
  if (sp->volume) {
    result = scan_mft(sp);
    if (result == 0) {
      if (nvx_filelist_entry* head = *list) {
        nvx_filelist_entry* entry = head;
        // The list is a ring, so the loop ends when it is back at the head. The next pointer is
        // read after the filter has run, so the filter must not free the entry it is given.
        do {
          if (!scan_goes_on(sp)) break;
          validate_blockmap(entry);
          if (filter) filter(entry, user_data);
          entry = entry->next;
        } while (entry != head);
      }
      // A stop request during this loop still gives 0; only counted errors without
      // NVX_FTW_KEEP_PARTIAL_LIST turn the result into -1. Nothing is removed from *list here in
      // either case.
      result = (sp->errors && !(flags & NVX_FTW_KEEP_PARTIAL_LIST)) ? -1 : 0;
    }
    nvx_fclose(sp->volume);
  }
  return result;
}
