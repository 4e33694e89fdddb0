/*
 * Tells what kind of drive a letter is and describes the volume behind it, using native requests
 * sent through nvx_io(). nvx_get_volume_information opens the root directory once and lends that
 * handle to helpers that fill the caller's description, while requests for the device or the
 * volume as a whole go through a separate nvx_fopen of the bare letter path. Size and file system
 * name are required; device capacity, label, NTFS data and dirty flag only leave their fields
 * empty on failure. nvx_get_drive_type goes from the letter's symbolic link to the system's device
 * map, and asks the device itself only when the map has no answer.
 */
#include "defrag/native/nvx_volume.h"

#include <cstdio>
#include <cstring>
#include <cwchar>

#include "defrag/native/nvx_case.h"
#include "defrag/native/nvx_file.h"
#include "defrag/native/nvx_io.h"
#include "defrag/native/nvx_memory.h"
#include "defrag/native/nvx_size.h"
#include "defrag/native/nvx_string.h"
#include "defrag/native/nvx_trace.h"

namespace {

// get_ntfs_data hands this structure to the driver as the raw answer buffer, so its layout must
// match byte for byte.
static_assert(sizeof(NTFS_VOLUME_DATA_BUFFER) == 96, "the NTFS volume data answer has its published size");

// Both sizes are in bytes and cover the fixed fields plus the name behind them: with the name at
// offset 12, 536 leaves room for 262 wide characters.
constexpr ULONG kAttributeBufferSize = 536;
constexpr ULONG kLabelBufferSize = 544;
constexpr ULONG kVolumeDirty = 1;

// Device types and characteristics of the file-system device information.
constexpr ULONG kDeviceCdRom = 0x02, kDeviceCdRomFileSystem = 0x03, kDeviceDfs = 0x06, kDeviceDisk = 0x07,
                kDeviceDiskFileSystem = 0x08, kDeviceFileSystem = 0x09, kDeviceNetwork = 0x12,
                kDeviceNetworkBrowser = 0x13, kDeviceNetworkFileSystem = 0x14, kDeviceUnknown = 0x22,
                kDeviceDvd = 0x33, kDeviceDfsFileSystem = 0x35, kDeviceDfsVolume = 0x36;
constexpr ULONG kRemovableMedia = 0x1, kRemoteDevice = 0x10;

bool valid_letter(char letter) { return letter >= 'A' && letter <= 'Z'; }

// Without a trailing backslash the path names the volume itself, not its root directory. It takes
// 6 characters and a terminator, so path must hold 8.
void volume_path(wchar_t* path, char letter) { std::swprintf(path, 8, L"\\??\\%lc:", static_cast<wint_t>(letter)); }

// The order of the tests decides mixed cases. The remote flag wins over every device type, so a
// disk (0x07) with 0x10 is DRIVE_REMOTE. The removable flag is tested after the switch, so a
// CD-ROM with 0x1 stays DRIVE_CDROM while a disk with 0x1 becomes DRIVE_REMOVABLE.
int drive_type_from_device(const FILE_FS_DEVICE_INFORMATION& device) {
  if (device.Characteristics & kRemoteDevice) return DRIVE_REMOTE;
  switch (device.DeviceType) {
    case kDeviceCdRom: case kDeviceCdRomFileSystem: case kDeviceDvd:
      return DRIVE_CDROM;
    case kDeviceDfs: case kDeviceNetwork: case kDeviceNetworkBrowser: case kDeviceNetworkFileSystem:
    case kDeviceDfsFileSystem: case kDeviceDfsVolume:
      return DRIVE_REMOTE;
    case kDeviceUnknown:
      return DRIVE_UNKNOWN;
    default:
      break;
  }
  if (device.Characteristics & kRemovableMedia) return DRIVE_REMOVABLE;
  if (device.DeviceType == kDeviceDisk || device.DeviceType == kDeviceDiskFileSystem ||
      device.DeviceType == kDeviceFileSystem)
    return DRIVE_FIXED;
  return DRIVE_UNKNOWN;
}

// Fails only when the size query on the root fails. The device capacity is an extra: if the volume
// cannot be opened or gives no geometry, it stays 0 and the result is still true.
bool get_drive_geometry(HANDLE root, char letter, nvx_volume_description* d) {
  FILE_FS_SIZE_INFORMATION size = {};
  NTSTATUS status = nvx_io().query_volume(root, &size, sizeof size, FileFsSizeInformation, nullptr);
  if (!NT_SUCCESS(status)) {
    nvx_set_last_status(status);
    nvx_trace(TRACE_NT_STATUS, "ERROR: %s: cannot get geometry of drive %c:", "get_drive_geometry", letter);
    return false;
  }
  d->sectors_per_cluster = size.SectorsPerAllocationUnit;
  d->bytes_per_sector = size.BytesPerSector;
  // One factor is widened first so the product is computed in 64 bits; 8 sectors of 512 bytes give
  // 4096.
  d->bytes_per_cluster = static_cast<uint64_t>(size.SectorsPerAllocationUnit) * size.BytesPerSector;
  d->total_clusters = static_cast<uint64_t>(size.TotalAllocationUnits.QuadPart);
  d->total_bytes = d->bytes_per_cluster * d->total_clusters;
  d->free_bytes = d->bytes_per_cluster * static_cast<uint64_t>(size.AvailableAllocationUnits.QuadPart);
  d->device_capacity = 0;
  wchar_t path[8];
  volume_path(path, letter);
  if (nvx_file* volume = nvx_fopen(path, "r")) {
    DISK_GEOMETRY geometry;
    if (nvx_ioctl(volume, IOCTL_DISK_GET_DRIVE_GEOMETRY, "get_drive_geometry: device geometry request", &geometry,
                  sizeof geometry, nullptr) == 0) {
      // Cylinders is a 64-bit count and comes first, which keeps the whole product in 64 bits:
      // 1000 * 255 * 63 * 512 is 8225280000 and would not fit in 32.
      d->device_capacity = static_cast<uint64_t>(geometry.Cylinders.QuadPart) * geometry.TracksPerCylinder *
                           geometry.SectorsPerTrack * geometry.BytesPerSector;
      char capacity[32];
      nvx_bytes_to_hr(d->device_capacity, 1, capacity, sizeof capacity);
      nvx_trace(0, "INFO:  %s: %c: device capacity = %s", "get_drive_geometry", letter, capacity);
    }
    nvx_fclose(volume);
  }
  return true;
}

bool get_filesystem_name(HANDLE root, char letter, nvx_volume_description* d) {
  auto* info = static_cast<FILE_FS_ATTRIBUTE_INFORMATION*>(nvx_malloc(kAttributeBufferSize, NVX_ALLOC_RETRY));
  if (!info) return false;
  std::memset(info, 0, kAttributeBufferSize);
  NTSTATUS status = nvx_io().query_volume(root, info, kAttributeBufferSize, FileFsAttributeInformation, nullptr);
  if (!NT_SUCCESS(status)) {
    nvx_free(info);
    nvx_set_last_status(status);
    nvx_trace(TRACE_NT_STATUS, "ERROR: %s: cannot get file system name of drive %c:", "get_filesystem_name", letter);
    return false;
  }
  size_t room = (kAttributeBufferSize - offsetof(FILE_FS_ATTRIBUTE_INFORMATION, FileSystemName)) / sizeof(wchar_t);
  // The length is in bytes and the name need not be terminated, so it is halved and then clamped
  // twice: to what the buffer can hold, and to 31 so that fs_name keeps its terminator. "NTFS"
  // arrives as 8 bytes and gives 4.
  size_t chars = info->FileSystemNameLength / sizeof(wchar_t);
  if (chars > room) chars = room;
  if (chars > 31) chars = 31;
  std::snprintf(d->fs_name, sizeof d->fs_name, "%.*ls", static_cast<int>(chars), info->FileSystemName);
  nvx_free(info);
  return true;
}

// Returns nothing because a volume without a readable label is still described; each failure
// leaves the empty string set at the start.
void get_volume_label(HANDLE root, char letter, nvx_volume_description* d) {
  d->label[0] = 0;
  auto* info = static_cast<FILE_FS_VOLUME_INFORMATION*>(nvx_malloc(kLabelBufferSize, NVX_ALLOC_RETRY));
  if (!info) return;
  std::memset(info, 0, kLabelBufferSize);
  NTSTATUS status = nvx_io().query_volume(root, info, kLabelBufferSize, FileFsVolumeInformation, nullptr);
  if (!NT_SUCCESS(status)) {
    nvx_set_last_status(status);
    nvx_trace(TRACE_NT_STATUS, "ERROR: %s: cannot get volume label of drive %c:", "get_volume_label", letter);
  } else {
    size_t room = (kLabelBufferSize - offsetof(FILE_FS_VOLUME_INFORMATION, VolumeLabel)) / sizeof(wchar_t);
    size_t chars = info->VolumeLabelLength / sizeof(wchar_t);
    if (chars > room) chars = room;
    // label has 261 elements, and the last one is kept for the terminator.
    if (chars > 260) chars = 260;
    std::wmemcpy(d->label, info->VolumeLabel, chars);
    d->label[chars] = 0;
  }
  nvx_free(info);
}

void get_ntfs_data(char letter, nvx_volume_description* d) {
  wchar_t path[8];
  volume_path(path, letter);
  nvx_file* volume = nvx_fopen(path, "r");
  bool ok = volume && nvx_ioctl(volume, FSCTL_GET_NTFS_VOLUME_DATA, "get_ntfs_data: ntfs data request", &d->ntfs_data,
                                sizeof d->ntfs_data, nullptr) == 0;
  nvx_fclose(volume);
  if (!ok) {
    // Clears whatever a failed request may have left, so that callers can take all zeros as "no
    // NTFS data".
    std::memset(&d->ntfs_data, 0, sizeof d->ntfs_data);
    nvx_trace(0, "ERROR: %s: NTFS data is unavailable for %c:", "nvx_get_volume_information", letter);
  }
}

// Only ever sets is_dirty to 1. The 0 for a clean volume, or for one that cannot be asked, comes
// from the memset in nvx_get_volume_information.
void get_volume_dirty_flag(char letter, nvx_volume_description* d) {
  wchar_t path[8];
  volume_path(path, letter);
  nvx_file* volume = nvx_fopen(path, "r");
  if (!volume) return;
  ULONG flags = 0;
  if (nvx_ioctl(volume, FSCTL_IS_VOLUME_DIRTY, "get_volume_dirty_flag: dirty flag request", &flags, sizeof flags,
                nullptr) == 0 &&
      (flags & kVolumeDirty)) {
    nvx_trace(0, "ERROR: %s: %c: volume is dirty! Run CHKDSK to repair it.", "get_volume_dirty_flag", letter);
    d->is_dirty = 1;
  }
  nvx_fclose(volume);
}

}  // namespace

