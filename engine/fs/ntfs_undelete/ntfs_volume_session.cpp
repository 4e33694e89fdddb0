/*
 * Mounts an NTFS partition read-only through the NTFS library and answers folder listings, stream
 * copies and questions about used clusters from that mount. The open hangs a private state on the
 * session, and the session's callbacks find their way back to the volume through it. A listing
 * hands control to the library's readdir, which calls back for each name and fills the list the
 * private state points to during that call. One recursive lock covers listings, copies, bitmap
 * reads and the unmount, since they share the volume and one cached bitmap window. No call may
 * follow the close.
 */
#include "engine/fs/ntfs_undelete/ntfs_volume_session.h"

#include <bit>
#include <cerrno>
#include <cstring>
#include <string>

#include "engine/disk/base/engine_alloc.h"
#include "engine/disk/base/engine_log.h"
#include "engine/disk/base/time_convert.h"
#include "engine/fs/ntfs_undelete/ntfs_mount_limits.h"
#include "engine/fs/undelete/directory_session.h"
#include "engine/fs/undelete/file_entry_list.h"
#include "engine/fs/undelete/local_output.h"
#include "engine/fs/undelete/local_text.h"

namespace {

constexpr u32 ROOT_RECORD = 5;
constexpr u32 FIRST_USER_RECORD = 16;
constexpr u32 DIRECTORY_MODE = 040555;
constexpr u32 FILE_MODE = 0100444;
constexpr std::size_t NAME_BYTES = 1024;
constexpr std::size_t COPY_BLOCK = 4096;
constexpr std::size_t BITMAP_WINDOW_BYTES = 65536;
constexpr int NAME_TYPE_MASK = 3;
constexpr int DOS_ONLY_NAME = 2;

// The library's log handler is global to the process, so call_once sets it a single time even when
// two threads open volumes at once.
void silence_library_log() {
  static std::once_flag once;
  std::call_once(once, [] { ntfs_log_set_handler(ntfs_log_handler_null); });
}

std::string local_name(const ntfschar* units, std::size_t count) {
  return utf16_to_local_text(reinterpret_cast<const u16*>(units), count, NAME_BYTES - 1);
}

// Leaves the times at the caller's zeros when the attribute is missing, non-resident or too short.
void fill_times(ntfs_inode* inode, file_entry* entry) {
  ntfs_attr_search_ctx* cursor = ntfs_attr_get_search_ctx(inode, nullptr);
  if (cursor == nullptr) return;
  // Four times of 8 bytes need 32 bytes, both in the value and inside the attribute: a value at
  // offset 24 needs an attribute length of at least 56. Without this a damaged record would send
  // the copy past its end.
  if (ntfs_attr_lookup(AT_STANDARD_INFORMATION, AT_UNNAMED, 0, CASE_SENSITIVE, 0, nullptr, 0, cursor) == 0 &&
      !cursor->attr->non_resident && le32_to_cpu(cursor->attr->value_length) >= 32 &&
      le16_to_cpu(cursor->attr->value_offset) + 32u <= le32_to_cpu(cursor->attr->length)) {
    const u8* value = reinterpret_cast<const u8*>(cursor->attr) + le16_to_cpu(cursor->attr->value_offset);
    u64 stamp[4];
    std::memcpy(stamp, value, sizeof(stamp));
    // Slot 0 is the creation time, and that is what change_time holds here. Slot 2, the time of
    // the record's own change, is not used.
    entry->change_time = ntfs_time_to_unix(le64_to_cpu(stamp[0]));
    entry->modification_time = ntfs_time_to_unix(le64_to_cpu(stamp[1]));
    entry->access_time = ntfs_time_to_unix(le64_to_cpu(stamp[3]));
  }
  ntfs_attr_put_search_ctx(cursor);
}

// The readdir callback: one entry per folder, one per data stream of a file.
int list_entry(void* context, const ntfschar* name, const int name_length, const int name_type, const s64,
               const MFT_REF reference, const unsigned entry_type) {
  auto* v = static_cast<ntfs_session_private*>(context);
  // The type's low bits are 1 for Win32 and 2 for DOS. A value of 3 is one name serving as both
  // and must stay; a pure 2 is the short alias of a file listed under its long name.
  if ((name_type & NAME_TYPE_MASK) == DOS_ONLY_NAME) return 0;
  const std::string text = local_name(name, static_cast<std::size_t>(name_length));
  const u64 record = MREF(reference);
  // Both conditions count: a user's "$x" in record 40 is listed, and so is the root's "." in
  // record 5.
  if (record < FIRST_USER_RECORD && text[0] == '$') return 0;
  ntfs_inode* inode = ntfs_inode_open(v->volume, reference);
  // One entry that will not open does not hide the rest of the folder.
  if (inode == nullptr) {
    engine_log_error("ntfs_td_list_entry: record %llu cannot be opened\n", static_cast<unsigned long long>(record));
    return 0;
  }
  // Read once per record, then copied into each entry the record yields.
  file_entry prepared{};
  prepared.inode = static_cast<u32>(record);
  fill_times(inode, &prepared);
  const auto add = [&](const std::string& entry_name, u32 mode, u64 size, u32 flags) {
    file_entry* entry = add_file_entry(v->list, entry_name.c_str());
    entry->inode = prepared.inode;
    entry->mode = mode;
    entry->size = size;
    entry->access_time = prepared.access_time;
    entry->modification_time = prepared.modification_time;
    entry->change_time = prepared.change_time;
    entry->entry_flags = flags;
  };
  if (entry_type == NTFS_DT_DIR) add(text, DIRECTORY_MODE, 0, 0);
  ntfs_attr_search_ctx* cursor = ntfs_attr_get_search_ctx(inode, nullptr);
  // The lookup without a name yields named streams as well as the unnamed one.
  while (cursor != nullptr && ntfs_attr_lookup(AT_DATA, nullptr, 0, CASE_SENSITIVE, 0, nullptr, 0, cursor) == 0) {
    const ATTR_RECORD* a = cursor->attr;
    const u64 size = a->non_resident ? static_cast<u64>(sle64_to_cpu(a->data_size)) : le32_to_cpu(a->value_length);
    if (a->name_length == 0) {
      add(text, FILE_MODE, size, 0);
      continue;
    }
    if ((v->session->list_flags & LIST_STREAMS) == 0) continue;
    const auto* stream = reinterpret_cast<const ntfschar*>(reinterpret_cast<const u8*>(a) + le16_to_cpu(a->name_offset));
    // "a.txt" with stream "note" is listed as "a.txt:note", the form that ntfs_copy splits at the
    // last colon.
    add(text + ":" + local_name(stream, a->name_length), FILE_MODE, size, ENTRY_STREAM);
  }
  if (cursor != nullptr) ntfs_attr_put_search_ctx(cursor);
  ntfs_inode_close(inode);
  return 0;
}

}  // namespace

