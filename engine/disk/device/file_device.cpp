/*
 * Opens a device or image through a file descriptor and fills in a disk record whose callbacks
 * read, write, flush, describe and release it. open_file_device picks the access mode, then device
 * or image setup, and returns a record only if a size was found. Later requests go through the
 * aligned transfer functions, which call file_pread and file_pwrite back for the raw work. The
 * descriptor lives in the record's access data, so that must be set before any callback or release
 * runs.
 */
#include "engine/disk/device/file_device.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include "engine/disk/device/win32_device.h"
#else
#include <unistd.h>
#endif

#include "engine/disk/device/aligned_io.h"
#include "ondisk/byte_order.h"
#include "engine/disk/device/chs.h"
#include "engine/disk/device/device_description.h"
#include "engine/disk/device/disk_record.h"
#include "engine/disk/base/engine_alloc.h"
#include "engine/disk/base/engine_log.h"

namespace {

// The few descriptor calls this layer needs, on both runtimes.
#ifdef _WIN32
constexpr int kBinary = _O_BINARY;
s64 seek_descriptor(int fd, s64 offset, int whence) { return _lseeki64(fd, offset, whence); }
int read_descriptor(int fd, void* buffer, u32 count) {
  DWORD done = 0;
  // ReadFile is called on the descriptor's own handle, so after a failure GetLastError, and with
  // it last_error_text, refers to this transfer.
  if (!ReadFile(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), buffer, count, &done, nullptr)) return -1;
  return static_cast<int>(done);
}
int write_descriptor(int fd, const void* buffer, u32 count) {
  DWORD done = 0;
  if (!WriteFile(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), buffer, count, &done, nullptr)) return -1;
  return static_cast<int>(done);
}
const char* last_error_text() { return system_error_text(GetLastError()); }
bool descriptor_size(int fd, s64* size) {
  struct _stat64 st;
  if (_fstat64(fd, &st) != 0) return false;
  *size = st.st_size;
  return true;
}
int close_descriptor(int fd) { return _close(fd); }
int flush_descriptor(int fd) { return _commit(fd); }
int open_descriptor(const char* name, int flags) { return _open(name, flags); }
#else
// There is no text mode to switch off here, so the flag adds nothing to the open mode.
constexpr int kBinary = 0;
s64 seek_descriptor(int fd, s64 offset, int whence) { return lseek(fd, offset, whence); }
int read_descriptor(int fd, void* buffer, u32 count) { return static_cast<int>(read(fd, buffer, count)); }
int write_descriptor(int fd, const void* buffer, u32 count) { return static_cast<int>(write(fd, buffer, count)); }
const char* last_error_text() { return std::strerror(errno); }
int flush_descriptor(int fd) { return fsync(fd); }
bool descriptor_size(int fd, s64* size) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  *size = st.st_size;
  return true;
}
int close_descriptor(int fd) { return close(fd); }
int open_descriptor(const char* name, int flags) { return open(name, flags); }
#endif

file_access* access_of(const disk_record* disk) { return static_cast<file_access*>(disk->access_data); }
// Depends on the mode the open really achieved, not on the one the caller asked for.
bool read_only(const disk_record* disk) { return (access_of(disk)->open_mode & DISK_ACCESS_READ_WRITE) == 0; }

// One error line of a transfer: descriptor, count in sectors, sector number and its C/H/S, text.
void log_error_line(const char* format, const disk_record* disk, u32 count, u64 offset, const char* text) {
  chs_position chs;
  // Divides by the sector size and geometry, so the raw transfers below may run only after setup
  // has made them nonzero.
  offset_to_chs(disk, offset, &chs);
  engine_log_error(format, access_of(disk)->descriptor, count / disk->sector_size,
                   static_cast<unsigned long>(offset / disk->sector_size), chs.cylinder, chs.head, chs.sector, text);
}

int file_pread(disk_record* disk, void* buffer, u32 count, u64 offset) {
  const int fd = access_of(disk)->descriptor;
  // The seek and the transfer share the descriptor's single file position, so calls on one
  // descriptor must not interleave.
  if (seek_descriptor(fd, static_cast<s64>(offset), SEEK_SET) < 0) {
    log_error_line("file_pread(%d,%u,buffer,%lu(%u/%u/%u)) lseek err %s\n", disk, count, offset,
                 std::strerror(errno));
    return -1;
  }
  int done = read_descriptor(fd, buffer, count);
  if (done < 0) {
    log_error_line("file_pread(%d,%u,buffer,%lu(%u/%u/%u)) ReadFile %s\n", disk, count, offset,
                 last_error_text());
    return -1;
  }
  // A short count is passed on as it is, since reaching the end of the image is not an error.
  return done;
}