HANDLE OpenRootDirectory(char letter) {
  wchar_t path[8];
  // The trailing backslash selects the root directory; with it the path and its terminator fill
  // the 8 elements exactly.
  std::swprintf(path, 8, L"\\??\\%lc:\\", static_cast<wint_t>(nvx_toupper_ascii(letter)));
  UNICODE_STRING us;
  RtlInitUnicodeString(&us, path);
  HANDLE root = nullptr;
  // FILE_OPEN accepts only what exists, and sharing read and write lets the open succeed beside
  // other programs that use the directory.
  NTSTATUS status = nvx_io().create_file(&root, GENERIC_READ, &us, OBJ_CASE_INSENSITIVE, FILE_ATTRIBUTE_NORMAL,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_OPEN, 0);
  if (!NT_SUCCESS(status)) {
    nvx_set_last_status(status);
    nvx_trace(TRACE_NT_STATUS, "ERROR: %s: cannot open %ls", "OpenRootDirectory", path);
    return nullptr;
  }
  return root;
}

int nvx_query_symbolic_link(const wchar_t* name, wchar_t* target) {
  if (!name) {
    nvx_trace(0, "ERROR: %s: the first parameter is incorrect", "nvx_query_symbolic_link");
    return -1;
  }
  if (!target) {
    nvx_trace(0, "ERROR: %s: the second parameter is incorrect", "nvx_query_symbolic_link");
    return -1;
  }
  std::wmemset(target, 0, 256);
  UNICODE_STRING us;
  NTSTATUS status = nvx_path_string(&us, name);
  UNICODE_STRING answer;
  answer.Buffer = target;
  answer.Length = 0;
  // UNICODE_STRING counts bytes, so 256 wide characters are given as 512.
  answer.MaximumLength = 256 * sizeof(wchar_t);
  // Tells the two failures apart in the trace: it is still false when the path could not be built
  // or the link could not be opened.
  bool opened = false;
  if (NT_SUCCESS(status)) status = nvx_io().query_symbolic_link(&us, OBJ_CASE_INSENSITIVE, &answer, &opened);
  if (!NT_SUCCESS(status)) {
    nvx_set_last_status(status);
    nvx_trace(TRACE_NT_STATUS, opened ? "ERROR: %s: cannot query %ls" : "ERROR: %s: cannot open %ls",
              "nvx_query_symbolic_link", name);
    return -1;
  }
  size_t chars = answer.Length / sizeof(wchar_t);
  // The answer need not be terminated. One that fills all 256 characters loses its last one to the
  // terminator.
  target[chars < 255 ? chars : 255] = 0;
  return 0;
}

