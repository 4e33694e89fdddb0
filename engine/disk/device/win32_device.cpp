/*
 * Opens a Win32 drive, volume or mapped image by name and fills a disk record with its operations,
 * sector size, geometry, size and identity strings. Each property is asked of the device first,
 * with simpler sources tried when it gives no usable answer. Later transfers enter through the
 * aligned wrappers, which are handed the raw read and write functions; those seek to an absolute
 * offset and then transfer. The handle lives in the record's access data until release closes it.
 */
#include "engine/disk/device/win32_device.h"

#include <winioctl.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <cstring>
#include <vector>

#include "engine/disk/device/aligned_io.h"
#include "engine/disk/device/chs.h"
#include "engine/disk/device/device_description.h"
#include "engine/disk/device/disk_record.h"
#include "engine/disk/base/engine_alloc.h"
#include "engine/disk/base/engine_log.h"
#include "engine/disk/base/text_util.h"

namespace {

win32_access* access_of(const disk_record* disk) { return static_cast<win32_access*>(disk->access_data); }

// Judges by the mode the handle was really opened with, which can be less than the caller asked
// for.
bool read_only(const disk_record* disk) { return (access_of(disk)->open_mode & DISK_ACCESS_READ_WRITE) == 0; }

// Handle, count in sectors, sector number and its C/H/S, as the transfer log lines print them.
struct transfer_position {
  unsigned long sector;
  chs_position chs;
};

// Divides by the sector size, so the record's sector_size must be set and nonzero before any
// transfer, even one that logs nothing.
transfer_position position_of(const disk_record* disk, u64 offset) {
  transfer_position p;
  p.sector = static_cast<unsigned long>(offset / disk->sector_size);
  offset_to_chs(disk, offset, &p.chs);
  return p;
}

// Every transfer seeks first, so it does not matter where the size query or the sector probe left
// the file position.
bool seek_to(HANDLE handle, u64 offset) {
  LARGE_INTEGER position;
  position.QuadPart = static_cast<LONGLONG>(offset);
  return SetFilePointerEx(handle, position, nullptr, FILE_BEGIN) != 0;
}

// Returns the bytes read, or -1 when the seek or the read fails. The result can be short, so
// callers must compare it with count.
int file_win32_pread(disk_record* disk, void* buffer, u32 count, u64 offset) {
  HANDLE handle = access_of(disk)->handle;
  const transfer_position p = position_of(disk, offset);
  const int handle_id = static_cast<int>(reinterpret_cast<std::intptr_t>(handle));
  const unsigned sectors = count / disk->sector_size;
  if (!seek_to(handle, offset)) {
    engine_log_error("file_win32_pread(%d,%u,buffer,%lu(%u/%u/%u)) seek err %s\n", handle_id, sectors, p.sector,
                     p.chs.cylinder, p.chs.head, p.chs.sector, system_error_text(GetLastError()));
    return -1;
  }
  DWORD done = 0;
  const int result = ReadFile(handle, buffer, count, &done, nullptr) ? static_cast<int>(done) : -1;
  if (result == static_cast<int>(count)) return result;
  // Fetched before any logging, because later system calls may replace the thread's last error.
  const DWORD error = GetLastError();
  // A read that starts at or past the end of the disk and yields nothing stays silent; the caller
  // learns of it from the result alone.
  if (result > 0 || offset < disk->disk_size) {
    engine_log_error("file_win32_pread(%d,%u,buffer,%lu(%u/%u/%u)) read err: ", handle_id, sectors, p.sector,
                     p.chs.cylinder, p.chs.head, p.chs.sector);
    if (result < 0)
      engine_log_error("%s\n", system_error_text(error));
    else if (result == 0)
      engine_log_error("read after end of file\n");
    else
      engine_log_error("Partial read\n");
  }
  // After a partial read the rest of the buffer is zeroed so that no stale bytes remain in it.
  // With 512 of 2048 bytes read, the last 1536 become zero and 512 is still returned.
  if (result > 0) std::memset(static_cast<u8*>(buffer) + result, 0, count - static_cast<u32>(result));
  return result;
}

int file_win32_pwrite(disk_record* disk, const void* buffer, u32 count, u64 offset) {
  HANDLE handle = access_of(disk)->handle;
  const transfer_position p = position_of(disk, offset);
  const unsigned sectors = count / disk->sector_size;
  if (!seek_to(handle, offset)) {
    engine_log_error("file_win32_pwrite(%d,%u,buffer,%lu(%u/%u/%u)) seek err %s\n",
                     static_cast<int>(reinterpret_cast<std::intptr_t>(handle)), sectors, p.sector, p.chs.cylinder,
                     p.chs.head, p.chs.sector, system_error_text(GetLastError()));
    return -1;
  }
  DWORD done = 0;
  // A failed write counts as 0 bytes, whereas a failed seek returns -1; either way the result
  // differs from a nonzero count.
  const int result = WriteFile(handle, buffer, count, &done, nullptr) ? static_cast<int>(done) : 0;
  // Set once a write has been attempted, whatever its outcome, since even a failed one may have
  // changed the device. A failed seek returns earlier and leaves the flag alone.
  disk->written_flag = 1;
  if (result != static_cast<int>(count))
    engine_log_error("file_win32_pwrite(%u,%u,buffer,%lu(%u/%u/%u)) write err\n",
                     static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(handle)), sectors, p.sector,
                     p.chs.cylinder, p.chs.head, p.chs.sector);
  return result;
}