int file_pwrite(disk_record* disk, const void* buffer, u32 count, u64 offset) {
  const int fd = access_of(disk)->descriptor;
  if (seek_descriptor(fd, static_cast<s64>(offset), SEEK_SET) < 0) {
    log_error_line("file_pwrite(%d,%u,buffer,%lu(%u/%u/%u)) seek err %s\n", disk, count, offset,
                 std::strerror(errno));
    return -1;
  }
  int done = write_descriptor(fd, buffer, count);
  // Set even when the write fails, because part of the data may have reached the medium.
  disk->written_flag = 1;
  // Unlike a read, a short write counts as a failure. A count that is not negative leaves no
  // system error to quote, hence the fixed text below.
  if (done == static_cast<int>(count)) return done;
  log_error_line("file_pwrite(%d,%u,buffer,%lu(%u/%u/%u)) write err %s\n", disk, count, offset,
               done < 0 ? last_error_text() : "File truncated");
  return -1;
}

// Positions of this layer count from the data offset of the image (a DOSEMU header).
int file_read_at(disk_record* disk, void* buffer, u32 count, u64 offset) {
  // With a data offset of 128, a request for position 0 reads from byte 128 of the file.
  return aligned_read_with(disk, buffer, count, offset + disk->volume_offset, file_pread);
}

int file_write_at(disk_record* disk, const void* buffer, u32 count, u64 offset) {
  // The raw read is passed along as well, because a partial sector has to be read before it can be
  // written back.
  return aligned_write_with(disk, buffer, count, offset + disk->volume_offset, file_pread, file_pwrite);
}

// Stands in for file_write_at on a read-only disk: it logs the request, fails, and leaves
// written_flag alone.
int file_nopwrite(disk_record* disk, const void*, u32 count, u64 offset) {
  chs_position chs;
  offset_to_chs(disk, offset, &chs);
  engine_log_warning("file_nopwrite(%d,%u,buffer,%lu(%u/%u/%u)) write refused\n", access_of(disk)->descriptor,
                     count / disk->sector_size, static_cast<unsigned long>(offset / disk->sector_size), chs.cylinder,
                     chs.head, chs.sector);
  return -1;
}

// The table writers report a failed flush, so this one really flushes: a write that stayed in
// the system's cache is not on the image yet.
int flush_file_device(disk_record* disk) {
  if (flush_descriptor(access_of(disk)->descriptor) == 0) return 0;
  errno = EINVAL;
  return -1;
}

void release_file_device(disk_record* disk) {
  // The descriptor is stored in memory that free_disk_record frees, so closing comes first.
  close_descriptor(access_of(disk)->descriptor);
  free_disk_record(disk);
}

const char* describe_file_device(disk_record* disk) { return describe_device(disk, read_only(disk), false); }
const char* describe_file_device_short(disk_record* disk) {
  return describe_device_short(disk, read_only(disk), false);
}

int open_with_fallback(const char* name, int mode) {
  // On Linux, O_EXCL without O_CREAT makes opening a block device fail with EBUSY while it is in
  // use, for instance mounted. EINVAL covers systems that reject the flag. In both cases a second
  // try goes without it, and other errors are returned at once.
  int fd = open_descriptor(name, mode | kBinary | O_EXCL);
  if (fd < 0 && (errno == EBUSY || errno == EINVAL)) fd = open_descriptor(name, mode | kBinary);
  return fd;
}

constexpr u8 kEwfSignature[8] = {0x45, 0x56, 0x46, 0x09, 0x0D, 0x0A, 0xFF, 0x00};

