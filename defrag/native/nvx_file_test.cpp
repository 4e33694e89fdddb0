/*
 * Exercises opening, buffering, writing, deleting, directory creation and control requests through
 * the nvx file calls, partly on real files and partly on a simulated volume. Results on real files
 * are checked through ordinary streams and Win32 calls, so a wrong path or a lost byte shows up
 * outside the layer under test. A TraceCapture, where a test has one, collects the error lines,
 * which are part of the expected behaviour. In the simulator tests a volume is built first and
 * then mounted on a drive letter, after which the same native paths lead to it.
 */
#include "defrag/native/nvx_file.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "defrag/native/nvx_startup.h"
#include "defrag/native/sim/sim_router.h"
#include "defrag/native/trace_capture_test_support.h"
#include "testing/support/test_paths.h"

namespace {

class NvxFiles : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(nvx_init(), 0); }
  std::string path(const std::string& name) {
    // The process id keeps runs that overlap in time from sharing files.
    return kvtest::scratch_dir() + "\\" + name + std::to_string(GetCurrentProcessId());
  }
  // Each byte is widened by itself, which is right only for ASCII paths. The prefix turns a Win32
  // path into the native form that the nvx calls take.
  static std::wstring native(const std::string& p) { return L"\\??\\" + std::wstring(p.begin(), p.end()); }
  static std::string contents(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static void write_file(const std::string& p, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // next call opens the file. Earlier contents are replaced.
    std::ofstream(p, std::ios::binary) << text;
  }
};

TEST_F(NvxFiles, ModesOpenCreateOrRefuse) {
  TraceCapture trace;
  std::string missing = path("missing");
  std::string present = path("present");
  DeleteFileA(missing.c_str());
  write_file(present, "0123456789");
  struct row {
    const char* mode;
    bool on_missing;  // opens a missing file (creating it)
    const char* written_over;  // contents of "present" after writing "ab" at the start
  } rows[] = {
      {"r", false, nullptr},          {"x", false, nullptr},        {"r+", false, "ab23456789"},
      {"w", true, "ab"},              {"w+", true, "ab"},           {"a", true, "0123456789ab"},
      {"a+", true, "0123456789ab"},
  };
  for (const row& r : rows) {
    // The result is null for the modes that refuse a missing file, and the null goes on to
    // nvx_fclose, which has to accept it.
    nvx_file* created = nvx_fopen(native(missing).c_str(), r.mode);
    EXPECT_EQ(created != nullptr, r.on_missing) << r.mode;
    nvx_fclose(created);
    // Both files go back to their starting state, so that no row sees what the row before it
    // created or wrote.
    DeleteFileA(missing.c_str());
    write_file(present, "0123456789");
    nvx_file* file = nvx_fopen(native(present).c_str(), r.mode);
    ASSERT_NE(file, nullptr) << r.mode;
    // Modes "r" and "x" open the file but refuse the write, which must give 0 and leave all ten
    // digits alone. "r+" replaces the first two digits, the "w" modes empty the file first, and
    // the "a" modes write behind the last digit.
    uint32_t written = nvx_fwrite("ab", 2, file);
    nvx_fclose(file);
    if (r.written_over) {
      EXPECT_EQ(written, 2u) << r.mode;
      EXPECT_EQ(contents(present), r.written_over) << r.mode;
    } else {
      EXPECT_EQ(written, 0u) << r.mode;
      EXPECT_EQ(contents(present), "0123456789") << r.mode;
    }
  }
  // 0xc0000034 is the native status for a name that was not found.
  EXPECT_TRUE(trace.contains("ERROR: nvx_fopen: cannot open " + std::string("\\??\\") + missing + ": 0xc0000034 status: "));
  EXPECT_TRUE(trace.contains("ERROR: nvx_fwrite_helper: cannot write to a file: 0x"));
  EXPECT_EQ(nvx_fopen(nullptr, "r"), nullptr);
  EXPECT_EQ(nvx_fopen(native(present).c_str(), nullptr), nullptr);
  EXPECT_TRUE(trace.contains("ERROR: nvx_fopen: the first parameter is incorrect"));
  EXPECT_TRUE(trace.contains("ERROR: nvx_fopen: the second parameter is incorrect"));
}

