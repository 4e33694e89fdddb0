// Analysis of one base record: its attributes become entries of the file list, one for each
// stream, with the file's attributes, times, name and parent.
#include <cstring>
#include <cwchar>

#include "defrag/native/mft/mft_scan.h"
#include "defrag/native/nvx_memory.h"
#include "defrag/native/nvx_ring.h"
#include "defrag/native/nvx_string.h"
#include "defrag/native/nvx_trace.h"

namespace {

struct stream_type {
  uint32_t type;
  const wchar_t* name;
};

// Types that make a file list entry, with the name used when the attribute has none of its own.
// The types in the next table are known but make no entry; any other type is reported as unknown.
const stream_type stream_types[] = {
    {0x20, L":$ATTRIBUTE_LIST"}, {0x50, L":$SECURITY_DESCRIPTOR"}, {0x80, L":$DATA"},
    {0x90, L":$INDEX_ROOT"},     {0xA0, L":$INDEX_ALLOCATION"},    {0xB0, L":$BITMAP"},
    {0xC0, L":$REPARSE_POINT"},  {0xD0, L":$EA_INFORMATION"},      {0xE0, L":$EA"},
    {0x100, L":$LOGGED_UTILITY_STREAM"},
};
const uint32_t types_without_stream[] = {0x10, 0x30, 0x40, 0x60, 0x70, 0xF0};
// Stream names that denote the file's or directory's own entry.
const wchar_t* const own_entry_names[] = {L"$DATA", L":$DATA", L"$I30", L":$I30", L"$INDEX_ALLOCATION",
                                          L":$INDEX_ALLOCATION"};

constexpr size_t kStreamNameChars = 261;
constexpr uint8_t kNamespacePosix = 0, kNamespaceWin32 = 1, kNamespaceDos = 2;
constexpr uint32_t kReparsePointAttribute = NVX_FILE_ATTRIBUTE_REPARSE_POINT;
constexpr uint16_t kVolumeDirty = 1;

// Copies at most room - 1 characters and terminates the result, so room must be at least 1. With
// room 261, a name of 300 characters is cut to 260.
size_t copy_to_wide(const mft::name_ref& name, wchar_t* out, size_t room) {
  size_t n = name.count < room - 1 ? name.count : room - 1;
  for (size_t i = 0; i < n; i++) out[i] = static_cast<wchar_t>(name.at(static_cast<uint32_t>(i)));
  out[n] = 0;
  return n;
}

// Gives the stream name under which an attribute is listed; the caller frees it. Null means no
// entry, while an empty string means the file's own entry. The attribute's own name wins over the
// type name: an unnamed 0xB0 gives :$BITMAP, but one named $I30 gives an empty string, so the
// index attributes of a directory share one entry.
wchar_t* get_attribute_name(mft_scan_state*, const mft::attribute& attr) {
  const wchar_t* type_name = nullptr;
  for (const stream_type& t : stream_types)
    if (t.type == attr.type) type_name = t.name;
  if (!type_name) {
    for (uint32_t t : types_without_stream)
      if (t == attr.type) return nullptr;
    nvx_trace(0, "ERROR: %s: attribute of unknown type 0x%x found", "get_attribute_name", attr.type);
    return nullptr;
  }
  mft::name_ref own;
  if (!mft::attribute_name(attr, &own)) {
    nvx_trace(0, "ERROR: %s: attribute name lies outside the attribute", "get_attribute_name");
    return nullptr;
  }
  auto* name = static_cast<wchar_t*>(nvx_malloc(kStreamNameChars * sizeof(wchar_t), NVX_ALLOC_RETRY));
  if (!name) return nullptr;
  if (own.count) {
    copy_to_wide(own, name, kStreamNameChars);
  } else {
    std::wcsncpy(name, type_name, kStreamNameChars - 1);
    name[kStreamNameChars - 1] = 0;
  }
  for (const wchar_t* own_name : own_entry_names)
    if (std::wcscmp(name, own_name) == 0) name[0] = 0;
  return name;
}

void get_file_flags(mft_scan_state* sp, const mft::byte_range& value) {
  mft::standard_information_value si;
  // Merged with OR so that the directory flag taken from the record and a reparse flag survive,
  // whatever the order of the attributes.
  if (mft::read_standard_information(value, &si))
    sp->attributes |= si.attributes;
  else
    nvx_trace(0, "ERROR: %s: STANDARD_INFORMATION attribute is too short", "get_file_flags");
}

void get_file_access_times(mft_scan_state* sp, const mft::byte_range& value) {
  mft::standard_information_value si;
  if (!mft::read_standard_information(value, &si)) {
    nvx_trace(0, "ERROR: %s: STANDARD_INFORMATION attribute is too short", "get_file_access_times");
    return;
  }
  sp->creation_time = static_cast<int64_t>(si.creation_time);
  sp->modification_time = static_cast<int64_t>(si.change_time);
  sp->access_time = static_cast<int64_t>(si.access_time);
}

void update_file_name(mft_scan_state* sp, const mft::byte_range& value) {
  mft::file_name_value fn;
  switch (mft::read_file_name(value, &fn)) {
    case mft::file_name_check::too_short:
      nvx_trace(0, "ERROR: %s: FILENAME_ATTRIBUTE is too short", "update_file_name");
      return;
    case mft::file_name_check::empty_name:
      nvx_trace(0, "ERROR: %s: empty name found (1), mft index = %llu", "update_file_name",
                static_cast<unsigned long long>(sp->mft_id));
      return;
    case mft::file_name_check::empty_first_char:
      nvx_trace(0, "ERROR: %s: empty name found (2), mft index = %llu", "update_file_name",
                static_cast<unsigned long long>(sp->mft_id));
      return;
    case mft::file_name_check::ok:
      break;
  }
  // A file that is its own parent would send the later climb for paths in a circle. The root
  // directory is its own parent on NTFS, so it is let through.
  if (fn.parent == sp->mft_id && sp->mft_id != kRootDirectoryRecord) {
    nvx_trace(0, "ERROR: %s: recursion found - file identifies themselves as a parent, mft index = %llu",
              "update_file_name", static_cast<unsigned long long>(sp->mft_id));
    return;
  }
  sp->parent_id = fn.parent;
  // Long names win over DOS names, and POSIX names over Win32 names.
  bool take = !sp->name[0] || sp->name_type == kNamespaceDos ||
              (sp->name_type == kNamespaceWin32 && fn.name_space == kNamespacePosix);
  // The empty-name test is needed for the first name, because name_type is reset to 0, which
  // equals kNamespacePosix and would not be replaced. After that, a DOS name such as PROGRA~1
  // gives way to Program Files but not the reverse, and a Win32 name gives way to a POSIX one.
  if (take) {
    copy_to_wide(fn.name, sp->name, kMaxChosenName);
    sp->name_type = fn.name_space;
  }
}

void handle_reparse_point(mft_scan_state* sp, const mft::byte_range& value) {
  uint32_t tag = 0;
  if (mft::read_reparse_tag(value, &tag))
    nvx_trace(0, "INFO:  %s: reparse tag = 0x%x", "handle_reparse_point", tag);
  else
    nvx_trace(0, "ERROR: %s: REPARSE_POINT attribute is too short", "handle_reparse_point");
  sp->attributes |= kReparsePointAttribute;
}

void get_volume_information(const mft::byte_range& value) {
  mft::volume_information_value vi;
  if (!mft::read_volume_information(value, &vi)) {
    nvx_trace(0, "ERROR: %s: VOLUME_INFORMATION attribute is too short", "analyze_resident_attribute");
    return;
  }
  nvx_trace(0, "INFO:  %s: NTFS Version %u.%u", "get_volume_information", vi.major, vi.minor);
  if (vi.flags & kVolumeDirty) nvx_trace(0, "ERROR: %s: volume is dirty", "get_volume_information");
}

// An attribute list reached through another attribute list would lead the scan in circles.
bool nested_attribute_list(mft_scan_state* sp, const mft::attribute& attr) {
  if (attr.type != mft::kAttributeList || !sp->in_child_record) return false;
  nvx_trace(0, "ERROR: %s: attribute list found in a child record of %llu", "analyze_attribute",
            static_cast<unsigned long long>(sp->mft_id));
  return true;
}

// Turns the run list into extents. VCNs start at the attribute's lowest one, so a piece of a
// stream held in another record keeps its place in the stream. LCNs start at 0 and add up signed
// deltas: +100 and then -30 give runs at 100 and 70. A bad run ends the work, but the extents
// before it stay in the map.
void append_run_list(mft_scan_state* sp, nvx_filelist_entry* entry, const mft::nonresident_fields& fields) {
  uint64_t vcn = fields.lowest_vcn;
  uint64_t lcn = 0;
  mft::run_cursor runs(fields.run_list);
  for (;;) {
    mft::run run;
    mft::run_step step = runs.next(&run);
    if (step == mft::run_step::end) return;
    bool bad = step == mft::run_step::malformed || run.length == 0 || run.length > UINT64_MAX - vcn;
    if (!bad) {
      lcn += static_cast<uint64_t>(run.lcn_delta);
      // The length is compared with the room left rather than added to lcn, which could overflow.
      // With 1000 clusters, a run of 20 at 990 is refused because 20 > 10. Holes have no place on
      // disk and are not checked.
      bad = !run.sparse && (static_cast<int64_t>(lcn) < 0 || lcn >= sp->ml.total_clusters ||
                            run.length > sp->ml.total_clusters - lcn);
    }
    if (bad) {
      nvx_trace(0, "ERROR: %s: error in MFT found, run Check Disk program!", "process_run_list");
      return;
    }
    if (!run.sparse && !append_extent(&entry->disposition, vcn, lcn, run.length)) {
      sp->errors++;
      return;
    }
    vcn += run.length;
  }
}

void process_run_list(mft_scan_state* sp, const wchar_t* stream_name, const mft::attribute& attr, bool is_list) {
  // The entry is made first, so the stream is listed even when its map is left out below.
  nvx_filelist_entry* entry = find_filelist_entry(sp, stream_name);
  if (!entry) return;
  if (nvx_wcsistr(sp->name, L"$BadClus")) {
    nvx_trace(0, "INFO:  %s: $BadClus file detected", "process_run_list");
    return;
  }
  // An attribute list needs its map whatever the flags say, because its content is read through
  // that map.
  if (!is_list && !(sp->flags & NVX_FTW_DUMP_FILES)) return;
  mft::nonresident_fields fields;
  if (!mft::read_nonresident(attr, &fields)) {
    nvx_trace(0, "ERROR: %s: error in MFT found, run Check Disk program!", "process_run_list");
    return;
  }
  // Must come before the analysis of the list, which reads the clusters named in the entry's
  // blockmap.
  append_run_list(sp, entry, fields);
  if (is_list) analyze_non_resident_attribute_list(sp, entry, fields.initialized_size);
}

// Turns the bare stream name of an entry into its final name: abc of file a.txt becomes a.txt:abc,
// :$BITMAP becomes a.txt::$BITMAP and the empty name plain a.txt. It must run once for an entry,
// after the last attribute, since find_filelist_entry looks entries up by the bare name. On
// failure the bare name stays.
void compose_stream_name(mft_scan_state* sp, nvx_filelist_entry* entry) {
  const wchar_t* stream = entry->name ? entry->name : L"";
  wchar_t* name = stream[0] ? nvx_swprintf(L"%ls:%ls", sp->name, stream) : nvx_wcsdup(sp->name);
  if (!name) {
    nvx_trace(0, "ERROR: %s: cannot allocate %u bytes of memory", "compose_stream_name",
              static_cast<unsigned>((std::wcslen(sp->name) + std::wcslen(stream) + 2) * sizeof(wchar_t)));
    sp->errors++;
    return;
  }
  // Freed only now, as stream points into the old name.
  nvx_free(entry->name);
  entry->name = name;
}

// The first pass leaves the list out, so that the name and streams from the base record are in
// place before attributes of child records are added.
bool analyze_attribute_first_pass(mft_scan_state* sp, const mft::attribute& attr, void*) {
  if (attr.type != mft::kAttributeList) analyze_attribute(sp, attr);
  return true;
}

bool analyze_attribute_list_pass(mft_scan_state* sp, const mft::attribute& attr, void*) {
  if (attr.type == mft::kAttributeList) analyze_attribute(sp, attr);
  return true;
}

}  // namespace

