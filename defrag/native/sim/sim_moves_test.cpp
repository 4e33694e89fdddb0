// The simulated volume's move rules, asked directly through the native layer's table.
#include <gtest/gtest.h>

#include <string>

#include "defrag/native/filelist/nvx_defrag_open.h"
#include "defrag/native/nvx_io.h"
#include "defrag/native/nvx_startup.h"
#include "defrag/native/sim/sim_builder.h"
#include "defrag/native/sim/sim_router.h"

namespace {

// File ids above the first 16 records, which the move rules treat as metafiles on NTFS.
constexpr uint64_t kPlain = 64, kCompressed = 65, kEncrypted = 66, kDirectory = 67;

// One small volume with a file for each kind of rule. The files lie between LCN 2000 and 2301,
// which leaves 5000 and up free as targets; the tests rely on these places.
std::unique_ptr<kvsim::Volume> rules_volume(bool ntfs, int version = 61) {
  kvsim::VolumeConfig config;
  config.fs_name = ntfs ? "NTFS" : "FAT32";
  config.total_clusters = 8192;
  // Both ends belong to the zone. Below version 51 an NTFS volume refuses targets in it, so a move
  // to 500 tells the versions apart.
  config.mft_zone_start = 16;
  config.mft_zone_end = 1000;
  config.version = version;
  // Successful moves are what counts towards the four; a refused one does not bring the checkpoint
  // nearer.
  config.checkpoint_every = 4;
  auto v = std::make_unique<kvsim::Volume>(config);
  if (ntfs) kvsim::add_ntfs_metafiles(*v);
  v->add_file(kPlain, kvsim::kRootRecord, u"plain.dat", false).streams.push_back(kvsim::Stream());
  v->append_run(kPlain, 0, 2000, 8);
  kvsim::File& c = v->add_file(kCompressed, kvsim::kRootRecord, u"packed.dat", false);
  c.attributes |= 0x800;
  c.streams.push_back(kvsim::Stream());
  // The move rule reads this flag of the stream, not the file's attribute, when it asks for whole
  // compression units.
  c.streams[0].compressed = true;
  // Two units of 16 clusters: the first holds 5 clusters and a hole of 11 (VCN 0 to 15), the
  // second is full (VCN 16 to 31).
  v->append_run(kCompressed, 0, 2100, 5);
  v->append_hole(kCompressed, 0, 11);
  v->append_run(kCompressed, 0, 2110, 16);
  kvsim::File& e = v->add_file(kEncrypted, kvsim::kRootRecord, u"secret.dat", false);
  // This bit makes the move depend on the access of the handle: without a right to read or write
  // data it is refused.
  e.attributes |= 0x4000;
  e.streams.push_back(kvsim::Stream());
  v->append_run(kEncrypted, 0, 2200, 4);
  v->add_file(kDirectory, kvsim::kRootRecord, u"folder", true).streams.push_back(kvsim::Stream());
  v->file(kDirectory).streams.back().type = 0xA0;
  v->file(kDirectory).streams.back().name = u"$I30";
  // The runs go to stream 1, so the index pushed above must be the directory's second stream.
  v->append_run(kDirectory, 1, 2300, 2);
  v->finalize();
  return v;
}

// One move request as the engine sends it: a handle of the file opened for moving.
NTSTATUS request(char letter, const wchar_t* name, uint32_t attributes, uint64_t vcn, uint64_t lcn, uint32_t count) {
  wchar_t volume_path[] = L"\\??\\S:";
  // Index 4 is the drive letter, behind the four characters of the prefix.
  volume_path[4] = static_cast<wchar_t>(letter);
  UNICODE_STRING us;
  nvx_path_string(&us, volume_path);
  HANDLE volume = nullptr;
  NTSTATUS status = nvx_io().create_file(&volume, SYNCHRONIZE, &us, 0, 0, 7, FILE_OPEN, 0);
  if (!NT_SUCCESS(status)) return status;
  std::wstring path = std::wstring(L"\\??\\S:\\") + name;
  nvx_filelist_entry entry{};
  // The entry borrows the buffer of `path`, which must therefore outlive the open call.
  entry.path = path.data();
  entry.attributes = attributes;
  HANDLE file = nullptr;
  status = nvx_defrag_fopen(&entry, &file, DEFRAG_OPEN_MOVE);
  // A failed open is returned as the result, so the caller sees one status whichever step refused.
  if (NT_SUCCESS(status)) {
    MOVE_FILE_DATA data = {};
    data.FileHandle = file;
    data.StartingVcn.QuadPart = static_cast<LONGLONG>(vcn);
    data.StartingLcn.QuadPart = static_cast<LONGLONG>(lcn);
    data.ClusterCount = count;
    ULONG_PTR returned = 0;
    // The request goes to the volume handle; the file to be moved is named by the handle inside
    // the data.
    status = nvx_io().fs_control(volume, FSCTL_MOVE_FILE, &data, sizeof data, nullptr, 0, &returned);
    nvx_io().close(file);
  }
  nvx_io().close(volume);
  return status;
}

TEST(SimMoves, RulesOfAFileSystem) {
  ASSERT_EQ(nvx_init(), 0);
  // How the less obvious rows come out: 8190 + 8 passes the volume's 8192 clusters, and VCN 4 + 8
  // passes the 8 of plain.dat. In packed.dat, 5 clusters from VCN 0 end at the hole and may move,
  // while 3 end inside the unit's data. VCN 17 is no multiple of 16, although its 15 clusters
  // reach the end of the file, and VCN 5 is itself a hole.
  struct row {
    const char* name;
    bool ntfs;
    int version;
    const wchar_t* file;
    // What the list entry tells the open call, not what the volume holds: secret.dat is encrypted
    // there but gets 0 here, so the open is not told of it.
    uint32_t attributes;
    uint64_t vcn, lcn;
    uint32_t count;
    NTSTATUS status;
  } rows[] = {
      {"plain move", true, 61, L"plain.dat", 0, 0, 5000, 8, STATUS_SUCCESS},
      {"target in use", true, 61, L"plain.dat", 0, 0, 2100, 8, STATUS_ALREADY_COMMITTED},
      {"target past the volume", true, 61, L"plain.dat", 0, 0, 8190, 8, STATUS_INVALID_PARAMETER},
      {"past the file's end", true, 61, L"plain.dat", 0, 4, 5000, 8, STATUS_INVALID_PARAMETER},
      {"into the MFT zone on NT 5.0", true, 50, L"plain.dat", 0, 0, 500, 8, STATUS_ALREADY_COMMITTED},
      {"into the MFT zone on XP", true, 51, L"plain.dat", 0, 0, 500, 8, STATUS_SUCCESS},
      {"a metafile", true, 61, L"$LogFile", 0, 0, 5000, 4, STATUS_ACCESS_DENIED},
      {"the MFT's first records", true, 61, L"$MFT", 0, 0, 5000, 2, STATUS_ACCESS_DENIED},
      {"encrypted without a data right", true, 61, L"secret.dat", 0, 0, 5000, 4, STATUS_ACCESS_DENIED},
      {"compressed unit", true, 61, L"packed.dat", 0x800, 0, 5000, 5, STATUS_SUCCESS},
      {"compressed unit, cut", true, 61, L"packed.dat", 0x800, 0, 5000, 3, STATUS_INVALID_PARAMETER},
      {"compressed, not at a unit", true, 61, L"packed.dat", 0x800, 17, 5000, 15, STATUS_INVALID_PARAMETER},
      {"compressed hole", true, 61, L"packed.dat", 0x800, 5, 5000, 2, STATUS_INVALID_PARAMETER},
      {"FAT directory's first cluster", false, 61, L"folder", 0x10, 0, 5000, 1, STATUS_ACCESS_DENIED},
      {"FAT directory's second cluster", false, 61, L"folder", 0x10, 1, 5000, 1, STATUS_SUCCESS},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // A fresh volume for each row, so that clusters moved or freed by one row cannot change the
    // answer to the next.
    auto volume = rules_volume(r.ntfs, r.version);
    kvsim::Mount mount('S', *volume);
    EXPECT_EQ(request('S', r.file, r.attributes, r.vcn, r.lcn, r.count), r.status);
    std::string problem;
    // Checked after refusals as well: a refused move must leave maps and clusters in agreement.
    EXPECT_TRUE(volume->clusters_consistent(&problem)) << problem;
    EXPECT_EQ(volume->integrity_problem(), "");
    // The counter rises on success alone, which shows that a refused request was not carried out
    // as a normal move.
    EXPECT_EQ(volume->move_requests(), r.status == STATUS_SUCCESS ? 1u : 0u);
  }
}

// NTFS reuses clusters freed by a move only after a checkpoint; until then the bitmap shows
// them in use and a move into them is refused.
TEST(SimMoves, FreedClustersWaitForACheckpoint) {
  auto volume = rules_volume(true);
  kvsim::Mount mount('S', *volume);
  ASSERT_EQ(request('S', L"plain.dat", 0, 0, 5000, 8), STATUS_SUCCESS);
  // Clusters 2000 to 2007 are empty but still pending from the first move. This refusal is not
  // counted towards the checkpoint.
  EXPECT_EQ(request('S', L"plain.dat", 0, 0, 2000, 8), STATUS_ALREADY_COMMITTED);
  // Three more successes make four, which triggers the checkpoint. Each goes to a new place, as
  // the clusters just left are pending too.
  for (uint64_t lcn : {6000, 6100, 6200}) ASSERT_EQ(request('S', L"plain.dat", 0, 0, lcn, 8), STATUS_SUCCESS);
  EXPECT_EQ(request('S', L"plain.dat", 0, 0, 2000, 8), STATUS_SUCCESS);  // the 4th request was a checkpoint
  // Five successful moves of 8 clusters; the refused one adds nothing.
  EXPECT_EQ(volume->moved_clusters(), 40u);
}

// The file handle inside the request must belong to the volume the request goes to.
TEST(SimMoves, FileHandleOfAnotherVolumeIsRefused) {
  // The volumes are alike: plain.dat has the same id and place on both, and 5000 is free on both.
  // A lookup by file id alone would thus find a file on T and move it, so the refusal must come
  // from the handle's volume.
  auto a = rules_volume(true), b = rules_volume(true);
  kvsim::Mount mount_a('S', *a), mount_b('T', *b);
  UNICODE_STRING us;
  nvx_path_string(&us, L"\\??\\T:");
  HANDLE volume_t = nullptr;
  ASSERT_EQ(nvx_io().create_file(&volume_t, SYNCHRONIZE, &us, 0, 0, 7, FILE_OPEN, 0), STATUS_SUCCESS);
  nvx_filelist_entry entry{};
  wchar_t path[] = L"\\??\\S:\\plain.dat";
  entry.path = path;
  HANDLE file = nullptr;
  ASSERT_EQ(nvx_defrag_fopen(&entry, &file, DEFRAG_OPEN_MOVE), STATUS_SUCCESS);
  // Zeroed, so the move starts at VCN 0 and would cover all 8 clusters of the file.
  MOVE_FILE_DATA data = {};
  data.FileHandle = file;
  data.StartingLcn.QuadPart = 5000;
  data.ClusterCount = 8;
  ULONG_PTR returned = 0;
  EXPECT_EQ(nvx_io().fs_control(volume_t, FSCTL_MOVE_FILE, &data, sizeof data, nullptr, 0, &returned),
            STATUS_INVALID_PARAMETER);
  EXPECT_EQ(nvx_io().fs_control(file, FSCTL_MOVE_FILE, &data, sizeof data, nullptr, 0, &returned),
            STATUS_INVALID_PARAMETER);  // sent to the file instead of its volume
  nvx_io().close(file);
  nvx_io().close(volume_t);
  // The counts are unsigned, so a sum of zero means that neither volume carried out a move.
  EXPECT_EQ(a->move_requests() + b->move_requests(), 0u);
}

}  // namespace
