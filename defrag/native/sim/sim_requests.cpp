// The simulated volume's answers to the requests of the native layer's table, in the
// published layouts of the native API and of the file-system controls.
#include <algorithm>
#include <cstring>

#include "defrag/native/sim/sim_volume.h"

namespace kvsim {

namespace {

struct type_name {
  const char16_t* name;
  uint32_t type;
};
// The type names accepted as the third part of "name:stream:type". They are in upper case because
// open() converts the caller's text to upper case before comparing.
const type_name type_names[] = {
    {u"$ATTRIBUTE_LIST", 0x20}, {u"$SECURITY_DESCRIPTOR", 0x50}, {u"$DATA", 0x80},
    {u"$INDEX_ROOT", 0x90},     {u"$INDEX_ALLOCATION", 0xA0},    {u"$BITMAP", 0xB0},
    {u"$REPARSE_POINT", 0xC0},  {u"$EA_INFORMATION", 0xD0},      {u"$EA", 0xE0},
    {u"$LOGGED_UTILITY_STREAM", 0x100},
};

// Returns at least one part, so callers may use the first without a check. Empty parts are kept:
// "a::b" gives "a", "" and "b".
std::vector<std::u16string> split(const std::u16string& text, char16_t separator) {
  std::vector<std::u16string> parts(1);
  for (char16_t c : text) {
    if (c == separator)
      parts.emplace_back();
    else
      parts.back().push_back(c);
  }
  return parts;
}

// Copies bytes, so the offset needs no alignment. Nothing is checked here: the caller must have
// made sure that the buffer reaches at + size.
void put(void* out, size_t at, const void* value, size_t size) { std::memcpy(static_cast<uint8_t*>(out) + at, value, size); }
// The type of the value decides how many bytes are written, which is why callers cast constants:
// ULONG(255) fills four bytes, a uint64_t eight.
template <class T>
void put_value(void* out, size_t at, T value) {
  put(out, at, &value, sizeof value);
}

}  // namespace

// Finds the stream that an open without a stream name means: the unnamed data of a file, or the
// $I30 index of a directory. The index allocation wins over the index root, wherever the two
// stand; a directory with just a root gets that. The result is -1 if there is none.
int default_stream(const File& f) {
  int fallback = -1;
  for (size_t i = 0; i < f.streams.size(); i++) {
    const Stream& s = f.streams[i];
    if (f.directory) {
      if (s.type == 0xA0 && s.name == u"$I30") return static_cast<int>(i);
      if (s.type == 0x90 && s.name == u"$I30") fallback = static_cast<int>(i);
    } else if (s.type == 0x80 && s.name.empty()) {
      return static_cast<int>(i);
    }
  }
  return fallback;
}

// Walks the path from the root through the name index. The path must begin with its backslash,
// which the callers check. For "\a\b:s" it looks up "a", then "b", and hands back "b:s" as last,
// so that the caller can split off the stream itself. parent and last are also set when only the
// last component is missing, which is what open() needs to create it.
NTSTATUS Volume::resolve(const std::u16string& rest, bool case_sensitive, uint64_t* file, std::u16string* last,
                         uint64_t* parent) {
  children(kRootRecord);  // makes the name index
  std::u16string inner = rest.substr(1);
  if (!inner.empty() && inner.back() == u'\\') inner.pop_back();  // a directory named with its closing backslash
  std::vector<std::u16string> parts = split(inner, u'\\');
  uint64_t current = kRootRecord;
  *parent = kRootRecord;
  for (size_t i = 0; i < parts.size(); i++) {
    // Only the last component can carry a stream suffix; it is cut off for the lookup.
    std::u16string name = i + 1 == parts.size() ? split(parts[i], u':')[0] : parts[i];
    if (i + 1 == parts.size()) *last = parts[i];
    if (name.empty() && i + 1 == parts.size() && parts.size() == 1) break;  // the root itself
    *parent = current;  // also where a missing last component is created
    // The index is keyed by parent and upper-case name, so names that differ only in case share a
    // key. A case-sensitive lookup steps through them until the link's exact spelling matches.
    auto [it, end] = names_.equal_range({current, upper_case(name)});
    if (case_sensitive)
      while (it != end && files_.at(it->second.first).links[it->second.second].name != name) ++it;
    // The two codes must stay apart: open() creates a file only after the first, when every
    // directory on the way exists.
    if (it == end) return i + 1 == parts.size() ? STATUS_OBJECT_NAME_NOT_FOUND : STATUS_OBJECT_PATH_NOT_FOUND;
    current = it->second.first;
    if (i + 1 < parts.size() && !files_.at(current).directory) return STATUS_OBJECT_PATH_NOT_FOUND;
  }
  *file = current;
  return STATUS_SUCCESS;
}

// Opens the volume for an empty path, otherwise a file, directory or stream, which it may create
// first. The object is reset at the start, and its file is filled in only once the path and the
// options have passed their checks.
NTSTATUS Volume::open(const std::u16string& rest, ULONG disposition, ULONG options, OpenObject* object,
                      bool case_sensitive) {
  *object = OpenObject();
  // Asked before the path is looked at, so an injected error can also hit the opening of the
  // volume.
  NTSTATUS injected = fault(Request::open, rest);
  if (injected) return injected;
  if (rest.empty()) {
    object->volume = true;
    return STATUS_SUCCESS;
  }
  if (rest[0] != u'\\') return STATUS_OBJECT_NAME_INVALID;
  uint64_t id = 0, parent = 0;
  std::u16string last;
  NTSTATUS status = resolve(rest, case_sensitive, &id, &last, &parent);
  // Any disposition but FILE_OPEN creates a missing last component, unless it names a stream.
  if (status == STATUS_OBJECT_NAME_NOT_FOUND && disposition != FILE_OPEN && last.find(u':') == std::u16string::npos) {
    id = next_free_id();
    add_file(id, parent, last, (options & FILE_DIRECTORY_FILE) != 0);
    // Gives the new file its records on NTFS and marks the name index as outdated, so that the
    // next lookup finds the file.
    replan_file(id);
    status = STATUS_SUCCESS;
  } else if (NT_SUCCESS(status) && disposition == FILE_CREATE) {
    return STATUS_OBJECT_NAME_COLLISION;
  }
  if (!NT_SUCCESS(status)) return status;
  File& f = files_.at(id);
  // A status set on the file itself makes its opening fail, after the path was resolved.
  if (f.open_status) return f.open_status;
  std::vector<std::u16string> stream_parts = split(last, u':');
  bool stream_named = stream_parts.size() > 1;
  // A named stream of a directory is not the directory, so it may be opened with
  // FILE_NON_DIRECTORY_FILE.
  if (!stream_named && (options & FILE_NON_DIRECTORY_FILE) && f.directory) return STATUS_FILE_IS_A_DIRECTORY;
  if ((options & FILE_DIRECTORY_FILE) && !f.directory) return STATUS_NOT_A_DIRECTORY;
  object->file = id;
  // With a stream name the object does not count as a directory, and query_directory refuses it.
  object->directory = f.directory && !stream_named;
  if (!stream_named) {
    object->stream = default_stream(f);
    return STATUS_SUCCESS;
  }
  // Without a type the stream is $DATA, so "f:s" means type 0x80. "d:$I30:$INDEX_ALLOCATION"
  // selects type 0xA0, and "f::$DATA" the unnamed data.
  uint32_t type = 0x80;
  if (stream_parts.size() > 2) {
    type = 0;
    for (const type_name& t : type_names)
      if (upper_case(stream_parts[2]) == t.name) type = t.type;
    if (!type) return STATUS_OBJECT_NAME_INVALID;
  }
  for (size_t i = 0; i < f.streams.size(); i++) {
    if (f.streams[i].type == type && upper_case(f.streams[i].name) == upper_case(stream_parts[1])) {
      object->stream = static_cast<int>(i);
      return STATUS_SUCCESS;
    }
  }
  return STATUS_OBJECT_NAME_NOT_FOUND;
}

// Releases everything a file holds: the clusters of its streams, those of its attribute list, and
// its records. The file is erased last, because its runs are read before that. Holes are skipped,
// as they have no cluster whose tag could be cleared.
void Volume::delete_file(uint64_t id) {
  File& f = files_.at(id);
  for (const Stream& s : f.streams)
    for (const Run& r : s.runs)
      if (r.lcn != kNoLcn)
        for (uint64_t i = 0; i < r.length; i++) tags_[r.lcn + i] = 0;
  // Without a plan, as on a volume that is not NTFS, there are no records or list clusters to
  // release.
  auto plan = plans_.find(id);
  if (plan != plans_.end()) {
    for (const Run& r : plan->second.list_runs)
      for (uint64_t i = 0; i < r.length; i++) tags_[r.lcn + i] = 0;
    for (const RecordPlan& r : plan->second.records) {
      if (r.number < record_owner_.size()) record_owner_[r.number] = -1;
      // Lets new_record find the freed numbers again.
      record_hint_ = std::min(record_hint_, r.number);
    }
    plans_.erase(plan);
  }
  files_.erase(id);
  children_valid_ = false;
}

// Removes one name of a file, and the file itself along with its last name. A directory must be
// empty.
NTSTATUS Volume::remove(const std::u16string& rest, bool case_sensitive) {
  if (rest.size() < 2 || rest[0] != u'\\') return STATUS_CANNOT_DELETE;
  uint64_t id = 0, parent = 0;
  std::u16string last;
  NTSTATUS status = resolve(rest, case_sensitive, &id, &last, &parent);
  if (!NT_SUCCESS(status)) return status;
  // The length check above stops a single backslash; this one stops other spellings of the root,
  // such as two backslashes.
  if (id == kRootRecord) return STATUS_CANNOT_DELETE;
  if (files_.at(id).open_status) return files_.at(id).open_status;
  if (!children(id).empty()) return STATUS_DIRECTORY_NOT_EMPTY;
  File& f = files_.at(id);
  if (f.links.size() > 1) {
    auto named = [&](const Link& l) {
      // The parent is compared too, because another link may have the same name in a different
      // directory.
      return l.parent == parent && (case_sensitive ? l.name == last : upper_case(l.name) == upper_case(last));
    };
    f.links.erase(std::remove_if(f.links.begin(), f.links.end(), named), f.links.end());
    // The file stays with one file name attribute less, so its records have to be planned again.
    replan_file(id);
  } else {
    delete_file(id);
  }
  return STATUS_SUCCESS;
}

// The answer holds the first cluster at 0, the number of clusters from there to the end of the
// volume at 8, and the bits from 16 on. On an error returned is left alone, as fs_control has set
// it to 0.
NTSTATUS Volume::volume_bitmap(const void* in, ULONG in_size, uint8_t* out, ULONG out_size, ULONG_PTR* returned) {
  if (!in || in_size < 8) return STATUS_INVALID_PARAMETER;
  if (out_size < 16) return STATUS_BUFFER_TOO_SMALL;
  NTSTATUS injected = fault(Request::volume_bitmap);
  if (injected) return injected;
  uint64_t wanted;
  std::memcpy(&wanted, in, 8);
  uint64_t total = tags_.size();
  if (wanted >= total) return STATUS_INVALID_PARAMETER;
  // Asked for cluster 21, the answer begins at cluster 16.
  uint64_t start = wanted & ~7ULL;  // the answer begins at a whole byte of the bitmap
  uint64_t bits_left = total - start;
  uint64_t room_bits = uint64_t(out_size - 16) * 8;
  uint64_t bits = std::min(bits_left, room_bits);
  // The rounding up cannot pass the buffer's end, because the room is itself a whole number of
  // bytes.
  uint64_t bytes = (bits + 7) / 8;
  std::memset(out + 16, 0, bytes);
  // Clusters marked in pending_ are reported as used, though they may have no tag. The lowest bit
  // of a byte stands for its first cluster.
  for (uint64_t i = 0; i < bits; i++)
    if (tags_[start + i] || pending_[start + i]) out[16 + i / 8] |= static_cast<uint8_t>(1u << (i % 8));
  put_value(out, 0, start);
  // Counts all clusters up to the end of the volume, not just those that fit, so a caller sees how
  // much is left.
  put_value(out, 8, bits_left);
  *returned = 16 + bytes;
  // With STATUS_BUFFER_OVERFLOW the part that fits is valid, and the caller goes on from the first
  // cluster not covered.
  return bits < bits_left ? STATUS_BUFFER_OVERFLOW : STATUS_SUCCESS;
}

// The answer holds the number of runs at 0, the first VCN at 8, and from 16 on a pair for each
// run: the VCN after its end and its LCN.
NTSTATUS Volume::retrieval_pointers(const OpenObject& object, const void* in, ULONG in_size, uint8_t* out,
                                    ULONG out_size, ULONG_PTR* returned) {
  if (object.volume || !in || in_size < 8) return STATUS_INVALID_PARAMETER;
  if (out_size < 16) return STATUS_BUFFER_TOO_SMALL;
  NTSTATUS injected = fault(Request::retrieval_pointers, u"", object.file);
  if (injected) return injected;
  const File& f = files_.at(object.file);
  // A stream of -1 comes from opening something without a default stream; it has no runs to
  // report.
  if (object.stream < 0) return STATUS_END_OF_FILE;
  const Stream& s = f.streams[object.stream];
  uint64_t wanted;
  std::memcpy(&wanted, in, 8);
  // Resident data has no clusters. The check against the map's length also guarantees that the
  // search below stops within the runs.
  if (s.resident || s.runs.empty() || wanted >= s.clusters_in_map()) return STATUS_END_OF_FILE;
  // The answer begins with the whole run that holds the wanted VCN. With runs of 8, 4 and 6
  // clusters and VCN 10 wanted, it starts at VCN 8, and the first pair ends at VCN 12.
  size_t index = 0;
  uint64_t vcn = 0;
  while (vcn + s.runs[index].length <= wanted) vcn += s.runs[index++].length;
  // Each pair takes 16 bytes, so a buffer of 32 bytes holds one run. At 16 bytes the answer is a
  // count of 0 with STATUS_BUFFER_OVERFLOW.
  uint32_t room = (out_size - 16) / 16;
  uint32_t count = 0;
  put_value(out, 8, vcn);
  for (; index < s.runs.size() && count < room; index++, count++) {
    vcn += s.runs[index].length;
    put_value(out, 16 + 16 * count, vcn);
    // A hole is reported with LCN -1.
    put_value(out, 24 + 16 * count, s.runs[index].lcn == kNoLcn ? ~0ULL : s.runs[index].lcn);
  }
  put_value(out, 0, count);
  *returned = 16 + 16 * count;
  return index < s.runs.size() ? STATUS_BUFFER_OVERFLOW : STATUS_SUCCESS;
}

// The answer is the record's reference in 8 bytes, its length in 4, and then the record itself.
NTSTATUS Volume::file_record(const void* in, ULONG in_size, uint8_t* out, ULONG out_size, ULONG_PTR* returned) {
  if (!is_ntfs()) return STATUS_INVALID_DEVICE_REQUEST;
  if (!in || in_size < 8) return STATUS_INVALID_PARAMETER;
  if (out_size < 12 + config_.record_size) return STATUS_BUFFER_TOO_SMALL;
  uint64_t wanted;
  std::memcpy(&wanted, in, 8);
  NTSTATUS injected = fault(Request::file_record, u"", wanted);
  if (injected) return injected;
  // The answer is the nearest record in use at or below the one asked for.
  uint64_t number = std::min<uint64_t>(wanted, record_owner_.empty() ? 0 : record_owner_.size() - 1);
  while (number > 0 && !record_in_use(number)) number--;
  // The search ends at record 0 without testing it, so a volume with no record at or below the
  // wanted one is noticed here.
  if (!record_in_use(number)) return STATUS_INVALID_PARAMETER;
  std::vector<uint8_t> bytes = record_bytes(number);
  auto damage = damage_.find(number);
  // A function registered for this record may change its bytes, and even their number; the resize
  // after it brings the record back to its full size.
  if (damage != damage_.end()) damage->second(bytes);
  bytes.resize(config_.record_size);
  const File& owner = files_.at(static_cast<uint64_t>(record_owner_[number]));
  // Names the record found, not the one asked for. A caller compares the two to learn whether its
  // record is in use.
  put_value(out, 0, number | (uint64_t(owner.sequence) << 48));
  put_value(out, 8, config_.record_size);
  std::memcpy(out + 12, bytes.data(), bytes.size());
  *returned = 12 + bytes.size();
  return STATUS_SUCCESS;
}

// Fills the 96 bytes of the NTFS volume data. The MFT and its mirror are described by their first
// stream and the LCN of its first run.
NTSTATUS Volume::volume_data(uint8_t* out, ULONG out_size, ULONG_PTR* returned) {
  if (!is_ntfs()) return STATUS_INVALID_DEVICE_REQUEST;
  if (out_size < 96) return STATUS_BUFFER_TOO_SMALL;
  NTSTATUS injected = fault(Request::volume_data);
  if (injected) return injected;
  // Fields that are not set below, such as the MFT's when the volume has no MFT, read as 0.
  std::memset(out, 0, 96);
  uint64_t bpc = bytes_per_cluster();
  const File* mft = has_file(kMftRecord) ? &file(kMftRecord) : nullptr;
  const File* mirror = has_file(kMftMirrRecord) ? &file(kMftMirrRecord) : nullptr;
  put_value(out, 0x00, uint64_t(0x5A17C0DE12345678ULL));
  put_value(out, 0x08, config_.total_clusters * config_.sectors_per_cluster);
  put_value(out, 0x10, config_.total_clusters);
  put_value(out, 0x18, free_clusters());
  put_value(out, 0x28, config_.bytes_per_sector);
  put_value(out, 0x2C, static_cast<uint32_t>(bpc));
  put_value(out, 0x30, config_.record_size);
  // Clusters per record: 4 for a record of 4096 bytes and clusters of 1024, but 0 when the record
  // is smaller than a cluster.
  put_value(out, 0x34, static_cast<uint32_t>(config_.record_size >= bpc ? config_.record_size / bpc : 0));
  if (mft && !mft->streams.empty()) {
    put_value(out, 0x38, mft->streams[0].data_size);
    if (!mft->streams[0].runs.empty()) put_value(out, 0x40, mft->streams[0].runs[0].lcn);
  }
  if (mirror && !mirror->streams.empty() && !mirror->streams[0].runs.empty())
    put_value(out, 0x48, mirror->streams[0].runs[0].lcn);
  put_value(out, 0x50, config_.mft_zone_start);
  put_value(out, 0x58, config_.mft_zone_end);
  *returned = 96;
  return STATUS_SUCCESS;
}

// Checks what the requests have in common and passes them on. returned is cleared here, so the
// handlers set it only when they have an answer. All codes but FSCTL_GET_RETRIEVAL_POINTERS need
// the volume; that one refuses it.
NTSTATUS Volume::fs_control(OpenObject& object, ULONG code, const void* in, ULONG in_size, void* out, ULONG out_size,
                            ULONG_PTR* returned) {
  *returned = 0;
  auto* bytes = static_cast<uint8_t*>(out);
  if (!out && out_size) return STATUS_INVALID_PARAMETER;
  switch (code) {
    case FSCTL_GET_VOLUME_BITMAP:
      if (!object.volume) return STATUS_INVALID_PARAMETER;
      return volume_bitmap(in, in_size, bytes, out_size, returned);
    case FSCTL_GET_RETRIEVAL_POINTERS:
      return retrieval_pointers(object, in, in_size, bytes, out_size, returned);
    case FSCTL_GET_NTFS_VOLUME_DATA:
      if (!object.volume) return STATUS_INVALID_PARAMETER;
      return volume_data(bytes, out_size, returned);
    case FSCTL_GET_NTFS_FILE_RECORD:
      if (!object.volume) return STATUS_INVALID_PARAMETER;
      return file_record(in, in_size, bytes, out_size, returned);
    case FSCTL_IS_VOLUME_DIRTY:
      if (!object.volume) return STATUS_INVALID_PARAMETER;
      if (out_size < 4) return STATUS_BUFFER_TOO_SMALL;
      put_value(out, 0, static_cast<ULONG>(config_.dirty ? 1 : 0));
      *returned = 4;
      return STATUS_SUCCESS;
    default:
      return STATUS_INVALID_DEVICE_REQUEST;
  }
}

NTSTATUS Volume::device_control(OpenObject& object, ULONG code, void* out, ULONG out_size, ULONG_PTR* returned) {
  *returned = 0;
  // A volume set up without a geometry answers like a device that does not know the request.
  if (code != IOCTL_DISK_GET_DRIVE_GEOMETRY || !object.volume || !config_.has_geometry)
    return STATUS_INVALID_DEVICE_REQUEST;
  if (out_size < sizeof(DISK_GEOMETRY)) return STATUS_BUFFER_TOO_SMALL;
  DISK_GEOMETRY geometry = {};
  geometry.Cylinders.QuadPart = static_cast<LONGLONG>(config_.geometry_cylinders);
  geometry.MediaType = FixedMedia;
  // Heads and sectors per track are fixed; only the cylinders and the sector size come from the
  // configuration.
  geometry.TracksPerCylinder = 255;
  geometry.SectorsPerTrack = 63;
  geometry.BytesPerSector = config_.bytes_per_sector;
  std::memcpy(out, &geometry, sizeof geometry);
  *returned = sizeof geometry;
  return STATUS_SUCCESS;
}

// Makes up the volume's content from the cluster tags, as no data is stored. A read past the end
// is cut short, and one that starts there fails.
NTSTATUS Volume::read(OpenObject& object, void* buffer, ULONG size, ULONGLONG offset, ULONG_PTR* returned) {
  *returned = 0;
  if (!object.volume) return STATUS_INVALID_DEVICE_REQUEST;
  NTSTATUS injected = fault(Request::read);
  if (injected) return injected;
  uint64_t bpc = bytes_per_cluster();
  uint64_t end = tags_.size() * bpc;
  if (offset >= end) return STATUS_END_OF_FILE;
  uint64_t count = std::min<uint64_t>(size, end - offset);
  auto* out = static_cast<uint8_t*>(buffer);
  // Goes piece by piece, each within one cluster, because the content depends on the cluster's
  // tag. Offset and size need no alignment.
  for (uint64_t i = 0; i < count;) {
    uint64_t lcn = (offset + i) / bpc;
    uint64_t within = (offset + i) % bpc;
    uint64_t piece = std::min(count - i, bpc - within);
    uint64_t t = tags_[lcn];
    // A tag has the VCN in its low 32 bits, the stream in the next 8, and the file number plus 1
    // above them. The added 1 keeps file 0 apart from a free cluster, whose tag is 0.
    uint32_t stream = static_cast<uint32_t>((t >> 32) & 0xFF);
    auto plan = t ? plans_.find((t >> 40) - 1) : plans_.end();
    if (t && stream == kAttributeListStream && plan != plans_.end()) {
      const std::vector<uint8_t>& list = plan->second.list;
      // Clusters of an attribute list return its real bytes, so that it can be read from disk like
      // any other. The rest of its last cluster is zeros.
      uint64_t at = (t & 0xFFFFFFFF) * bpc + within;
      for (uint64_t k = 0; k < piece; k++) out[i + k] = at + k < list.size() ? list[at + k] : 0;
    } else {
      // Other clusters repeat the 8 bytes of their tag, lowest first, so a reader can tell what
      // each one holds. File 40, stream 0, VCN 3 reads 03 00 00 00 00 29 00 00. Free clusters read
      // as zeros.
      for (uint64_t k = 0; k < piece; k++) out[i + k] = static_cast<uint8_t>(t >> (8 * ((within + k) % 8)));
    }
    i += piece;
  }
  *returned = count;
  return STATUS_SUCCESS;
}

NTSTATUS Volume::query_file(OpenObject& object, void* out, ULONG size, FILE_INFORMATION_CLASS info_class,
                            ULONG_PTR* returned) {
  *returned = 0;
  if (object.volume) return STATUS_INVALID_PARAMETER;
  if (info_class != FileBasicInformation) return STATUS_INVALID_INFO_CLASS;
  if (size < sizeof(FILE_BASIC_INFORMATION)) return STATUS_INFO_LENGTH_MISMATCH;
  const File& f = files_.at(object.file);
  FILE_BASIC_INFORMATION info = {};
  info.CreationTime.QuadPart = f.creation;
  info.LastAccessTime.QuadPart = f.access;
  info.LastWriteTime.QuadPart = f.write;
  info.ChangeTime.QuadPart = f.change;
  info.FileAttributes = f.attributes;
  std::memcpy(out, &info, sizeof info);
  *returned = sizeof info;
  return STATUS_SUCCESS;
}

NTSTATUS Volume::query_volume(void* out, ULONG size, FS_INFORMATION_CLASS info_class, ULONG_PTR* returned) {
  *returned = 0;
  std::memset(out, 0, size);
  switch (info_class) {
    case FileFsSizeInformation: {
      if (size < sizeof(FILE_FS_SIZE_INFORMATION)) return STATUS_INFO_LENGTH_MISMATCH;
      FILE_FS_SIZE_INFORMATION info = {};
      info.TotalAllocationUnits.QuadPart = static_cast<LONGLONG>(config_.total_clusters);
      info.AvailableAllocationUnits.QuadPart = static_cast<LONGLONG>(free_clusters());
      info.SectorsPerAllocationUnit = config_.sectors_per_cluster;
      info.BytesPerSector = config_.bytes_per_sector;
      std::memcpy(out, &info, sizeof info);
      *returned = sizeof info;
      return STATUS_SUCCESS;
    }
    case FileFsDeviceInformation: {
      if (size < sizeof(FILE_FS_DEVICE_INFORMATION)) return STATUS_INFO_LENGTH_MISMATCH;
      FILE_FS_DEVICE_INFORMATION info = {config_.device_type, config_.device_characteristics};
      std::memcpy(out, &info, sizeof info);
      *returned = sizeof info;
      return STATUS_SUCCESS;
    }
    case FileFsAttributeInformation:
    case FileFsVolumeInformation: {
      bool attribute = info_class == FileFsAttributeInformation;
      // Both answers are a fixed header with a text of variable length behind it, which is why
      // they share this code.
      size_t header = attribute ? offsetof(FILE_FS_ATTRIBUTE_INFORMATION, FileSystemName)
                                : offsetof(FILE_FS_VOLUME_INFORMATION, VolumeLabel);
      if (size < header) return STATUS_INFO_LENGTH_MISMATCH;
      std::u16string text = attribute ? std::u16string(config_.fs_name.begin(), config_.fs_name.end()) : config_.label;
      ULONG bytes = static_cast<ULONG>(text.size() * 2);
      // Cuts to whole UTF-16 units: of a 10-byte label with 7 bytes of space, 6 are copied.
      ULONG fits = std::min<ULONG>(bytes, static_cast<ULONG>(size - header)) & ~1u;
      if (attribute) {
        put_value(out, offsetof(FILE_FS_ATTRIBUTE_INFORMATION, FileSystemAttributes), ULONG(0x000700FF));
        put_value(out, offsetof(FILE_FS_ATTRIBUTE_INFORMATION, MaximumComponentNameLength), ULONG(255));
        // The full length is stored even if the text was cut, so the caller knows what size to ask
        // with.
        put_value(out, offsetof(FILE_FS_ATTRIBUTE_INFORMATION, FileSystemNameLength), bytes);
      } else {
        put_value(out, offsetof(FILE_FS_VOLUME_INFORMATION, VolumeSerialNumber), ULONG(0x5A17));
        put_value(out, offsetof(FILE_FS_VOLUME_INFORMATION, VolumeLabelLength), bytes);
      }
      put(out, header, text.data(), fits);
      *returned = header + fits;
      return fits < bytes ? STATUS_BUFFER_OVERFLOW : STATUS_SUCCESS;
    }
    default:
      return STATUS_INVALID_INFO_CLASS;
  }
}

// Fills the buffer with as many entries as fit and remembers the position in the object, so the
// next call goes on from there.
NTSTATUS Volume::query_directory(OpenObject& object, void* out, ULONG size, FILE_INFORMATION_CLASS info_class,
                                 BOOLEAN restart, ULONG_PTR* returned) {
  *returned = 0;
  if (!object.directory) return STATUS_INVALID_PARAMETER;
  if (info_class != FileBothDirectoryInformation) return STATUS_INVALID_INFO_CLASS;
  NTSTATUS injected = fault(Request::directory, u"", object.file);
  if (injected) return injected;
  if (restart) object.listing_position = 0;
  const auto& list = children(object.file);
  const size_t header = offsetof(FILE_BOTH_DIR_INFORMATION, FileName);
  size_t at = 0, previous = SIZE_MAX;
  auto* bytes = static_cast<uint8_t*>(out);
  // Positions 0 and 1 are "." and "..", which are not in the list of children; hence the 2 added
  // here and taken off below.
  while (object.listing_position < list.size() + 2) {
    size_t position = object.listing_position;
    const File* f = nullptr;
    std::u16string name, short_name;
    if (position < 2) {
      name = position == 0 ? u"." : u"..";
      f = &files_.at(object.file);
    } else {
      const auto& child = list[position - 2];
      f = &files_.at(child.first);
      // The name comes from the link, so a file with several links in this directory is listed
      // under each.
      name = f->links[child.second].name;
      // The ShortName field has room for 12 characters.
      short_name = f->links[child.second].dos_name.substr(0, 12);
    }
    // Entries start at multiples of 8. The header has 94 bytes, so a name of 6 characters gives
    // 106, padded to 112. The check after this leaves the padding out, since the last entry does
    // not need it.
    size_t record = (header + name.size() * 2 + 7) & ~size_t(7);
    if (at + header + name.size() * 2 > size) break;
    FILE_BOTH_DIR_INFORMATION info = {};
    info.CreationTime.QuadPart = f->creation;
    info.LastAccessTime.QuadPart = f->access;
    info.LastWriteTime.QuadPart = f->write;
    info.ChangeTime.QuadPart = f->change;
    int stream = default_stream(*f);
    if (stream >= 0) {
      info.EndOfFile.QuadPart = static_cast<LONGLONG>(f->streams[stream].data_size);
      info.AllocationSize.QuadPart = static_cast<LONGLONG>(f->streams[stream].clusters_in_map() * bytes_per_cluster());
    }
    info.FileAttributes = f->attributes;
    info.FileNameLength = static_cast<ULONG>(name.size() * 2);
    info.ShortNameLength = static_cast<CHAR>(short_name.size() * 2);
    std::memcpy(info.ShortName, short_name.data(), short_name.size() * 2);
    std::memcpy(bytes + at, &info, header);
    std::memcpy(bytes + at + header, name.data(), name.size() * 2);
    // An entry learns the distance to its successor only when that one is written; the last keeps
    // the 0 it was made with.
    if (previous != SIZE_MAX) put_value(out, previous, static_cast<ULONG>(at - previous));
    previous = at;
    at += record;
    // Advances only after the copy, so an entry that did not fit is the first of the next call.
    object.listing_position++;
  }
  // Nothing was written: either the listing is at its end, or the buffer cannot hold even one
  // entry.
  if (previous == SIZE_MAX)
    return object.listing_position >= list.size() + 2 ? STATUS_NO_MORE_FILES : STATUS_BUFFER_TOO_SMALL;
  *returned = std::min<size_t>(at, size);
  return STATUS_SUCCESS;
}

}  // namespace kvsim