void analyze_attribute(mft_scan_state* sp, const mft::attribute& attr) {
  if (nested_attribute_list(sp, attr)) return;
  if (attr.non_resident)
    analyze_non_resident_attribute(sp, attr);
  else
    analyze_resident_attribute(sp, attr);
}

// Hands attributes to the callback until it returns false, the record ends, the scan is stopped or
// a length is invalid. After an invalid length the next attribute cannot be located, so the rest
// of the record is given up.
void enumerate_attributes(mft_scan_state* sp, const mft::record& record, attribute_callback callback, void* context,
                          const char* caller) {
  mft::attribute_cursor cursor(record);
  while (scan_goes_on(sp)) {
    mft::attribute attr;
    switch (cursor.next(&attr)) {
      case mft::attribute_step::end:
        return;
      case mft::attribute_step::nonresident_too_short:
        nvx_trace(0, "ERROR: %s: nonresident attribute length is invalid", caller);
        return;
      case mft::attribute_step::resident_too_short:
        nvx_trace(0, "ERROR: %s: resident attribute length is invalid", caller);
        return;
      case mft::attribute_step::attribute:
        if (!callback(sp, attr, context)) return;
        break;
    }
  }
}

// Returns the current record's entry with this bare stream name, or adds one; null means that the
// entry could not be made, which is counted in sp->errors. Pieces of one stream from several
// records thus end in the same entry. The entry belongs to the list.
nvx_filelist_entry* find_filelist_entry(mft_scan_state* sp, const wchar_t* stream_name) {
  if (nvx_filelist_entry* head = *sp->list) {
    nvx_filelist_entry* entry = head;
    do {
      // Ends the search early, which is right only while the list is ordered by ascending mft_id.
      if (entry->mft_id > sp->mft_id) break;
      if (entry->mft_id == sp->mft_id && entry->name && std::wcscmp(entry->name, stream_name) == 0) return entry;
      entry = entry->next;
    } while (entry != head);
  }
  nvx_filelist_entry* entry = nvx_ring_insert(sp->list, static_cast<nvx_filelist_entry*>(nullptr));
  if (!entry) {
    sp->errors++;
    return nullptr;
  }
  entry->name = nvx_wcsdup(stream_name);
  if (!entry->name) {
    nvx_trace(0, "ERROR: %s: cannot allocate %u bytes of memory", "find_filelist_entry",
              static_cast<unsigned>((std::wcslen(stream_name) + 1) * sizeof(wchar_t)));
    nvx_ring_remove(sp->list, entry);
    sp->errors++;
    return nullptr;
  }
  entry->mft_id = sp->mft_id;
  entry->parent_id = kRootDirectoryRecord;
  return entry;
}