TEST_F(NvxFiles, BufferedWritesHoldWhatFitsAndWriteTheRest) {
  std::string p = path("buffered");
  DeleteFileA(p.c_str());
  // The buffer holds 16 bytes. The first ten fit and stay in memory. The next ten would make 20,
  // so the first ten are written out and the second ten take their place.
  nvx_file* file = nvx_fbopen(native(p).c_str(), "w", 16);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(nvx_fwrite("AAAAAAAAAA", 10, file), 10u);
  EXPECT_EQ(contents(p), "");
  EXPECT_EQ(nvx_fwrite("BBBBBBBBBB", 10, file), 10u);
  EXPECT_EQ(contents(p), "AAAAAAAAAA");  // the first ten had to make room
  // A block as large as the whole buffer is not held back: the ten waiting bytes go out first,
  // then these 16, which keeps the order and gives 36 bytes on disk.
  EXPECT_EQ(nvx_fwrite("CCCCCCCCCCCCCCCC", 16, file), 16u);
  EXPECT_EQ(contents(p), "AAAAAAAAAABBBBBBBBBBCCCCCCCCCCCCCCCC");
  EXPECT_EQ(nvx_fwrite("DD", 2, file), 2u);
  EXPECT_EQ(nvx_fflush(file), 0);
  EXPECT_EQ(contents(p).size(), 36u);  // flushing the system's buffers leaves ours alone
  // Closing writes what the buffer still holds, here the two last bytes.
  nvx_fclose(file);
  EXPECT_EQ(contents(p), "AAAAAAAAAABBBBBBBBBBCCCCCCCCCCCCCCCCDD");
  EXPECT_EQ(nvx_fwrite(nullptr, 1, file == nullptr ? nullptr : nullptr), 0u);
}