// Raw device handles accept only whole sectors, so callers get this wrapper, and file_win32_pread
// does the transfers beneath it.
int aligned_read(disk_record* disk, void* buffer, u32 count, u64 offset) {
  return aligned_read_with(disk, buffer, count, offset, file_win32_pread);
}

int aligned_write(disk_record* disk, const void* buffer, u32 count, u64 offset) {
  // The read function is passed as well because a write covering part of a sector needs the
  // sector's other bytes first.
  return aligned_write_with(disk, buffer, count, offset, file_win32_pread, file_win32_pwrite);
}

// Takes the place of the write operation on read-only devices. It logs the attempt and fails
// without touching the device or written_flag.
int file_win32_nopwrite(disk_record* disk, const void*, u32 count, u64 offset) {
  const transfer_position p = position_of(disk, offset);
  engine_log_warning("file_win32_nopwrite(%d,%u,buffer,%lu(%u/%u/%u)) write refused\n",
                     static_cast<int>(reinterpret_cast<std::intptr_t>(access_of(disk)->handle)),
                     count / disk->sector_size, p.sector, p.chs.cylinder, p.chs.head, p.chs.sector);
  return -1;
}

// Reports through errno as well as the result: 0 on success, EINVAL on any failure, whatever the
// system error was.
int flush_win32_device(disk_record* disk) {
  if (FlushFileBuffers(access_of(disk)->handle)) {
    errno = 0;
    return 0;
  }
  errno = EINVAL;
  return -1;
}

void release_win32_device(disk_record* disk) {
  // The handle is reached through the access data, so it has to be closed before the record is
  // freed.
  CloseHandle(access_of(disk)->handle);
  free_disk_record(disk);
}

const char* describe_win32_device(disk_record* disk) { return describe_device(disk, read_only(disk), true); }
const char* describe_win32_device_short(disk_record* disk) {
  return describe_device_short(disk, read_only(disk), true);
}

HANDLE open_device(const char* name, DWORD access) {
  // Sharing both reads and writes lets a drive open while the system or other programs have it
  // open. OPEN_EXISTING means that a missing name fails instead of creating a file.
  return CreateFileA(name, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
}

// Sends a control code that takes no input and fills *out with the reply. The size comes from T,
// so T must be the structure that the code returns; false means *out is not to be used.
template <typename T>
bool device_query(HANDLE handle, DWORD code, T* out) {
  DWORD returned = 0;
  return DeviceIoControl(handle, code, nullptr, 0, out, sizeof *out, &returned, nullptr) != 0;
}

// Gives 0 when the device does not answer, which is also the offset of something that starts at
// the beginning of its disk.
u64 volume_start_offset(HANDLE handle) {
  PARTITION_INFORMATION info{};
  return device_query(handle, IOCTL_DISK_GET_PARTITION_INFO, &info) ? static_cast<u64>(info.StartingOffset.QuadPart)
                                                                     : 0;
}

long query_disk_number(HANDLE handle) {
  STORAGE_DEVICE_NUMBER number{};
  if (device_query(handle, IOCTL_STORAGE_GET_DEVICE_NUMBER, &number)) return static_cast<long>(number.DeviceNumber);
  // The structure has room for a single extent. A volume spread over several disks does not fit or
  // fails the count check, and ends as -1 because no one number describes it.
  VOLUME_DISK_EXTENTS extents{};
  if (device_query(handle, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, &extents) && extents.NumberOfDiskExtents == 1)
    return static_cast<long>(extents.Extents[0].DiskNumber);
  return -1;
}

// A text of the identity block, or "" when its offset lies outside what the device returned.
const char* identity_text(const std::vector<char>& block, DWORD returned, DWORD offset) {
  // An offset of 0 is how the descriptor marks a missing text. The bound check keeps the pointer
  // inside the reply, and the terminator that read_device_identity writes after the reply stops
  // the string there.
  if (offset == 0 || offset == 0xFFFFFFFFu || offset >= returned) return "";
  return block.data() + offset;
}

char* trimmed_copy(const char* text) {
  std::vector<char> copy(text, text + std::strlen(text) + 1);
  return copy_trimmed_text(copy.data());
}

}  // namespace