void analyze_resident_attribute(mft_scan_state* sp, const mft::attribute& attr) {
  if (wchar_t* stream_name = get_attribute_name(sp, attr)) {
    // Only the entry is wanted: a resident stream has no clusters of its own, and this keeps it in
    // the list without a map.
    find_filelist_entry(sp, stream_name);
    nvx_free(stream_name);
  }
  mft::byte_range value;
  if (!mft::resident_value(attr, &value)) {
    nvx_trace(0, "ERROR: %s: attribute value lies outside the attribute", "analyze_resident_attribute");
    return;
  }
  // A value at the very start of the attribute would overlap its header, so it is passed over like
  // an empty one.
  if (value.size == 0 || value.data == attr.data) return;
  switch (attr.type) {
    case mft::kStandardInformation:
      get_file_flags(sp, value);
      get_file_access_times(sp, value);
      break;
    case mft::kAttributeList:
      analyze_resident_attribute_list(sp, value);
      break;
    case mft::kFileName:
      update_file_name(sp, value);
      break;
    case mft::kVolumeInformation:
      get_volume_information(value);
      break;
    case mft::kReparsePoint:
      handle_reparse_point(sp, value);
      break;
    default:
      break;
  }
}

void analyze_non_resident_attribute(mft_scan_state* sp, const mft::attribute& attr) {
  bool is_list = attr.type == mft::kAttributeList;
  // Without this the flag would be missed, as a nonresident value does not reach
  // handle_reparse_point.
  if (attr.type == mft::kReparsePoint) sp->attributes |= kReparsePointAttribute;
  if (wchar_t* stream_name = get_attribute_name(sp, attr)) {
    process_run_list(sp, stream_name, attr, is_list);
    nvx_free(stream_name);
  }
}