int nvx_get_drive_type(char letter) {
  letter = nvx_toupper_ascii(letter);
  if (!valid_letter(letter)) {
    nvx_trace(0, "ERROR: %s: invalid letter %c", "nvx_get_drive_type", letter);
    return DRIVE_KIND_ERROR;
  }
  wchar_t link[8], target[256];
  volume_path(link, letter);
  if (nvx_query_symbolic_link(link, target) < 0) return DRIVE_KIND_ERROR;
  // Must come before the device map: a substituted letter can be listed there with an ordinary
  // type such as fixed, which would hide the link.
  if (std::wcsncmp(target, L"\\??\\", 4) == 0) return DRIVE_SUBST;
  if (std::wcsstr(target, L"Floppy")) return DRIVE_REMOVABLE;

  ULONG drive_map = 0;
  UCHAR drive_types[32] = {};
  NTSTATUS status = nvx_io().query_device_map(&drive_map, drive_types);
  if (!NT_SUCCESS(status)) {
    nvx_set_last_status(status);
    nvx_trace(TRACE_NT_STATUS, "ERROR: %s: cannot get device map", "nvx_get_drive_type");
    return DRIVE_KIND_ERROR;
  }
  // The map has one type per letter, 'A' at index 0. valid_letter has already limited the index to
  // 0..25.
  int type = drive_types[letter - 'A'];
  // DRIVE_NO_ROOT_DIR means that the map cannot classify the letter; any other value,
  // DRIVE_UNKNOWN included, is final.
  if (type != DRIVE_NO_ROOT_DIR) return type;

  HANDLE root = OpenRootDirectory(letter);
  if (!root) return DRIVE_KIND_ERROR;
  FILE_FS_DEVICE_INFORMATION device = {};
  status = nvx_io().query_volume(root, &device, sizeof device, FileFsDeviceInformation, nullptr);
  // Closed before the status is looked at, so both outcomes release the handle.
  nvx_io().close(root);
  if (!NT_SUCCESS(status)) {
    nvx_set_last_status(status);
    nvx_trace(TRACE_NT_STATUS, "ERROR: %s: cannot get volume type for '%c'", "nvx_get_drive_type", letter);
    return DRIVE_KIND_ERROR;
  }
  return drive_type_from_device(device);
}

// Returns 0 once size and file system name are known, else -1. After -1 the description may be
// partly filled and must not be used.
int nvx_get_volume_information(char letter, nvx_volume_description* d) {
  if (!d) return -1;
  letter = nvx_toupper_ascii(letter);
  // Cleared before the letter is checked, so a refused letter also leaves defined contents. The
  // helpers rely on these zeros.
  std::memset(d, 0, sizeof *d);
  d->letter = letter;
  if (!valid_letter(letter)) return -1;
  HANDLE root = OpenRootDirectory(letter);
  if (!root) return -1;
  if (!get_drive_geometry(root, letter, d) || !get_filesystem_name(root, letter, d)) {
    nvx_io().close(root);
    return -1;
  }
  get_volume_label(root, letter, d);
  std::memset(&d->ntfs_data, 0, sizeof d->ntfs_data);
  // The comparison is exact, so the NTFS request is not sent to other file systems and causes no
  // error trace there.
  if (std::strcmp(d->fs_name, "NTFS") == 0) get_ntfs_data(letter, d);
  get_volume_dirty_flag(letter, d);
  nvx_io().close(root);
  return 0;
}