const char* system_error_text(DWORD error) {
  // Each thread has one buffer, so the returned text lasts only until the same thread's next call
  // and must be copied to be kept.
  thread_local char text[256];
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                                sizeof text, nullptr);
  // Codes without a system message still give a readable text, such as "error 1234". The length
  // stays 0, which skips the trimming below.
  if (length == 0) format_text(text, sizeof text, "error %lu", static_cast<unsigned long>(error));
  while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r')) text[--length] = '\0';
  return text;
}

// Tries growing read sizes and returns the first that succeeds in full, because a device rejects
// reads that are not whole sectors: with 2048-byte sectors, 512 and 1024 fail and 2048 is
// returned. It reads at the current file position, and gives 0 when no size works, as on an empty
// file.
u32 probe_sector_size(HANDLE handle) {
  std::vector<u8> buffer(4096);
  for (DWORD size : {512u, 1024u, 2048u, 4096u}) {
    DWORD done = 0;
    if (ReadFile(handle, buffer.data(), size, &done, nullptr) && done == size) return size;
  }
  return 0;
}

// Asks for the extended geometry, then the plain one, then probes by reading. Answers outside 1 to
// MAX_SECTOR_SIZE are passed over, and 512 is the last resort, so the result is never 0 and can be
// used as a divisor.
u32 device_sector_size_win32(HANDLE handle) {
  DISK_GEOMETRY_EX geometry_ex{};
  if (device_query(handle, IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, &geometry_ex) &&
      geometry_ex.Geometry.BytesPerSector >= 1 && geometry_ex.Geometry.BytesPerSector <= MAX_SECTOR_SIZE)
    return geometry_ex.Geometry.BytesPerSector;
  DISK_GEOMETRY geometry{};
  if (device_query(handle, IOCTL_DISK_GET_DRIVE_GEOMETRY, &geometry) && geometry.BytesPerSector >= 1 &&
      geometry.BytesPerSector <= MAX_SECTOR_SIZE)
    return geometry.BytesPerSector;
  u32 probed = probe_sector_size(handle);
  return probed != 0 ? probed : 512;
}

void device_geometry_win32(disk_geometry* geometry, HANDLE handle, const char* name, int verbose) {
  // A geometry that is already filled in is kept.
  if (geometry->sectors_per_track != 0) return;
  DISK_GEOMETRY_EX geometry_ex{};
  if (device_query(handle, IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, &geometry_ex) &&
      geometry_ex.Geometry.SectorsPerTrack != 0) {
    geometry->cylinders = static_cast<u32>(geometry_ex.Geometry.Cylinders.QuadPart);
    geometry->heads = geometry_ex.Geometry.TracksPerCylinder;
    geometry->sectors_per_track = geometry_ex.Geometry.SectorsPerTrack;
    if (verbose > 1)
      engine_log_verbose("IOCTL_DISK_GET_DRIVE_GEOMETRY_EX %s Ok (%lu, %u, %u)\n", name,
                         static_cast<unsigned long>(geometry->cylinders), geometry->heads, geometry->sectors_per_track);
    return;
  }
  DISK_GEOMETRY plain{};
  if (device_query(handle, IOCTL_DISK_GET_DRIVE_GEOMETRY, &plain) && plain.SectorsPerTrack != 0) {
    geometry->cylinders = static_cast<u32>(plain.Cylinders.QuadPart);
    geometry->heads = plain.TracksPerCylinder;
    geometry->sectors_per_track = plain.SectorsPerTrack;
    if (verbose > 1)
      engine_log_verbose("IOCTL_DISK_GET_DRIVE_GEOMETRY %s Ok (%lu, %u, %u)\n", name,
                         static_cast<unsigned long>(geometry->cylinders), geometry->heads, geometry->sectors_per_track);
    return;
  }
  // Without an answer, one head and one sector per track make each cylinder a single sector. The
  // cylinder count is still open at this point; an 8 MiB image with 512-byte sectors is later
  // listed with 16384 cylinders.
  geometry->cylinders = 0;
  geometry->heads = 1;
  geometry->sectors_per_track = 1;
}