void setup_device(disk_record* disk, const char* name, int fd, int verbose) {
  if (verbose > 1) engine_log_info("file_test_availability %s is a device\n", name);
#ifdef _WIN32
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  DWORD sectors_per_cluster = 0, bytes_per_sector = 0, free_clusters = 0, clusters = 0;
  if (std::strlen(name) >= 5 &&
      GetDiskFreeSpaceA(name + 4, &sectors_per_cluster, &bytes_per_sector, &free_clusters, &clusters)) {
    if (verbose > 1) engine_log_verbose("disk_get_sector_size GetDiskFreeSpaceA %s Ok\n", name);
  }
  // bytes_per_sector is still 0 if the call above failed or was skipped, which selects the query
  // on the handle instead.
  disk->sector_size = (bytes_per_sector >= 1 && bytes_per_sector <= MAX_SECTOR_SIZE) ? bytes_per_sector
                                                                                 : device_sector_size_win32(handle);
  if (verbose > 1) engine_log_verbose("disk_get_geometry for %s\n", name);
  device_geometry_win32(&disk->geometry, handle, name, verbose);
  if (verbose > 1) engine_log_verbose("disk_get_size for %s\n", name);
  disk->real_size = disk_get_size_win32(handle, name, verbose);
  if (disk->model == nullptr) read_device_identity(handle, disk, verbose);
#else
  disk->sector_size = 512;
  disk->geometry.cylinders = 0;
  // One head and one sector per track make each cylinder one sector, so no invented geometry
  // rounds the size.
  disk->geometry.heads = 1;
  disk->geometry.sectors_per_track = 1;
  // The size of a block device is not in its stat data, so it is taken from the position of the
  // end. A failed seek gives 0, which open_file_device later refuses.
  const s64 end = seek_descriptor(fd, 0, SEEK_END);
  disk->real_size = end > 0 ? static_cast<u64>(end) : 0;
#endif
}

void setup_image_file(disk_record* disk, const char* name, int fd, int verbose, first_sector_geometry guess) {
  if (verbose > 1) engine_log_verbose("file_test_availability %s is a file\n", name);
  disk->sector_size = 512;
  u8 first[512] = {};
  // Uses the descriptor directly, as file_pread needs a geometry that is not known yet. An image
  // shorter than 512 bytes is still accepted, but its first sector is treated as all zeros.
  if (seek_descriptor(fd, 0, SEEK_SET) < 0 || read_descriptor(fd, first, sizeof first) != 512)
    std::memset(first, 0, sizeof first);
  // A header with zero sectors per track is not accepted as DOSEMU, since that value becomes a
  // divisor; the file is then handled as a raw image.
  if (std::memcmp(first, "DOSEMU", 6) == 0 && le32(first + 11) != 0) {
    engine_log_info("%s DOSEMU\n", name);
    disk->geometry.heads = le32(first + 7);
    disk->geometry.sectors_per_track = le32(first + 11);
    disk->geometry.cylinders = le32(first + 15);
    // The first factor is widened, so the product is 64-bit. Zero heads give a size of 0 here, and
    // fix_disk_geometry_and_size can still work one out after heads has become 1.
    disk->real_size = static_cast<u64>(disk->geometry.sectors_per_track) * disk->sector_size *
                      disk->geometry.heads * disk->geometry.cylinders;
    disk->volume_offset = le32(first + 19);
    if (disk->geometry.heads == 0) disk->geometry.heads = 1;  // never a zero divisor later
    return;
  }
  disk->geometry.cylinders = 0;
  disk->geometry.heads = 255;
  disk->geometry.sectors_per_track = 63;
  const s64 end = seek_descriptor(fd, 0, SEEK_END);
  // The comparison keeps the unsigned subtraction from wrapping.
  disk->real_size = end > 0 && static_cast<u64>(end) > disk->volume_offset ? static_cast<u64>(end) - disk->volume_offset
                                                                           : 0;
  // geometry_from_first_sector computes the cylinders from disk_size, so it has to be set before
  // that call.
  disk->disk_size = disk->real_size;
  geometry_from_first_sector(first, disk, verbose, guess);
}

}  // namespace

int warn_read_only() {
  engine_log_warning("Media is opened in read-only.\n");
  engine_log_flush();
  return 0;
}

