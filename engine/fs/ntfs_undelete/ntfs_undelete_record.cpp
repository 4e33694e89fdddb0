/*
 * Turns the raw copy of one MFT record into names, data streams and cluster runs, then builds the
 * paths that the listing and the recovery use. Parsing comes first and picks a preferred name; the
 * parent walk then fills each name's folders by reading other records through the caller's source.
 * The text and folder functions at the end only read those results, so they need both steps done
 * before them. A record without a preferred name has no path and is shown by its number.
 */
#include "engine/fs/ntfs_undelete/ntfs_undelete_record.h"

#include <algorithm>
#include <set>

#include "engine/disk/base/engine_log.h"
#include "engine/disk/base/time_convert.h"
#include "engine/fs/undelete/local_text.h"
#include "ondisk/mft_record.h"

namespace {

constexpr u64 ROOT_RECORD = 5;
constexpr u16 ATTRIBUTE_COMPRESSED = 0x0001;
constexpr u16 ATTRIBUTE_ENCRYPTED = 0x4000;
// One above the highest NTFS name space (3), so the first name with a valid name space is always
// lower and becomes the preferred one.
constexpr u8 NO_NAME_SPACE = 4;
constexpr std::size_t NAME_BYTES = 1023;
// Runs longer than any volume (2^48 clusters) end the decoding: the rest is not mapped.
constexpr u64 MAX_RUN_CLUSTERS = u64{1} << 48;

std::string name_text(const mft::name_ref& name) {
  std::vector<u16> units(name.count);
  for (u32 i = 0; i < name.count; ++i) units[i] = name.at(i);
  return utf16_to_local_text(units.data(), units.size(), NAME_BYTES);
}

struct file_name_view {
  mft::file_name_value value;
  s64 created;
};

// The FILE_NAME values of a record, in record order.
std::vector<file_name_view> file_names(const mft::record& record) {
  std::vector<file_name_view> names;
  mft::attribute_cursor cursor(record);
  mft::attribute a;
  while (cursor.next(&a) == mft::attribute_step::attribute) {
    mft::byte_range value;
    if (a.type != mft::kFileName || a.non_resident || !mft::resident_value(a, &value)) continue;
    file_name_view view{};
    if (mft::read_file_name(value, &view.value) != mft::file_name_check::ok) continue;
    // The creation time follows the 8-byte parent reference in the value. The parent walk compares
    // it between folder and child to notice a reused record.
    view.created = ntfs_time_to_unix(mft::get_u64(value.data + 8));
    names.push_back(view);
  }
  return names;
}

// Lists the stream's runs in file order, with gaps as RUN_NOT_MAPPED, so that the position in the
// list gives the offset in the file. If the header cannot be read, the stream keeps no runs and
// zero sizes.
void decode_runs(const mft::attribute& a, u32 cluster_bytes, data_stream* stream) {
  mft::nonresident_fields fields;
  if (!mft::read_nonresident(a, &fields)) return;
  stream->allocated_size = static_cast<s64>(mft::get_u64(a.data + 0x28));
  stream->data_size = static_cast<s64>(fields.data_size);
  stream->initialised_size = static_cast<s64>(fields.initialized_size);
  u64 vcn = 0;
  // This attribute may be a later piece of the stream. With a lowest VCN of 100, a gap of 100
  // clusters goes first, or the runs would be taken for the start of the file.
  if (fields.lowest_vcn > 0) {
    const u64 missing = std::min(fields.lowest_vcn, MAX_RUN_CLUSTERS);
    stream->runs.push_back({RUN_NOT_MAPPED, missing});
    vcn = missing;
  }
  mft::run_cursor cursor(fields.run_list);
  mft::run r;
  s64 lcn = 0;
  while (cursor.next(&r) == mft::run_step::run) {
    // The length is tested before the sum: both terms are then at most 2^48, so adding them cannot
    // overflow.
    if (r.length == 0 || r.length > MAX_RUN_CLUSTERS || vcn + r.length > MAX_RUN_CLUSTERS) break;
    if (r.sparse) {
      stream->runs.push_back({RUN_HOLE, r.length});
    } else {
      // Each start is stored relative to the previous run that has clusters: deltas 100, 50 and
      // -30 give clusters 100, 150 and 120. A hole leaves lcn as it was.
      const s64 next = lcn + r.lcn_delta;
      if ((r.lcn_delta > 0 && next < lcn) || next < 0 || static_cast<u64>(next) > MAX_RUN_CLUSTERS) break;
      lcn = next;
      stream->runs.push_back({lcn, r.length});
    }
    vcn += r.length;
  }
  // What this record does not map (the rest of an attribute list, or a cut list) is missing.
  if (cluster_bytes != 0 && stream->allocated_size > 0) {
    // With 40960 bytes allocated and clusters of 4096, the stream has 10 clusters; if the runs
    // cover 6, a gap of 4 is added. A cluster_bytes of 0 skips this step.
    const u64 clusters = std::min(static_cast<u64>(stream->allocated_size) / cluster_bytes, MAX_RUN_CLUSTERS);
    if (clusters > vcn) stream->runs.push_back({RUN_NOT_MAPPED, clusters - vcn});
  }
}

}  // namespace