// Tries five sources in turn and returns the first usable one. The length request is accepted
// whatever it says, while the next three treat 0 as no answer. A final result of 0 makes
// file_test_availability_win32 give up the device.
u64 disk_get_size_win32(HANDLE handle, const char* name, int verbose) {
  GET_LENGTH_INFORMATION length{};
  if (device_query(handle, IOCTL_DISK_GET_LENGTH_INFO, &length)) {
    engine_log_info("disk_get_size_win32 IOCTL_DISK_GET_LENGTH_INFO(%s)=%llu\n", name,
                    static_cast<unsigned long long>(length.Length.QuadPart));
    return static_cast<u64>(length.Length.QuadPart);
  }
  LARGE_INTEGER file_size{};
  if (GetFileSizeEx(handle, &file_size)) {
    engine_log_verbose("filewin32_getfilesize(%s)=%llu\n", name, static_cast<unsigned long long>(file_size.QuadPart));
    if (file_size.QuadPart != 0) return static_cast<u64>(file_size.QuadPart);
  } else {
    engine_log_error("filewin32_getfilesize(%s) GetFileSize err %s\n", name, system_error_text(GetLastError()));
  }
  // Skips the four characters of the device prefix, turning \\.\M: into M:, the form the
  // free-space call takes. The length check ensures that at least one character remains.
  if (std::strlen(name) >= 5) {
    ULARGE_INTEGER total{};
    if (GetDiskFreeSpaceExA(name + 4, nullptr, &total, nullptr) && total.QuadPart != 0) {
      if (verbose > 1)
        engine_log_info("disk_get_size_win32 GetDiskFreeSpaceEx %s: %llu\n", name,
                        static_cast<unsigned long long>(total.QuadPart));
      return total.QuadPart;
    }
  }
  DISK_GEOMETRY_EX geometry_ex{};
  if (device_query(handle, IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, &geometry_ex) && geometry_ex.DiskSize.QuadPart != 0) {
    if (verbose > 1)
      engine_log_info("disk_get_size_win32 IOCTL_DISK_GET_DRIVE_GEOMETRY_EX %s: %llu\n", name,
                      static_cast<unsigned long long>(geometry_ex.DiskSize.QuadPart));
    return static_cast<u64>(geometry_ex.DiskSize.QuadPart);
  }
  // The last source moves the file position to the end of the device to learn where that is.
  LARGE_INTEGER end{};
  LARGE_INTEGER zero{};
  if (SetFilePointerEx(handle, zero, &end, FILE_END)) {
    engine_log_verbose("filewin32_setfilepointer(%s)=%llu\n", name, static_cast<unsigned long long>(end.QuadPart));
    return static_cast<u64>(end.QuadPart);
  }
  engine_log_error("filewin32_setfilepointer(%s) SetFilePointer err %s\n", name, system_error_text(GetLastError()));
  return 0;
}

