/*
 * Gives the NTFS library read access to one partition of a disk through its table of device
 * operations. Each call that needs the partition finds it through the device's private pointer,
 * and both kinds of read go through one bounded helper that turns partition offsets into disk
 * offsets. The current position lives in the target and is moved by seek and read, while the open
 * and read-only states are flags of the library's device. Writes are refused, and sync has nothing
 * to do.
 */
#include "engine/fs/ntfs_undelete/ntfs_device_io.h"

#include <cerrno>

#include "engine/disk/device/disk_record.h"
#include "engine/disk/base/engine_log.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/fs/recogniser_util.h"

namespace {

constexpr int READ_WRITE_ACCESS = 2;
// The library reads at most a few MiB at once; larger counts are refused rather than cut.
constexpr s64 MAX_TRANSFER = 0x7FFFFFFF;

ntfs_device_target* target_of(ntfs_device* device) { return static_cast<ntfs_device_target*>(device->d_private); }

// The stop counts during the mount alone; once mounting is cleared, a set flag no longer fails
// reads.
bool stopped(const ntfs_device_target* target) {
  return target->mounting && target->stop != nullptr && target->stop->load() != 0;
}

// Reads [offset, offset + count) of the partition; the bytes past its end are not read.
s64 read_inside(ntfs_device_target* target, void* buffer, s64 count, s64 offset) {
  if (stopped(target)) {
    errno = EIO;
    return -1;
  }
  const u64 size = target->partition->part_size;
  if (count < 0 || count > MAX_TRANSFER || offset < 0) {
    errno = EINVAL;
    return -1;
  }
  // Reading at or past the end gives 0 bytes, as at the end of a file. It also keeps size - offset
  // below from wrapping.
  if (static_cast<u64>(offset) >= size || count == 0) return 0;
  // In a 4096-byte partition, 100 bytes wanted at 4090 become 6.
  const u64 wanted = static_cast<u64>(count) < size - offset ? static_cast<u64>(count) : size - offset;
  disk_record* disk = target->disk;
  if (!read_whole(disk, buffer, static_cast<u32>(wanted), target->partition->part_offset + offset)) {
    errno = EIO;
    return -1;
  }
  return static_cast<s64>(wanted);
}

int device_open(ntfs_device* device, int flags) {
  if (NDevOpen(device)) {
    errno = EBUSY;
    return -1;
  }
  if ((flags & READ_WRITE_ACCESS) == 0) NDevSetReadOnly(device);
  NDevSetOpen(device);
  return 0;
}

int device_close(ntfs_device* device) {
  if (!NDevOpen(device)) {
    errno = EBADF;
    return -1;
  }
  NDevClearOpen(device);
  return 0;
}

s64 device_seek(ntfs_device* device, s64 offset, int whence) {
  ntfs_device_target* target = target_of(device);
  s64 base = 0;
  switch (whence) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = static_cast<s64>(target->position); break;
    case SEEK_END: base = static_cast<s64>(target->partition->part_size); break;
    default: errno = EINVAL; return -1;
  }
  // The base is not negative, so adding a negative offset cannot overflow; a positive one is
  // checked by subtraction before the sum is made. Positions past the end are allowed and read as
  // 0 bytes.
  if ((offset < 0 && base + offset < 0) || (offset > 0 && base > INT64_MAX - offset)) {
    errno = EINVAL;
    return -1;
  }
  target->position = static_cast<u64>(base + offset);
  return base + offset;
}

s64 device_read(ntfs_device* device, void* buffer, s64 count) {
  ntfs_device_target* target = target_of(device);
  const s64 done = read_inside(target, buffer, count, static_cast<s64>(target->position));
  // A failed read leaves the position where it was.
  if (done > 0) target->position += static_cast<u64>(done);
  return done;
}

s64 device_pread(ntfs_device* device, void* buffer, s64 count, s64 offset) {
  return read_inside(target_of(device), buffer, count, offset);
}

s64 refuse_write(ntfs_device*, const void*, s64) {
  errno = EROFS;
  return -1;
}
s64 refuse_pwrite(ntfs_device*, const void*, s64, s64) {
  errno = EROFS;
  return -1;
}

// Nothing is ever written, so there is nothing to flush.
int device_sync(ntfs_device*) { return 0; }

int device_stat(ntfs_device*, struct stat*) {
  engine_log_warning("ntfs_device_quarnel_io_stat() unimplemented\n");
  errno = ENOTSUP;
  return -1;
}

int device_ioctl(ntfs_device*, unsigned long, void*) {
  engine_log_warning("ntfs_device_quarnel_io_ioctl() unimplemented\n");
  errno = ENOTSUP;
  return -1;
}

}  // namespace

// Filled by position, so the order must stay that of the library's struct.
ntfs_device_operations ntfs_device_quarnel_io_ops = {
    device_open,  device_close,  device_seek, device_read, refuse_write,
    device_pread, refuse_pwrite, device_sync, device_stat, device_ioctl,
};
