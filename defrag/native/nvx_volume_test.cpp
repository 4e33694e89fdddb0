/*
 * Checks drive kinds, volume descriptions and symbolic link queries, mostly against simulated
 * volumes. A test fills a VolumeConfig, builds a Volume from it, injects failures where wanted and
 * mounts it under a letter; the functions under test then reach it through that letter.
 * TraceCapture collects the trace lines, so that the wording of messages is checked along with
 * results. One test asks the running system instead and needs a real C: drive.
 */
#include "defrag/native/nvx_volume.h"

#include <gtest/gtest.h>

#include <cstring>

#include "defrag/native/nvx_io.h"
#include "defrag/native/nvx_memory.h"
#include "defrag/native/sim/sim_builder.h"
#include "defrag/native/sim/sim_router.h"
#include "defrag/native/trace_capture_test_support.h"

namespace {

// Each row sets what the link, the device map and the device would answer, and the expected kind
// shows which of them wins. The "subst" and "floppy" rows carry map type 3 to prove that the link
// is judged first. The "no root" rows use map type 1, so that the device type and characteristics
// decide.
TEST(NvxDriveTypes, KindsFromLinkDeviceMapAndDevice) {
  TraceCapture trace;
  struct row {
    const char* what;
    std::u16string link;
    int map_type;
    ULONG device_type, characteristics;
    int expected;
  } rows[] = {
      {"fixed", u"\\Device\\HarddiskVolume3", 3, 7, 0, 3},
      {"removable", u"\\Device\\HarddiskVolume4", 2, 7, 1, 2},
      {"remote", u"\\Device\\LanmanRedirector", 4, 0x14, 0x10, 4},
      {"cd-rom", u"\\Device\\CdRom0", 5, 2, 1, 5},
      {"ram disk", u"\\Device\\Ramdisk", 6, 7, 0, 6},
      {"unknown", u"\\Device\\Odd", 0, 0x22, 0, 0},
      {"subst", u"\\??\\C:\\projects", 3, 7, 0, DRIVE_SUBST},
      {"floppy", u"\\Device\\Floppy0", 3, 7, 1, 2},
      {"no root: cd-rom file system", u"\\Device\\X", 1, 3, 0, 5},
      {"no root: dvd", u"\\Device\\X", 1, 0x33, 0, 5},
      {"no root: network", u"\\Device\\X", 1, 0x12, 0, 4},
      {"no root: remote disk", u"\\Device\\X", 1, 7, 0x10, 4},
      {"no root: removable disk", u"\\Device\\X", 1, 7, 1, 2},
      {"no root: disk file system", u"\\Device\\X", 1, 8, 0, 3},
      {"no root: unknown device", u"\\Device\\X", 1, 0x22, 1, 0},
      {"no root: other device", u"\\Device\\X", 1, 0x2D, 0, 0},
  };
  // Every row gets its own volume and mount, so no answer carries over from the row before.
  for (const row& r : rows) {
    kvsim::VolumeConfig config;
    config.link_target = r.link;
    config.drive_type = r.map_type;
    config.device_type = r.device_type;
    config.device_characteristics = r.characteristics;
    kvsim::Volume volume(config);
    kvsim::Mount mount('Q', volume);
    EXPECT_EQ(nvx_get_drive_type('Q'), r.expected) << r.what;
    EXPECT_EQ(nvx_get_drive_type('q'), r.expected) << r.what;
  }
  // Refused by the letter check before any request is made, so no mount is needed.
  EXPECT_EQ(nvx_get_drive_type('1'), -1);
  EXPECT_TRUE(trace.contains("ERROR: nvx_get_drive_type: invalid letter 1"));
}

// The system's own answer, Wine's too (which refuses the device map query itself).
TEST(NvxDriveTypes, DeviceMapOfTheSystemNamesEveryLogicalDrive) {
  ULONG drive_map = 0;
  UCHAR drive_types[32] = {};
  // Takes the ntdll table directly, so the answer comes from the system and not from a simulated
  // volume.
  ASSERT_EQ(nvx_ntdll_io_ops().query_device_map(&drive_map, drive_types), STATUS_SUCCESS);
  // Both masks use bit 0 for A:, bit 1 for B: and so on.
  EXPECT_EQ(drive_map, GetLogicalDrives());
  ASSERT_TRUE(drive_map & (1u << ('C' - 'A')));
  for (int i = 0; i < 26; ++i) {
    // The shift binds tighter than the mask, so this tests bit i. Letters without a drive are
    // skipped.
    if (!(drive_map >> i & 1)) continue;
    const wchar_t root[] = {wchar_t(L'A' + i), L':', L'\\', 0};
    EXPECT_EQ(drive_types[i], GetDriveTypeW(root)) << char('A' + i);
  }
  // Holds only on a machine whose C: is a fixed disk.
  EXPECT_EQ(nvx_get_drive_type('C'), DRIVE_FIXED);
}

TEST(NvxDriveTypes, FailuresAreTraced) {
  TraceCapture trace;
  kvsim::VolumeConfig config;
  // Type 1 sends nvx_get_drive_type past the device map to OpenRootDirectory, where the injected
  // open failure strikes.
  config.drive_type = 1;
  kvsim::Volume volume(config);
  volume.inject({kvsim::Request::open});
  kvsim::Mount mount('Q', volume);
  EXPECT_EQ(nvx_get_drive_type('Q'), -1);
  // The expected text stops after "status: ", so the description that follows the code is not
  // fixed by the test.
  EXPECT_TRUE(trace.contains("ERROR: OpenRootDirectory: cannot open \\??\\Q:\\: 0xc00000e9 status: "));
}

// A volume of 100000 clusters of 8 sectors, 4096 bytes each. The label has a non-ASCII letter to
// show that wide characters survive the copy.
kvsim::VolumeConfig ntfs_config() {
  kvsim::VolumeConfig config;
  config.label = u"Daten \u00fcberall";
  config.total_clusters = 100000;
  config.sectors_per_cluster = 8;
  config.mft_zone_start = 2048;
  config.mft_zone_end = 14548;
  return config;
}

TEST(NvxVolumeInformation, NtfsVolumeIsDescribedWhole) {
  TraceCapture trace;
  kvsim::Volume volume(ntfs_config());
  kvsim::add_ntfs_metafiles(volume);
  volume.finalize();
  kvsim::Mount mount('N', volume);
  nvx_volume_description d;
  // Asked in lower case; the description must still carry 'N'.
  ASSERT_EQ(nvx_get_volume_information('n', &d), 0);
  EXPECT_EQ(d.letter, 'N');
  EXPECT_STREQ(d.fs_name, "NTFS");
  EXPECT_EQ(std::wstring(d.label), L"Daten \u00fcberall");
  EXPECT_EQ(d.total_clusters, 100000u);
  EXPECT_EQ(d.bytes_per_cluster, 4096u);
  EXPECT_EQ(d.total_bytes, 100000u * 4096);
  EXPECT_EQ(d.free_bytes, volume.free_clusters() * 4096);
  EXPECT_EQ(d.sectors_per_cluster, 8u);
  EXPECT_EQ(d.bytes_per_sector, 512u);
  EXPECT_EQ(d.ntfs_data.TotalClusters.QuadPart, 100000);
  EXPECT_EQ(d.ntfs_data.BytesPerFileRecordSegment, 1024u);
  EXPECT_EQ(d.ntfs_data.MftStartLcn.QuadPart, 2048);
  EXPECT_EQ(d.ntfs_data.Mft2StartLcn.QuadPart, 50000);
  EXPECT_EQ(d.ntfs_data.MftZoneEnd.QuadPart, 14548);
  EXPECT_EQ(d.is_dirty, 0);
  // The product of cylinders, heads, sectors and sector size. It describes the disk, and so is far
  // larger than the 409600000 bytes of the volume.
  EXPECT_EQ(d.device_capacity, 1000ull * 255 * 63 * 512);
  EXPECT_TRUE(trace.contains("INFO:  get_drive_geometry: N: device capacity = 7.6 GB"));
}

TEST(NvxVolumeInformation, OtherFileSystemsDirtyVolumesAndMissingAnswers) {
  TraceCapture trace;
  kvsim::VolumeConfig config;
  config.fs_name = "FAT32";
  config.label = u"";
  config.dirty = true;
  // Without a disk geometry the call must still succeed, with a capacity of 0.
  config.has_geometry = false;
  kvsim::Volume volume(config);
  kvsim::Mount mount('F', volume);
  nvx_volume_description d;
  // Fills the description with a nonzero pattern, so that the zeros expected below can only come
  // from the call.
  std::memset(&d, 0x5A, sizeof d);
  ASSERT_EQ(nvx_get_volume_information('F', &d), 0);
  EXPECT_STREQ(d.fs_name, "FAT32");
  EXPECT_EQ(d.label[0], 0);
  const unsigned char zeros[sizeof d.ntfs_data] = {};
  EXPECT_EQ(std::memcmp(&d.ntfs_data, zeros, sizeof zeros), 0);
  // No complaint may appear, because the NTFS request is not made for FAT32.
  EXPECT_FALSE(trace.contains("NTFS data"));
  EXPECT_EQ(d.is_dirty, 1);
  EXPECT_TRUE(trace.contains("ERROR: get_volume_dirty_flag: F: volume is dirty! Run CHKDSK to repair it."));
  EXPECT_EQ(d.device_capacity, 0u);
  EXPECT_EQ(nvx_get_volume_information('F', nullptr), -1);
  EXPECT_EQ(nvx_get_volume_information('$', &d), -1);
}

TEST(NvxVolumeInformation, NtfsWithoutItsDataStillDescribes) {
  TraceCapture trace;
  kvsim::Volume volume(ntfs_config());
  // Only the NTFS data request fails; the call must still return 0, with that structure zeroed and
  // the loss traced.
  volume.inject({kvsim::Request::volume_data});
  kvsim::Mount mount('N', volume);
  nvx_volume_description d;
  ASSERT_EQ(nvx_get_volume_information('N', &d), 0);
  EXPECT_EQ(d.ntfs_data.TotalClusters.QuadPart, 0);
  EXPECT_TRUE(trace.contains("ERROR: nvx_get_volume_information: NTFS data is unavailable for N:"));
}

TEST(NvxSymbolicLinks, TargetsAreTerminatedAndFailuresTraced) {
  TraceCapture trace;
  kvsim::VolumeConfig config;
  // 300 characters exceed the 256 the target can hold, so the query fails with 0xc0000023, buffer
  // too small, instead of giving a shortened link.
  config.link_target = std::u16string(300, u'x');
  kvsim::Volume volume(config);
  kvsim::Mount mount('L', volume);
  wchar_t target[256];
  EXPECT_EQ(nvx_query_symbolic_link(L"\\??\\L:", target), -1);
  EXPECT_TRUE(trace.contains("ERROR: nvx_query_symbolic_link: cannot query \\??\\L:: 0xc0000023 status: "));
  // Here the link does not exist, so the trace must say "open" where the case above says "query".
  EXPECT_EQ(nvx_query_symbolic_link(L"\\??\\no such link", target), -1);
  EXPECT_TRUE(trace.contains("ERROR: nvx_query_symbolic_link: cannot open \\??\\no such link: 0x"));
  EXPECT_EQ(nvx_query_symbolic_link(nullptr, target), -1);
  EXPECT_EQ(nvx_query_symbolic_link(L"x", nullptr), -1);
}

}  // namespace