// Fills in serial number, firmware revision and model where the device reports them. A failed
// query, a short reply or an empty text leaves the fields as they were.
void read_device_identity(HANDLE handle, disk_record* disk, int verbose) {
  STORAGE_PROPERTY_QUERY query{};
  query.PropertyId = StorageDeviceProperty;
  query.QueryType = PropertyStandardQuery;
  std::vector<char> block(10240, 0);
  DWORD returned = 0;
  if (!DeviceIoControl(handle, IOCTL_STORAGE_QUERY_PROPERTY, &query, 12, block.data(),
                       static_cast<DWORD>(block.size()), &returned, nullptr))
    return;
  // Keeps one byte of the block free for the terminator written below, even when the reply fills
  // it.
  if (returned > block.size() - 1) returned = static_cast<DWORD>(block.size() - 1);
  if (verbose > 1) {
    engine_log_info("IOCTL_STORAGE_QUERY_PROPERTY:\n");
    engine_log_hex_dump(block.data(), returned);
  }
  block[returned] = '\0';
  // A shorter reply would not contain the whole fixed part with the text offsets.
  if (returned < sizeof(STORAGE_DEVICE_DESCRIPTOR) - 1) return;
  STORAGE_DEVICE_DESCRIPTOR descriptor;
  std::memcpy(&descriptor, block.data(), sizeof descriptor - 1);
  const char* serial = identity_text(block, returned, descriptor.SerialNumberOffset);
  if (serial[0] != '\0') disk->serial_number = trimmed_copy(serial);
  const char* firmware = identity_text(block, returned, descriptor.ProductRevisionOffset);
  if (firmware[0] != '\0') disk->firmware_revision = trimmed_copy(firmware);
  std::string vendor = identity_text(block, returned, descriptor.VendorIdOffset);
  std::string product = identity_text(block, returned, descriptor.ProductIdOffset);
  if (vendor.empty() && product.empty()) return;
  while (!vendor.empty() && vendor.back() == ' ') vendor.pop_back();
  // Padding is cut from the vendor before joining and from the model after: "ABC     " and "Disk 1
  // " become "ABC Disk 1". A vendor of spaces only drops out, leaving the product alone.
  std::string model = vendor.empty() ? product : vendor + " " + product;
  while (!model.empty() && model.back() == ' ') model.pop_back();
  if (!model.empty()) disk->model = engine_strdup(model.c_str());
}

long win32_disk_number(const disk_record* disk) {
  // The release function tells whether the access data really is a win32_access. Other records
  // give -1, including one under redirection, whose release has been swapped.
  return disk->release == release_win32_device ? access_of(disk)->disk_number : -1;
}

// Returns a new record that owns the handle and must be ended through its release operation, or
// null when the name cannot be opened or no size is found.
disk_record* file_test_availability_win32(const char* name, int verbose, int flags) {
  HANDLE handle = INVALID_HANDLE_VALUE;
  if (flags & DISK_ACCESS_READ_WRITE) {
    handle = open_device(name, GENERIC_READ | GENERIC_WRITE);
    if (handle == INVALID_HANDLE_VALUE && verbose > 1)
      engine_log_error("file_test_availability_win32 RW failed: %s: %s\n", name, system_error_text(GetLastError()));
  }
  if (handle == INVALID_HANDLE_VALUE) {
    // Dropping the flag here keeps the open mode, the write operation and access_flags in
    // agreement when write access was refused and the device is opened for reading only.
    flags &= ~DISK_ACCESS_READ_WRITE;
    handle = open_device(name, FILE_READ_DATA);
    if (handle == INVALID_HANDLE_VALUE) {
      if (verbose > 1)
        engine_log_error("file_test_availability_win32 RO failed: %s: %s\n", name, system_error_text(GetLastError()));
      return nullptr;
    }
  }
  auto* disk = engine_new<disk_record>();
  init_disk_record(disk);
  disk->device_name = engine_strdup(name);
  auto* access = engine_new<win32_access>();
  access->handle = handle;
  access->open_mode = flags & DISK_ACCESS_READ_WRITE;
  access->disk_number = query_disk_number(handle);
  disk->access_data = access;
  disk->read_at = aligned_read;
  disk->write_at = (flags & DISK_ACCESS_READ_WRITE) ? aligned_write : file_win32_nopwrite;
  disk->flush = flush_win32_device;
  disk->release = release_win32_device;
  disk->describe = describe_win32_device;
  disk->describe_short = describe_win32_device_short;
  disk->access_flags = flags;
  // The handle and operations are in place by now. The sector size comes before the remaining
  // queries because the geometry takes it over and every transfer divides by it.
  disk->sector_size = device_sector_size_win32(handle);
  device_geometry_win32(&disk->geometry, handle, name, verbose);
  disk->geometry.bytes_per_sector = disk->sector_size;
  disk->real_size = disk_get_size_win32(handle, name, verbose);
  disk->volume_offset = volume_start_offset(handle);
  read_device_identity(handle, disk, verbose);
  disk->protected_area_flags = hpa_dco_flags(disk);
  fix_disk_geometry_and_size(disk);
  if (disk->real_size == 0) {
    engine_log_warning("Warning: can't get size for %s\n", name);
    // Closes the handle and frees the record with all that was attached to it so far.
    release_win32_device(disk);
    return nullptr;
  }
  return disk;
}