ntfs_session_private* ntfs_private_of(const dir_session* session) {
  return static_cast<ntfs_session_private*>(session->fs_private);
}

int open_ntfs_dir_session(dir_session* session, disk_record* disk, const partition_record* partition, int verbosity,
                          const std::atomic<int>* stop) {
  if (stop != nullptr && stop->load() != 0) return -1;
  silence_library_log();
  // The target receives the pointers themselves, so disk, partition and stop must outlive the
  // session. From here each failing exit has to free it.
  auto* target = engine_new<ntfs_device_target>();
  *target = {disk, partition, 0, stop, true};
  if (!ntfs_mount_sizes_fit(target)) {
    engine_free(target);
    return -1;
  }
  char device_name[] = "/";
  ntfs_device* device = ntfs_device_alloc(device_name, 0, &ntfs_device_quarnel_io_ops, target);
  if (device == nullptr) {
    engine_free(target);
    return -1;
  }
  ntfs_volume* volume = ntfs_device_mount(device, NTFS_MNT_RDONLY);
  target->mounting = false;
  if (volume == nullptr) {
    // The frees may change errno, so the mount's reason is kept for the caller. A failed mount
    // leaves the device to be freed here, while a successful one passes it to the unmount.
    const int error = errno;
    ntfs_device_free(device);
    engine_free(target);
    errno = error;
    return -1;
  }
  if ((le16_to_cpu(volume->flags) & VOLUME_IS_DIRTY) != 0) engine_log_warning("NTFS Volume is dirty.\n");
  auto* v = new ntfs_session_private;
  v->volume = volume;
  v->target = target;
  v->device = device;
  v->session = session;
  start_dir_session(session, verbosity, LIST_STREAMS, {ntfs_dir, ntfs_copy, close_ntfs_dir_session}, v);
  session->current_dir_inode = ROOT_RECORD;
  session->capability_flags = CAN_LIST_STREAMS;
  return 0;
}