// Fails only on a missing header or a wrong signature. A damaged attribute ends the loop or is
// passed over, and what was read up to there is kept.
bool parse_undelete_record(const u8* copy, u32 size, u64 number, u32 cluster_bytes, undelete_record* out) {
  *out = undelete_record();
  out->record_number = number;
  const mft::record record{copy, size};
  if (!record.has_header() || record.signature() != mft::kFileSignature) return false;
  out->flags = record.flags();
  out->base_record = record.base_reference() & mft::kRecordNumberMask;
  mft::attribute_cursor cursor(record);
  mft::attribute a;
  bool seen_information = false;
  while (cursor.next(&a) == mft::attribute_step::attribute) {
    mft::byte_range value;
    // Only the first such attribute counts. The size test also covers the three 8-byte times read
    // from offsets 0, 8 and 16.
    if (a.type == mft::kStandardInformation && !seen_information && !a.non_resident &&
        mft::resident_value(a, &value) && value.size >= 48) {
      seen_information = true;
      const u64 created = mft::get_u64(value.data), changed = mft::get_u64(value.data + 8),
                record_changed = mft::get_u64(value.data + 16);
      if (changed != 0) out->date = ntfs_time_to_unix(changed);
      out->stamp = std::max({created, changed, record_changed});
    } else if (a.type == mft::kIndexRoot) {
      out->is_directory = true;
    } else if (a.type == mft::kData) {
      data_stream stream;
      mft::name_ref name;
      if (mft::attribute_name(a, &name) && name.count != 0) stream.name = name_text(name);
      const u16 flags = mft::get_u16(a.data + 0x0C);
      stream.compressed = (flags & ATTRIBUTE_COMPRESSED) != 0;
      stream.encrypted = (flags & ATTRIBUTE_ENCRYPTED) != 0;
      if (!a.non_resident) {
        stream.resident = true;
        if (mft::resident_value(a, &value)) {
          stream.resident_value.assign(value.data, value.data + value.size);
          stream.data_size = value.size;
        }
      } else {
        decode_runs(a, cluster_bytes, &stream);
      }
      out->streams.push_back(std::move(stream));
    }
  }
  u8 lowest = NO_NAME_SPACE;
  for (const file_name_view& view : file_names(record)) {
    record_name name;
    name.name = name_text(view.value.name);
    name.name_space = view.value.name_space;
    name.parent = view.value.parent;
    name.created = view.created;
    // Being strictly lower, the first of equal names wins. Name spaces 2 then 1 prefer the second
    // name; if none is below 4, preferred stays -1.
    if (name.name_space < lowest) {
      lowest = name.name_space;
      out->preferred = static_cast<int>(out->names.size());
    }
    out->names.push_back(std::move(name));
  }
  return true;
}

