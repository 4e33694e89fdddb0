/*
 * Answers the native layer's I/O calls from simulated volumes and passes what it does not own to
 * ntdll. A call that names a path is matched by its drive letter in mounted; one that gives a
 * handle is looked up in handles, which create_file fills and close or an unmount empties. The
 * first Mount installs the table of these functions and the last one withdraws it. router_lock
 * guards the letters and handles, each volume's own lock guards its model, and the functions take
 * them one after the other, not nested.
 */
#include "defrag/native/sim/sim_router.h"

#include <cstring>
#include <map>
#include <mutex>

#include "defrag/native/nvx_io.h"

namespace kvsim {

namespace {

struct open_handle {
  Volume* volume;
  OpenObject object;
};

std::mutex router_lock;
Volume* mounted[26] = {};
int mount_count = 0;
std::map<HANDLE, open_handle> handles;
// Each open takes the next value, 0x40000000 first and then 0x40000004; closing does not put a
// value back, so a stale handle does not come to mean a newer file.
uintptr_t next_handle = 0x40000000;

// The volume that a native path names, with the path's remainder after \??\X:.
Volume* volume_of(const UNICODE_STRING* path, std::u16string* rest) {
  if (!path || !path->Buffer) return nullptr;
  size_t chars = path->Length / 2;
  const wchar_t* p = path->Buffer;
  if (chars < 6 || p[0] != L'\\' || p[1] != L'?' || p[2] != L'?' || p[3] != L'\\' || p[5] != L':') return nullptr;
  wchar_t letter = p[4] >= L'a' && p[4] <= L'z' ? static_cast<wchar_t>(p[4] - L'a' + L'A') : p[4];
  if (letter < L'A' || letter > L'Z') return nullptr;
  std::lock_guard<std::mutex> guard(router_lock);
  Volume* volume = mounted[letter - L'A'];
  if (volume && rest) rest->assign(reinterpret_cast<const char16_t*>(p + 6), chars - 6);
  return volume;
}

// The pointer outlives the lock: std::map keeps its nodes in place while other handles are added
// or erased, so it holds until this very handle is closed or its volume unmounted. Null sends the
// caller on to the system.
open_handle* sim_handle(HANDLE handle) {
  std::lock_guard<std::mutex> guard(router_lock);
  auto it = handles.find(handle);
  return it == handles.end() ? nullptr : &it->second;
}

// Asks for the ntdll table directly, since the layer's current table is router_ops during a mount
// and calling through that would come back here.
const nvx_io_ops& system() { return nvx_ntdll_io_ops(); }

NTSTATUS create_file(HANDLE* handle, ACCESS_MASK access, const UNICODE_STRING* path, ULONG object_flags,
                     ULONG file_attributes, ULONG share, ULONG disposition, ULONG options) {
  std::u16string rest;
  Volume* volume = volume_of(path, &rest);
  if (!volume)
    return system().create_file(handle, access, path, object_flags, file_attributes, share, disposition, options);
  *handle = nullptr;
  OpenObject object;
  NTSTATUS status;
  {
    std::lock_guard<std::mutex> guard(volume->lock());
    status = volume->open(rest, disposition, options, &object, !(object_flags & OBJ_CASE_INSENSITIVE));
  }
  if (!NT_SUCCESS(status)) return status;
  std::lock_guard<std::mutex> guard(router_lock);
  *handle = reinterpret_cast<HANDLE>(next_handle);
  next_handle += 4;
  object.access = access;
  // The map holds its own copy of the object, and on_volume passes that copy by reference, so
  // state a call changes in it is there for the next call on this handle.
  handles[*handle] = {volume, object};
  return STATUS_SUCCESS;
}

NTSTATUS close(HANDLE handle) {
  {
    std::lock_guard<std::mutex> guard(router_lock);
    if (handles.erase(handle)) return STATUS_SUCCESS;
  }
  return system().close(handle);
}

// Runs one call with the volume locked. std::mutex is not recursive, so the caller must not hold
// this volume's lock already.
template <class Call>
NTSTATUS on_volume(open_handle* h, Call call) {
  std::lock_guard<std::mutex> guard(h->volume->lock());
  return call(*h->volume, h->object);
}

// The move request goes to the volume handle and names the file by a handle of its own, which
// must be a file of the same volume.
NTSTATUS move_file(open_handle* h, const void* in, ULONG in_size, ULONG_PTR* returned) {
  if (returned) *returned = 0;
  if (!h->object.volume || !in || in_size < sizeof(MOVE_FILE_DATA)) return STATUS_INVALID_PARAMETER;
  MOVE_FILE_DATA data;
  std::memcpy(&data, in, sizeof data);
  open_handle* file = sim_handle(data.FileHandle);
  if (!file || file->volume != h->volume || file->object.volume) return STATUS_INVALID_PARAMETER;
  // Checked while still signed: cast to uint64_t, a VCN of -1 would turn into 2^64 - 1.
  if (data.StartingVcn.QuadPart < 0 || data.StartingLcn.QuadPart < 0) return STATUS_INVALID_PARAMETER;
  OpenObject object = file->object;
  return on_volume(h, [&](Volume& v, OpenObject&) {
    return v.move_clusters(object, static_cast<uint64_t>(data.StartingVcn.QuadPart),
                           static_cast<uint64_t>(data.StartingLcn.QuadPart), data.ClusterCount);
  });
}

NTSTATUS fs_control(HANDLE handle, ULONG code, const void* in, ULONG in_size, void* out, ULONG out_size,
                    ULONG_PTR* returned) {
  open_handle* h = sim_handle(handle);
  if (!h) return system().fs_control(handle, code, in, in_size, out, out_size, returned);
  // Kept apart from the other codes because its input carries a second handle, which has to be
  // looked up in the router's own map.
  if (code == FSCTL_MOVE_FILE) return move_file(h, in, in_size, returned);
  // A local count gives the volume a valid pointer even when the caller passed null; it is copied
  // out on failure as well, as in the queries below.
  ULONG_PTR count = 0;
  NTSTATUS status = on_volume(h, [&](Volume& v, OpenObject& o) { return v.fs_control(o, code, in, in_size, out, out_size, &count); });
  if (returned) *returned = count;
  return status;
}

NTSTATUS device_control(HANDLE handle, ULONG code, const void* in, ULONG in_size, void* out, ULONG out_size,
                        ULONG_PTR* returned) {
  open_handle* h = sim_handle(handle);
  if (!h) return system().device_control(handle, code, in, in_size, out, out_size, returned);
  ULONG_PTR count = 0;
  NTSTATUS status = on_volume(h, [&](Volume& v, OpenObject& o) { return v.device_control(o, code, out, out_size, &count); });
  if (returned) *returned = count;
  return status;
}

NTSTATUS read(HANDLE handle, void* buffer, ULONG size, ULONGLONG offset, ULONG_PTR* returned) {
  open_handle* h = sim_handle(handle);
  if (!h) return system().read(handle, buffer, size, offset, returned);
  ULONG_PTR count = 0;
  NTSTATUS status = on_volume(h, [&](Volume& v, OpenObject& o) { return v.read(o, buffer, size, offset, &count); });
  if (returned) *returned = count;
  return status;
}

NTSTATUS write(HANDLE handle, const void* buffer, ULONG size, ULONGLONG offset, ULONG_PTR* returned) {
  open_handle* h = sim_handle(handle);
  if (!h) return system().write(handle, buffer, size, offset, returned);
  if (h->object.volume) return STATUS_MEDIA_WRITE_PROTECTED;
  if (returned) *returned = size;  // file contents are not kept
  return STATUS_SUCCESS;
}

NTSTATUS flush(HANDLE handle) {
  if (sim_handle(handle)) return STATUS_SUCCESS;
  return system().flush(handle);
}

NTSTATUS query_file(HANDLE handle, void* out, ULONG size, FILE_INFORMATION_CLASS info_class, ULONG_PTR* returned) {
  open_handle* h = sim_handle(handle);
  if (!h) return system().query_file(handle, out, size, info_class, returned);
  ULONG_PTR count = 0;
  NTSTATUS status = on_volume(h, [&](Volume& v, OpenObject& o) { return v.query_file(o, out, size, info_class, &count); });
  if (returned) *returned = count;
  return status;
}

NTSTATUS query_volume(HANDLE handle, void* out, ULONG size, FS_INFORMATION_CLASS info_class, ULONG_PTR* returned) {
  open_handle* h = sim_handle(handle);
  if (!h) return system().query_volume(handle, out, size, info_class, returned);
  ULONG_PTR count = 0;
  NTSTATUS status = on_volume(h, [&](Volume& v, OpenObject&) { return v.query_volume(out, size, info_class, &count); });
  if (returned) *returned = count;
  return status;
}

NTSTATUS query_directory(HANDLE handle, void* out, ULONG size, FILE_INFORMATION_CLASS info_class, BOOLEAN restart,
                         ULONG_PTR* returned) {
  open_handle* h = sim_handle(handle);
  if (!h) return system().query_directory(handle, out, size, info_class, restart, returned);
  ULONG_PTR count = 0;
  NTSTATUS status = on_volume(h, [&](Volume& v, OpenObject& o) {
    return v.query_directory(o, out, size, info_class, restart, &count);
  });
  if (returned) *returned = count;
  return status;
}

NTSTATUS delete_file(const UNICODE_STRING* path, ULONG object_flags) {
  std::u16string rest;
  Volume* volume = volume_of(path, &rest);
  if (!volume) return system().delete_file(path, object_flags);
  std::lock_guard<std::mutex> guard(volume->lock());
  return volume->remove(rest, !(object_flags & OBJ_CASE_INSENSITIVE));
}

NTSTATUS query_symbolic_link(const UNICODE_STRING* name, ULONG object_flags, UNICODE_STRING* target, bool* opened) {
  std::u16string rest;
  Volume* volume = volume_of(name, &rest);
  if (!volume || !rest.empty()) return system().query_symbolic_link(name, object_flags, target, opened);
  *opened = true;
  const std::u16string& link = volume->config().link_target;
  // Sizes are in bytes and no terminator is added: a link of 23 characters needs a MaximumLength
  // of at least 46. opened is already true when the buffer is too small.
  if (link.size() * 2 > target->MaximumLength) return STATUS_BUFFER_TOO_SMALL;
  std::memcpy(target->Buffer, link.data(), link.size() * 2);
  target->Length = static_cast<USHORT>(link.size() * 2);
  return STATUS_SUCCESS;
}

// The system's device map with the simulated letters put in; where the system keeps none,
// the map holds the simulated letters only.
NTSTATUS query_device_map(ULONG* drive_map, UCHAR drive_types[32]) {
  if (!NT_SUCCESS(system().query_device_map(drive_map, drive_types))) {
    *drive_map = 0;
    std::memset(drive_types, 0, 32);
  }
  std::lock_guard<std::mutex> guard(router_lock);
  for (int i = 0; i < 26; i++) {
    // Letter C is slot 2, so bit 0x4 and drive_types[2]; a simulated letter takes the place of a
    // system drive on the same letter.
    if (!mounted[i]) continue;
    *drive_map |= 1u << i;
    drive_types[i] = static_cast<UCHAR>(mounted[i]->config().drive_type);
  }
  return STATUS_SUCCESS;
}

// The initialisers are positional, so their order must follow the fields of nvx_io_ops.
const nvx_io_ops router_ops = {
    create_file, close,      fs_control,      device_control, read,
    write,       flush,      query_file,      query_volume,   query_directory,
    delete_file, query_symbolic_link, query_device_map,
};

}  // namespace

// The letter must be A to Z in either case, as it indexes the 26 slots directly. Only the volume's
// address is kept, so the volume has to outlive the Mount.
Mount::Mount(char letter, Volume& volume) : letter_(letter >= 'a' && letter <= 'z' ? letter - 'a' + 'A' : letter) {
  std::lock_guard<std::mutex> guard(router_lock);
  mounted[letter_ - 'A'] = &volume;
  if (mount_count++ == 0) nvx_set_io_ops(&router_ops);
}

Mount::~Mount() {
  std::lock_guard<std::mutex> guard(router_lock);
  Volume* volume = mounted[letter_ - 'A'];
  mounted[letter_ - 'A'] = nullptr;
  // Handles left open go with the volume, or they would keep pointing at it after it is gone.
  // erase returns the next iterator, so the loop does not step from an erased node.
  for (auto it = handles.begin(); it != handles.end();) it = it->second.volume == volume ? handles.erase(it) : std::next(it);
  if (--mount_count == 0) nvx_set_io_ops(nullptr);
}

// Counts the handles of all mounted volumes together. An unmount drops its volume's handles, so a
// check for leaks has to come before the Mount ends.
size_t open_sim_handles() {
  std::lock_guard<std::mutex> guard(router_lock);
  return handles.size();
}

}  // namespace kvsim