// The lock is held for the whole walk because list_entry writes through v->list. After a failed
// walk the entries found so far stay in the list, sorted, with -1 as the answer.
int ntfs_dir(disk_record*, const partition_record*, dir_session* session, u32 directory, file_entry_list* list) {
  ntfs_session_private* v = ntfs_private_of(session);
  const std::lock_guard<std::recursive_mutex> hold(v->lock);
  v->list = list;
  ntfs_inode* inode = ntfs_inode_open(v->volume, directory);
  if (inode == nullptr) {
    engine_log_error("ntfs_dir: ntfs_inode_open failed\n");
    return -1;
  }
  int result = 0;
  if ((le16_to_cpu(inode->mrec->flags) & MFT_RECORD_IS_DIRECTORY) == 0) {
    engine_log_critical("ntfs_readdir BUG not MFT_RECORD_IS_DIRECTORY\n");
    result = -1;
  } else {
    s64 position = 0;
    if (ntfs_readdir(inode, &position, v, list_entry) != 0) {
      engine_log_error("ntfs_readdir failed for cluster %lu\n", static_cast<unsigned long>(directory));
      result = -1;
    }
  }
  ntfs_inode_close(inode);
  v->list = nullptr;
  file_entry_list_sort(list);
  return result;
}

// Answers 0 for a whole copy, 1 for a partial one that stays on disk, -1 when the record will not
// open, -3 for a stream that is missing or encrypted, -4 when the output cannot be created. The
// path comes from the session's current_path; entry gives only the record number.
int ntfs_copy(disk_record*, const partition_record*, dir_session* session, const file_entry* entry) {
  ntfs_session_private* v = ntfs_private_of(session);
  const std::lock_guard<std::recursive_mutex> hold(v->lock);
  ntfs_inode* inode = ntfs_inode_open(v->volume, entry->inode);
  if (inode == nullptr) {
    engine_log_error("ntfs_copy: ntfs_inode_open failed\n");
    return -1;
  }
  std::string path = session->current_path;
  ntfschar* stream = nullptr;
  int stream_length = 0;
  // "/docs/a.txt:note" opens stream "note" and writes "/docs/a.txt_note".
  const std::size_t colon = path.rfind(':');
  if (colon != std::string::npos) {
    stream_length = ntfs_mbstoucs(path.c_str() + colon + 1, &stream);
    if (stream_length < 0) {
      engine_log_error("ntfs_mbstoucs failed\n");
      engine_log_error("Cannot find attribute type 0x%lx.\n", 128ul);
      ntfs_inode_close(inode);
      return -3;
    }
    // A stream goes to a file of its own beside the file: "name_stream".
    path[colon] = '_';
  }
  ntfs_attr* attribute = ntfs_attr_open(inode, AT_DATA, stream != nullptr ? stream : AT_UNNAMED,
                                        static_cast<u32>(stream_length));
  // The library allocated the converted name with malloc, hence plain free; for the unnamed stream
  // this is a null pointer.
  free(stream);
  if (attribute == nullptr || NAttrEncrypted(attribute)) {
    if (attribute == nullptr) engine_log_error("Cannot find attribute type 0x%lx.\n", 128ul);
    else engine_log_error("ntfs_copy: the stream is encrypted\n");
    if (attribute != nullptr) ntfs_attr_close(attribute);
    ntfs_inode_close(inode);
    return -3;
  }
  local_file out;
  if (!open_local_file(session->output_folder, path.c_str(), &out)) {
    engine_log_critical("Can't create file %s: %s\n", path.c_str(), std::strerror(errno));
    ntfs_attr_close(attribute);
    ntfs_inode_close(inode);
    return -4;
  }
  std::vector<u8> buffer(COPY_BLOCK);
  const s64 size = attribute->data_size;
  s64 offset = 0;
  bool whole = true;
  while (offset < size) {
    const s64 done = ntfs_attr_pread(attribute, offset, static_cast<s64>(buffer.size()), buffer.data());
    // Zero counts as a failure too, since offset would never advance. A short read is fine: 10,000
    // bytes normally come as 4096, 4096 and 1808.
    if (done <= 0) {
      engine_log_error("ERROR: Couldn't read file");
      whole = false;
      break;
    }
    if (!out.write(buffer.data(), static_cast<std::size_t>(done))) {
      engine_log_error("ERROR: Couldn't output all data!");
      whole = false;
      break;
    }
    offset += done;
  }
  // Buffered data may fail to reach the disk only at the close, so its result counts towards the
  // verdict.
  if (!out.close()) whole = false;
  ntfs_attr_close(attribute);
  ntfs_inode_close(inode);
  return whole ? 0 : 1;
}