namespace {

// The name that a folder record gives its child's path: none when the record is no folder,
// or was made after the child (it is another folder in a reused record).
const file_name_view* pick_parent_name(const std::vector<file_name_view>& names, const record_name& child) {
  if (names.empty() || names.front().created > child.created) return nullptr;
  const file_name_view* lowest = &names.front();
  for (const file_name_view& view : names) {
    // A name in the child's own name space keeps the path in one style, long or short; failing
    // that, the lowest name space is used.
    if (view.value.name_space == child.name_space) return &view;
    if (view.value.name_space < lowest->value.name_space) lowest = &view;
  }
  return lowest;
}

void fill_parent_path(record_name* name, const record_source& source) {
  std::set<u64> seen;
  std::vector<std::string> folders;
  std::size_t length = 0;
  std::vector<u8> copy;
  u64 n = name->parent;
  while (seen.insert(n).second) {
    // The root is recognised by its number before any read, so it is neither loaded nor added as a
    // folder.
    if (n == ROOT_RECORD) {
      name->parent_reached_root = true;
      break;
    }
    if (!source(n, &copy)) {
      engine_log_error("ERROR: Couldn't read MFT Record %lld.\n", static_cast<long long>(n));
      break;
    }
    const mft::record record{copy.data(), static_cast<u32>(copy.size())};
    if (!record.has_header() || record.signature() != mft::kFileSignature ||
        (record.flags() & mft::kRecordIsDirectory) == 0)
      break;
    // The picked name points into this vector, so the vector must live until the parent number has
    // been taken from it.
    const std::vector<file_name_view> names = file_names(record);
    const file_name_view* picked = pick_parent_name(names, *name);
    if (picked == nullptr) break;
    folders.push_back(name_text(picked->value.name));
    length += folders.back().size() + 1;
    // The folder that passes the limit stays in the list, but parent_reached_root stays false, so
    // the path is treated as an orphan's.
    if (length > PARENT_PATH_MAX) break;
    n = picked->value.parent;
  }
  // The walk goes from the child upwards and collects c, b, a; the path needs a, b, c.
  std::reverse(folders.begin(), folders.end());
  name->parent_folders = std::move(folders);
}

}  // namespace

void fill_parent_paths(undelete_record* record, const record_source& source) {
  for (record_name& name : record->names) fill_parent_path(&name, source);
}

std::vector<std::string> output_folders(const undelete_record& record) {
  if (record.preferred < 0) return {};
  const record_name& name = record.names[static_cast<std::size_t>(record.preferred)];
  std::vector<std::string> folders;
  if (!name.parent_reached_root) folders.push_back(ORPHANS_FOLDER);
  folders.insert(folders.end(), name.parent_folders.begin(), name.parent_folders.end());
  return folders;
}

std::string parent_path_text(const undelete_record& record) {
  if (record.preferred < 0) return {};
  const record_name& name = record.names[static_cast<std::size_t>(record.preferred)];
  if (name.parent_reached_root && name.parent_folders.empty()) return ".";
  std::string path = name.parent_reached_root ? "" : ORPHANS_FOLDER;
  for (const std::string& folder : name.parent_folders) path += "/" + folder;
  return path;
}

// A file in the root gives "./name", and its stream s gives "./name:s". Without a preferred name
// the parent text is empty, so no slash is added: "inode_42".
std::string undelete_entry_name(const undelete_record& record, const data_stream& stream) {
  std::string text = parent_path_text(record);
  if (!text.empty()) text += "/";
  if (record.preferred >= 0)
    text += record.names[static_cast<std::size_t>(record.preferred)].name;
  else
    text += "inode_" + std::to_string(record.record_number);
  if (!stream.name.empty()) text += ":" + stream.name;
  return text;
}
