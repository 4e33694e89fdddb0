// The analysis of volumes imported from images that Debian's own tools made and aged: every
// file's fragments equal the tools' listings (ntfsinfo for NTFS, mshowfat for FAT).
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

#include "defrag/engine/analysis.h"
#include "defrag/engine/job_options.h"
#include "defrag/engine/rb_tree.h"
#include "defrag/native/filelist/nvx_filelist.h"
#include "defrag/native/nvx_memory.h"
#include "defrag/native/nvx_ring.h"
#include "defrag/native/nvx_startup.h"
#include "defrag/native/sim/sim_image_import.h"
#include "defrag/native/sim/sim_router.h"
#include "testing/support/test_paths.h"

namespace {

// Imports three aged volume images, runs the real analysis on each through a simulated mount, and
// compares the fragment count of the listed files with a text listing stored beside the image. The
// mount must exist before run_analysis is called. The analysis leaves a circular file list and a
// tree of fragmented files in a job built by hand, and the test checks the two separately before
// it releases them itself.
constexpr char kLetter = 'Q';

TEST(ImageAnalysis, FragmentsEqualTheToolsListings) {
  ASSERT_EQ(nvx_init(), 0);
  struct row {
    const char* image;
    int fs_type;
    bool whole_path;  // FAT: listed by path; NTFS: by name, after the importer's record prefix
  } rows[] = {{"aged_ntfs", FS_NTFS, false}, {"aged_fat32", FS_FAT32, true}, {"aged_fat12", FS_FAT12, true}};
  for (const row& r : rows) {
    std::string problem;
    std::string path = kvtest::fixture_path(std::string("defrag/") + r.image + ".img");
    auto volume = kvsim::import_image_volume(path.c_str(), &problem);
    ASSERT_TRUE(volume) << r.image << ": " << problem;
    std::map<std::wstring, uint64_t> listed;
    std::ifstream listing(kvtest::fixture_path(std::string("defrag/") + r.image + ".frags"));
    uint64_t fragmented_listed = 0;
    // The split is at the last space, so a name may hold spaces: "my file.txt 3" gives "my
    // file.txt" and 3.
    for (std::string line; std::getline(listing, line);) {
      size_t space = line.rfind(' ');
      std::string name = line.substr(0, space);
      for (char& c : name)
        if (c == '/') c = '\\';
      uint64_t fragments = std::stoull(line.substr(space + 1));
      listed[std::wstring(name.begin(), name.end())] = fragments;
      fragmented_listed += fragments > 1;
    }
    // Only listed names enter `found`, so an empty or unopened listing would make both maps empty
    // and equal; this stops that.
    ASSERT_GE(listed.size(), 3u) << r.image;

    kvsim::Mount mount(kLetter, *volume);
    job_context job{};
    job.volume_letter = kLetter;
    job.job_kind = JK_ANALYZE;
    job.win_version = 61;
    job.termination_check.store([](job_context*) { return 0; });
    get_options(&job);
    ASSERT_EQ(run_analysis(&job), 0) << r.image;
    EXPECT_EQ(job.fs_type, r.fs_type) << r.image;
    std::map<std::wstring, uint64_t> found;
    const std::wstring root = std::wstring(L"\\??\\") + wchar_t(kLetter) + L":\\";
    // The body runs before the test because the ring ends where it began; the list must hold at
    // least one entry.
    nvx_filelist_entry* e = job.filelist;
    do {
      std::wstring key = r.whole_path ? std::wstring(e->path).substr(root.size()) : std::wstring(e->name);
      // Only the text up to the first underscore is cut, so "12_a_b" becomes "a_b".
      if (!r.whole_path && key.find(L'_') != std::wstring::npos) key = key.substr(key.find(L'_') + 1);
      // Files the listing does not name are passed over, while a listed file the engine missed
      // leaves the maps unequal.
      if (listed.count(key)) found[key] = e->disposition.fragments;
      e = e->next;
    } while (e != job.filelist);
    EXPECT_EQ(found, listed) << r.image;
    // Every fragmented file of the listing is in the engine's list of fragmented files.
    uint64_t fragmented_found = 0;
    rb_cursor cursor{job.fragmented_files_list, nullptr};
    for (void* item = rb_cursor_next(&cursor); item; item = rb_cursor_next(&cursor)) {
      auto* f = static_cast<nvx_filelist_entry*>(item);
      std::wstring key = r.whole_path ? std::wstring(f->path).substr(root.size()) : std::wstring(f->name);
      if (!r.whole_path && key.find(L'_') != std::wstring::npos) key = key.substr(key.find(L'_') + 1);
      // Adds 1 for a listed file and 0 for others, such as system files absent from the listing.
      fragmented_found += listed.count(key);
    }
    EXPECT_EQ(fragmented_found, fragmented_listed) << r.image;
    rb_free_tree(job.fragmented_files_list, nullptr);
    nvx_free_filelist(job.filelist);
    nvx_ring_destroy(&job.free_regions);
    free_job_settings(&job);
  }
}

}  // namespace