// Resets the per-file state in sp, gathers the attributes in two passes, then copies the state to
// the entries of this record. Child records are skipped here, since their attributes are reached
// through the base record's list.
void analyze_file_record(mft_scan_state* sp, const mft::record_answer& answer) {
  const mft::record& rec = answer.rec;
  if (!rec.has_header() || rec.signature() != mft::kFileSignature || !(rec.flags() & mft::kRecordInUse) ||
      rec.base_reference() != 0)
    return;
  sp->mft_id = answer.record_number;
  sp->parent_id = kRootDirectoryRecord;
  sp->attributes = (rec.flags() & mft::kRecordIsDirectory) ? NVX_FILE_ATTRIBUTE_DIRECTORY : 0;
  sp->name_type = 0;
  sp->name[0] = 0;
  sp->creation_time = sp->modification_time = sp->access_time = 0;
  sp->in_child_record = false;
  enumerate_attributes(sp, rec, analyze_attribute_first_pass, nullptr, "enumerate_attributes");
  enumerate_attributes(sp, rec, analyze_attribute_list_pass, nullptr, "enumerate_attributes");
  nvx_filelist_entry* head = *sp->list;
  if (!head) return;
  nvx_filelist_entry* entry = head;
  do {
    if (entry->mft_id > sp->mft_id) break;
    // Done after a stop as well, so entries already made still get their names and times. The
    // progress callback comes last, when the name and times are in place; the path is not set
    // here.
    if (entry->mft_id == sp->mft_id) {
      entry->attributes = sp->attributes;
      entry->creation_time = sp->creation_time;
      entry->modification_time = sp->modification_time;
      entry->access_time = sp->access_time;
      entry->parent_id = sp->parent_id;
      compose_stream_name(sp, entry);
      if (sp->progress) sp->progress(entry, sp->user_data);
    }
    entry = entry->next;
  } while (entry != head);
}