void close_ntfs_dir_session(dir_session* session) {
  ntfs_session_private* v = ntfs_private_of(session);
  // The pointer is cleared at the end, which makes a second close do nothing.
  if (v == nullptr) return;
  {
    // The inner scope releases the lock before v, which contains it, is deleted. The target goes
    // after the unmount, whose device close still uses it.
    const std::lock_guard<std::recursive_mutex> hold(v->lock);
    // The unmount releases the volume, closes the device and frees it.
    ntfs_umount(v->volume, FALSE);
  }
  engine_free(v->target);
  delete v;
  session->fs_private = nullptr;
}

// Byte 70000 loads the window starting at 65536 and is read at index 4464. The caller chooses how
// an unreadable byte counts; -1 means that there is no bitmap at all.
int ntfs_bitmap_byte(ntfs_session_private* v, u64 byte, bool unread_as_used) {
  const std::lock_guard<std::recursive_mutex> hold(v->lock);
  ntfs_bitmap_window& w = v->bitmap;
  if (w.bytes.empty() || byte < w.first_byte || byte >= w.first_byte + w.bytes.size()) {
    ntfs_attr* bitmap = v->volume->lcnbmp_na;
    if (bitmap == nullptr) return -1;
    w.first_byte = byte - byte % BITMAP_WINDOW_BYTES;
    w.bytes.assign(BITMAP_WINDOW_BYTES, 0);
    // Marks the bytes really read, so that the zeros left by a short or failed read do not pass
    // for free clusters. The window stays cached even then, and is read again only after another
    // one has replaced it.
    w.known.assign(BITMAP_WINDOW_BYTES, 0);
    const s64 done = ntfs_attr_pread(bitmap, static_cast<s64>(w.first_byte), BITMAP_WINDOW_BYTES, w.bytes.data());
    if (done < 0) engine_log_error("Couldn't read $Bitmap\n");
    for (s64 i = 0; i < done; ++i) w.known[static_cast<std::size_t>(i)] = 1;
  }
  const std::size_t index = static_cast<std::size_t>(byte - w.first_byte);
  return w.known[index] ? w.bytes[index] : (unread_as_used ? 0xFF : 0x00);
}

// Clusters past the volume's end count as used: with 1000 clusters, first 998 and count 5, three
// are used outright and two are looked up. Comparing count with total - first avoids an overflow
// in first + count.
s64 ntfs_clusters_in_use(ntfs_session_private* v, u64 first, u64 count, bool unread_as_used) {
  const u64 total = static_cast<u64>(v->volume->nr_clusters);
  if (first >= total) return static_cast<s64>(count);
  u64 used = 0;
  if (count > total - first) {
    used += count - (total - first);
    count = total - first;
  }
  u64 cluster = first;
  const u64 end = first + count;
  while (cluster < end) {
    const int value = ntfs_bitmap_byte(v, cluster / 8, unread_as_used);
    if (value < 0) return -1;
    const unsigned bit = static_cast<unsigned>(cluster % 8);
    // Whole bytes are counted at once, the edges bit by bit: for clusters 6 to 17, 6 and 7 go
    // singly, 8 to 15 together, 16 and 17 singly.
    if (bit == 0 && end - cluster >= 8) {
      used += static_cast<u64>(std::popcount(static_cast<unsigned>(value)));
      cluster += 8;
    } else {
      used += (static_cast<unsigned>(value) >> bit) & 1u;
      ++cluster;
    }
  }
  return static_cast<s64>(used);
}

// Errs towards 1: an unreadable bitmap byte or a cluster past the end counts as allocated.
int is_cluster_allocated(ntfs_session_private* volume, u64 cluster) {
  const s64 used = ntfs_clusters_in_use(volume, cluster, 1, true);
  return used < 0 ? -1 : used != 0;
}
