// Attribute lists: a file whose attributes do not fit its base record lists where each one
// lives; the attributes kept in child records are analysed as if they were in the base record.
#include <cstring>

#include "defrag/native/mft/mft_scan.h"
#include "defrag/native/nvx_io.h"
#include "defrag/native/nvx_memory.h"
#include "defrag/native/nvx_trace.h"

namespace {

// NTFS keeps an attribute list below 256 KiB; a larger size is damage, not a list to read.
constexpr uint64_t kMaxAttributeListSize = 256 * 1024;

// What a list entry says about one attribute. All three must agree, since a child record may hold
// several attributes of one type.
struct wanted_attribute {
  uint32_t type;
  uint16_t instance;
  mft::name_ref name;
};

// Returns true to go on with the next attribute and false to end the enumeration, so one list
// entry leads to at most one analysed attribute. A name that cannot be read counts as no match.
bool analyze_single_attribute_callback(mft_scan_state* sp, const mft::attribute& attr, void* context) {
  const auto* wanted = static_cast<const wanted_attribute*>(context);
  if (attr.type != wanted->type || attr.instance != wanted->instance) return true;
  mft::name_ref name;
  if (!mft::attribute_name(attr, &name) || !mft::name_equals(name, wanted->name)) return true;
  analyze_attribute(sp, attr);
  sp->attr_list_entries++;
  return false;
}

// Analyses the one attribute that a list entry points to. sp->mft_id stays that of the base
// record, so what is found here is credited to the file itself. The child record gets a buffer of
// its own because the caller is still enumerating the base record. A record that fails a check is
// traced and passed over.
void analyze_attribute_from_mft_record(mft_scan_state* sp, const mft::list_entry& item) {
  if (item.segment == sp->mft_id) return;  // base record attributes had the first pass
  auto* buffer = static_cast<uint8_t*>(nvx_malloc(sp->ml.record_buffer_size, 0));
  if (!buffer) {
    nvx_trace(0, "ERROR: %s: cannot allocate %u bytes of memory", "analyze_attribute_from_mft_record",
              sp->ml.record_buffer_size);
    sp->errors++;
    return;
  }
  const char* self = "analyze_attribute_from_mft_record";
  auto number = static_cast<unsigned long long>(item.segment);
  mft::record_answer answer;
  NTSTATUS status = get_file_record(sp, item.segment, buffer, &answer);
  if (!NT_SUCCESS(status)) {
    nvx_set_last_status(status);
    nvx_trace(TRACE_NT_STATUS, "ERROR: %s: cannot read %llu file record", self, number);
  } else if (answer.record_number != item.segment) {
    nvx_trace(0, "ERROR: %s: cannot get %llu file record", self, number);
  } else if (!answer.rec.has_header() || answer.rec.signature() != mft::kFileSignature) {
    nvx_trace(0, "ERROR: %s: %llu file record has invalid type %u", self, number,
              answer.rec.has_header() ? answer.rec.signature() : 0);
  } else if (!(answer.rec.flags() & mft::kRecordInUse)) {
    nvx_trace(0, "ERROR: %s: %llu file record is marked as free", self, number);
  } else if (answer.rec.base_reference() == 0) {
    nvx_trace(0, "ERROR: %s: %llu is not a child record", self, number);
  } else {
    wanted_attribute wanted = {item.type, item.instance, item.name};
    // Set only around the enumeration: nested_attribute_list reads it to refuse a list inside a
    // child record, and the base record's own attributes must not be taken for those of a child.
    sp->in_child_record = true;
    enumerate_attributes(sp, answer.rec, analyze_single_attribute_callback, &wanted, "analyze_single_attribute");
    sp->in_child_record = false;
  }
  nvx_free(buffer);
}

void walk_attribute_list(mft_scan_state* sp, const mft::byte_range& value, const char* caller) {
  mft::list_cursor cursor(value);
  while (scan_goes_on(sp)) {
    mft::list_entry item;
    mft::list_step step = cursor.next(&item);
    if (step == mft::list_step::end) return;
    // The step to the next entry depends on the length of this one, so nothing behind a malformed
    // entry can be found. Entries already handled keep their effect.
    if (step == mft::list_step::malformed) {
      nvx_trace(0, "ERROR: %s: attribute list entry of invalid length found", caller);
      return;
    }
    analyze_attribute_from_mft_record(sp, item);
  }
}

}  // namespace

void analyze_resident_attribute_list(mft_scan_state* sp, const mft::byte_range& value) {
  walk_attribute_list(sp, value, "analyze_resident_attribute_list");
}

void analyze_non_resident_attribute_list(mft_scan_state* sp, nvx_filelist_entry* entry, uint64_t size) {
  const char* self = "analyze_non_resident_attribute_list";
  if (size == 0) {
    nvx_trace(0, "ERROR: %s: empty nonresident attribute list found", self);
    return;
  }
  if (size > kMaxAttributeListSize) {
    nvx_trace(0, "ERROR: %s: attribute list of %llu bytes is too large", self, static_cast<unsigned long long>(size));
    sp->errors++;
    return;
  }
  uint64_t cluster_size = sp->ml.bytes_per_cluster;
  // Rounds up, as the disk is read in whole clusters: 5000 bytes with clusters of 4096 give 1 + 1
  // = 2 clusters and a buffer of 8192 bytes.
  uint64_t clusters = size / cluster_size + (size % cluster_size ? 1 : 0);
  uint64_t bytes = clusters * cluster_size;
  auto* buffer = static_cast<uint8_t*>(nvx_malloc(static_cast<size_t>(bytes), 0));
  if (!buffer) {
    nvx_trace(0, "ERROR: %s: cannot allocate %llu bytes of memory", self, static_cast<unsigned long long>(bytes));
    sp->errors++;
    return;
  }
  uint64_t read = 0;
  bool complete = false;
  if (nvx_extent* first = entry->disposition.blockmap) {
    nvx_extent* extent = first;
    do {
      for (uint64_t i = 0; i < extent->length && !complete; i++) {
        // The buffer holds exactly the expected clusters, so this test must come before the read.
        // A longer map still yields a list: with 2 clusters expected and 3 in the map, the third
        // is ignored.
        if (read == clusters) {
          nvx_trace(0, "ERROR: %s: attribute list has more clusters than expected", self);
          complete = true;
          break;
        }
        uint64_t sector = (extent->lcn + i) * sp->ml.sectors_per_cluster;
        NTSTATUS status = read_sectors(sp, sector, buffer + read * cluster_size, static_cast<uint32_t>(cluster_size));
        if (!NT_SUCCESS(status)) {
          nvx_set_last_status(status);
          nvx_trace(TRACE_NT_STATUS, "ERROR: %s: cannot read %llu sector", self, static_cast<unsigned long long>(sector));
          nvx_free(buffer);
          return;
        }
        read++;
      }
      extent = extent->next;
    } while (extent != first && !complete);
  }
  // Reached too when the map is empty, or short because append_run_list skips holes and stops at a
  // bad run. Unless every cluster was read, no part of the list is used.
  if (read < clusters) {
    nvx_trace(0, "ERROR: %s: attribute list has less number of clusters than expected", self);
    nvx_trace(0, "ERROR: %s: it will be skipped, because anyway we don't know its exact size", self);
    nvx_free(buffer);
    return;
  }
  mft::byte_range value;
  value.data = buffer;
  // The exact size, not the rounded one, keeps the slack of the last cluster from being parsed as
  // entries. The cast fits because size is at most kMaxAttributeListSize.
  value.size = static_cast<uint32_t>(size);
  walk_attribute_list(sp, value, self);
  nvx_free(buffer);
}