TEST_F(NvxFiles, DirectoriesAndDeletion) {
  TraceCapture trace;
  std::string dir = path("folder");
  RemoveDirectoryA(dir.c_str());
  EXPECT_EQ(nvx_create_directory(native(dir).c_str()), 0);
  EXPECT_EQ(GetFileAttributesA(dir.c_str()) & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);
  // The line count is taken so that the second creation can be shown to succeed without tracing
  // anything.
  size_t before = trace.lines().size();
  EXPECT_EQ(nvx_create_directory(native(dir).c_str()), 0);  // already there: no complaint
  EXPECT_EQ(trace.lines().size(), before);
  // The parent of the last component does not exist: only one level is created per call, so this
  // must fail.
  std::string inner = dir + "\\missing\\inner";
  EXPECT_EQ(nvx_create_directory(native(inner).c_str()), -1);
  EXPECT_TRUE(trace.contains("ERROR: nvx_create_directory: cannot create \\??\\" + inner + ": 0x"));

  std::string file = dir + "\\report.txt";
  write_file(file, "x");
  EXPECT_EQ(nvx_delete_file(native(file).c_str()), 0);
  EXPECT_EQ(GetFileAttributesA(file.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(nvx_delete_file(native(file).c_str()), -1);
  EXPECT_TRUE(trace.contains("ERROR: nvx_delete_file: cannot delete \\??\\" + file + ": 0xc0000034 status: "));
  EXPECT_EQ(nvx_delete_file(nullptr), -1);
  EXPECT_EQ(nvx_create_directory(nullptr), -1);
  RemoveDirectoryA(dir.c_str());
}

TEST_F(NvxFiles, PathsTooLongForTheSystemAreRefusedNotCut) {
  // A native string keeps its length in bytes in 16 bits, so 32767 characters is the most it can
  // hold. This path has 40007 characters, or 80014 bytes; cut to 16 bits that would be 14478
  // bytes, and a different, shorter path would be opened or deleted.
  std::wstring long_path = L"\\??\\C:\\" + std::wstring(40000, L'a');
  EXPECT_EQ(nvx_fopen(long_path.c_str(), "r"), nullptr);
  EXPECT_EQ(nvx_delete_file(long_path.c_str()), -1);
}

TEST_F(NvxFiles, DeletingAndCreatingOnASimulatedVolume) {
  TraceCapture trace;
  kvsim::VolumeConfig config;
  config.fs_name = "FAT32";
  config.total_clusters = 1000;
  kvsim::Volume volume(config);
  // The file takes five of the 1000 clusters, starting at 100. Deleting it must give them back,
  // hence the full 1000 further down.
  kvsim::File& f = volume.add_file(64, kvsim::kRootRecord, u"old.txt", false);
  f.streams.push_back(kvsim::Stream());
  volume.append_run(64, 0, 100, 5);
  volume.finalize();
  kvsim::Mount mount('S', volume);
  EXPECT_EQ(nvx_delete_file(L"\\??\\S:\\fraglist.luar"), -1);
  EXPECT_TRUE(trace.contains("ERROR: nvx_delete_file: cannot delete \\??\\S:\\fraglist.luar: 0xc0000034 status: "));
  // The name was stored in lower case; finding it in upper case shows that the lookup ignores
  // case.
  EXPECT_EQ(nvx_delete_file(L"\\??\\S:\\OLD.TXT"), 0);
  EXPECT_FALSE(volume.has_file(64));
  EXPECT_EQ(volume.free_clusters(), 1000u);
  std::string problem;
  EXPECT_TRUE(volume.clusters_consistent(&problem)) << problem;
  EXPECT_EQ(nvx_create_directory(L"\\??\\S:\\reports"), 0);
  // A name that differs only in case counts as the directory already there, so the root ends up
  // with one child.
  EXPECT_EQ(nvx_create_directory(L"\\??\\S:\\Reports"), 0);
  EXPECT_EQ(volume.children(kvsim::kRootRecord).size(), 1u);
}

TEST_F(NvxFiles, ControlRequestsGoToTheirPathAndReportTheirCode) {
  TraceCapture trace;
  kvsim::VolumeConfig config;
  config.fs_name = "FAT32";
  config.dirty = true;
  kvsim::Volume volume(config);
  kvsim::Mount mount('S', volume);
  // Without a trailing backslash the path names the volume itself and not its root directory, as
  // volume requests need.
  nvx_file* file = nvx_fopen(L"\\??\\S:", "r");
  ASSERT_NE(file, nullptr);
  // Neither starting value is a possible answer, so the checks prove that both variables were
  // written.
  uint32_t flags = 0xFFFF, returned = 99;
  EXPECT_EQ(nvx_ioctl(file, FSCTL_IS_VOLUME_DIRTY, nullptr, &flags, sizeof flags, &returned), 0);
  EXPECT_EQ(flags, 1u);
  EXPECT_EQ(returned, 4u);
  DISK_GEOMETRY geometry;
  EXPECT_EQ(nvx_ioctl(file, IOCTL_DISK_GET_DRIVE_GEOMETRY, "geometry", &geometry, sizeof geometry, nullptr), 0);
  EXPECT_EQ(geometry.BytesPerSector, 512u);
  unsigned char data[96];
  std::memset(data, 0xEE, sizeof data);
  // The volume is FAT32, so the request for NTFS data is refused. The 0xEE fill makes the clearing
  // of the buffer visible even though the request fails.
  EXPECT_EQ(nvx_ioctl(file, FSCTL_GET_NTFS_VOLUME_DATA, nullptr, data, sizeof data, &returned), -1);
  EXPECT_EQ(data[0], 0);  // the answer buffer is cleared first
  EXPECT_EQ(returned, 0u);
  EXPECT_TRUE(trace.contains("ERROR: nvx_ioctl: IOCTL 589924 failed: 0xc0000010 status: "));
  // With a description the trace names the request by it; without one, as in the call before, it
  // shows the control code in decimal.
  EXPECT_EQ(nvx_ioctl(file, FSCTL_GET_NTFS_VOLUME_DATA, "get_ntfs_data: ntfs data request", data, 96, nullptr), -1);
  EXPECT_TRUE(trace.contains("ERROR: nvx_ioctl: get_ntfs_data: ntfs data request failed: 0xc0000010 status: "));
  EXPECT_EQ(nvx_ioctl(nullptr, FSCTL_IS_VOLUME_DIRTY, nullptr, nullptr, 0, nullptr), -1);
  EXPECT_TRUE(trace.contains("ERROR: nvx_ioctl: the first parameter is incorrect"));
  nvx_fclose(file);
  EXPECT_EQ(kvsim::open_sim_handles(), 0u);
}

}  // namespace