void geometry_from_first_sector(const u8* first_sector, disk_record* disk, int verbose, first_sector_geometry guess_of) {
  if (guess_of != nullptr) {
    disk_geometry guess{};
    guess_of(first_sector, verbose, &guess);
    // Set as soon as a guess function was asked, even if it found no geometry and the 255/63
    // default is used.
    disk->geometry_from_table = 1;
    if (guess.sectors_per_track > 0) {
      disk->geometry.heads = guess.heads != 0 ? guess.heads : 1;
      disk->geometry.sectors_per_track = guess.sectors_per_track;
      // A guess may leave the sector size at 0, meaning unknown, and the current one then stays.
      // Otherwise both copies change together, and the cylinder count below uses the new size.
      if (guess.bytes_per_sector != 0) {
        disk->geometry.bytes_per_sector = guess.bytes_per_sector;
        disk->sector_size = guess.bytes_per_sector;
      }
    } else {
      disk->geometry.heads = 255;
      disk->geometry.sectors_per_track = 63;
    }
  }
  const u64 per_cylinder = static_cast<u64>(disk->geometry.heads) * disk->geometry.sectors_per_track;
  // Rounds up so that a partial last cylinder counts. A 64 KiB image has 128 sectors, and (128 +
  // 16064) / 63 / 255 gives 1 cylinder.
  disk->geometry.cylinders = static_cast<u32>((disk->disk_size / disk->sector_size + per_cylinder - 1) /
                                              disk->geometry.sectors_per_track / disk->geometry.heads);
}

disk_record* open_file_device(const char* name, int verbose, int flags, first_sector_geometry guess) {
  int fd = -1;
  int mode = 0;
  if (flags & DISK_ACCESS_READ_WRITE) {
    fd = open_with_fallback(name, O_RDWR);
    mode = DISK_ACCESS_READ_WRITE;
    // A missing file or device will not open read-only either, so this gives up at once. Other
    // failures, such as denied permission, go on to the read-only attempt.
    if (fd < 0 && (errno == ENOENT || errno == ENXIO)) {
      if (verbose > 1) engine_log_error("file_test_availability %s: %s\n", name, std::strerror(errno));
      return nullptr;
    }
  }
  if (fd < 0) {
    fd = open_with_fallback(name, O_RDONLY);
    mode = 0;
  }
  if (fd < 0) {
    if (verbose > 1) engine_log_error("file_test_availability %s: %s\n", name, std::strerror(errno));
    return nullptr;
  }
  auto* disk = engine_new<disk_record>();
  init_disk_record(disk);
  disk->device_name = engine_strdup(name);
  auto* access = engine_new<file_access>();
  access->descriptor = fd;
  access->open_mode = mode;
  disk->access_data = access;
  disk->read_at = file_read_at;
  // mode is 0 after the read-only fallback, so a disk opened that way refuses writes even though
  // the caller asked for write access.
  disk->write_at = mode ? file_write_at : file_nopwrite;
  disk->flush = flush_file_device;
  disk->release = release_file_device;
  disk->describe = describe_file_device;
  disk->describe_short = describe_file_device_short;
  disk->access_flags = mode;
  s64 size = 0;
  // Block devices report no length, so a size below 1 selects device setup. An empty regular file
  // takes the same path and is refused below for having no size.
  if (!descriptor_size(fd, &size) || size < 1) {
    setup_device(disk, name, fd, verbose);
  } else {
    u8 first[8] = {};
    // EWF files hold their data in a container format, so serving their bytes as a raw disk would
    // give wrong sectors.
    if (seek_descriptor(fd, 0, SEEK_SET) == 0 && read_descriptor(fd, first, sizeof first) == 8 &&
        std::memcmp(first, kEwfSignature, sizeof kEwfSignature) == 0) {
      // Closes the descriptor and frees the record with its name and access data, so nothing else
      // needs undoing.
      release_file_device(disk);
      return nullptr;
    }
    setup_image_file(disk, name, fd, verbose, guess);
  }
  // Setup may have taken the sector size from the system or from the guess, so the geometry's copy
  // is brought into line before sizes are computed.
  disk->geometry.bytes_per_sector = disk->sector_size;
  fix_disk_geometry_and_size(disk);
  // Checked only after the fix above, which can derive a size from the geometry. The warning calls
  // describe, so the record must still be alive at this point.
  if (disk->real_size == 0) {
    if (disk->model != nullptr)
      engine_log_warning("Warning: can't get size for %s, sector size=%u - %s\n", disk->describe(disk),
                         disk->sector_size, disk->model);
    else
      engine_log_warning("Warning: can't get size for %s, sector size=%u\n", disk->describe(disk), disk->sector_size);
    release_file_device(disk);
    return nullptr;
  }
  return disk;
}
