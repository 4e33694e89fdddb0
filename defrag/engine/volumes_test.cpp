/*
 * Runs the engine's volume list, its check of a single letter and its choice of mutex name against
 * simulated volumes. Each setup becomes a volume, which a mount then puts on a drive letter, and
 * the engine's answers and trace lines are compared with what the setup promises. The engine is
 * initialised at the start of each test, before the calls under test.
 */
#include <windows.h>
#include <winternl.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "defrag/engine/defrag_engine.h"
#include "defrag/engine/engine_platform.h"
#include "defrag/native/nvx_memory.h"
#include "defrag/native/nvx_thread.h"
#include "defrag/native/sim/sim_router.h"
#include "defrag/native/trace_capture_test_support.h"

namespace {

// One letter's volume and the expected outcome: listed says whether the engine must keep it, and
// what only names the case in failure output.
struct letter_setup {
  char letter;
  const char* what;
  kvsim::VolumeConfig config;
  bool listed;
};

kvsim::VolumeConfig config(int drive_type, std::u16string label = u"SIMVOL") {
  kvsim::VolumeConfig c;
  c.drive_type = drive_type;
  c.label = std::move(label);
  return c;
}

// Every letter carries a simulated volume, so that nothing of the machine running the test
// shows in the list.
std::vector<letter_setup> every_letter() {
  std::vector<letter_setup> setups;
  for (char letter = 'A'; letter <= 'Z'; letter++) {
    kvsim::VolumeConfig c = config(3, u"VOL_" + std::u16string(1, char16_t(letter)));
    // A size of its own for each letter shows up entries that were mixed up: C is 67, so it gets
    // 1067 clusters. The letters replaced below lose it again.
    c.total_clusters = 1000 + static_cast<uint64_t>(letter);
    setups.push_back({letter, "fixed", c, true});
  }
  // The index works only because the setups were added in order from A to Z.
  auto at = [&](char letter) -> letter_setup& { return setups[static_cast<size_t>(letter - 'A')]; };
  at('A') = {'A', "removable FAT", config(2), true};
  // Set after the whole entry was replaced, which would otherwise overwrite it.
  at('A').config.fs_name = "FAT";
  at('B') = {'B', "no root: a disk device", config(1), true};
  at('D') = {'D', "CD-ROM", config(5), false};
  at('E') = {'E', "remote", config(4), false};
  at('F') = {'F', "subst", config(3), false};
  at('F').config.link_target = u"\\??\\C:\\projects";
  at('G') = {'G', "dirty", config(3), true};
  at('G').config.dirty = true;
  at('H') = {'H', "260-character label", config(3, std::u16string(260, u'L')), true};
  // Configured as B is; the open request injected in the test is what sets it apart.
  at('J') = {'J', "no answer from the root", config(1), false};
  return setups;
}

TEST(DefragVolumes, ListOfEveryLetterIsFullyDetermined) {
  TraceCapture trace;
  ASSERT_EQ(defrag_initialize(), 0);
  std::vector<letter_setup> setups = every_letter();
  // The volumes are held by pointer so that they stay in place while the vector grows, as the
  // mounts are made from them. Declared first, they are also destroyed after the mounts.
  std::vector<std::unique_ptr<kvsim::Volume>> volumes;
  std::vector<std::unique_ptr<kvsim::Mount>> mounts;
  for (const letter_setup& s : setups) {
    volumes.push_back(std::make_unique<kvsim::Volume>(s.config));
    if (s.letter == 'J') volumes.back()->inject({kvsim::Request::open});
    mounts.push_back(std::make_unique<kvsim::Mount>(s.letter, *volumes.back()));
  }

  volume_entry* list = defrag_list_volumes();
  ASSERT_NE(list, nullptr);
  size_t n = 0;
  for (const letter_setup& s : setups) {
    if (!s.listed) continue;
    SCOPED_TRACE(std::string(1, s.letter) + ": " + s.what);
    // n moves on for listed letters only, so a dropped letter must leave no gap in the engine's
    // list.
    const volume_entry& e = list[n++];
    ASSERT_EQ(e.letter, s.letter);
    EXPECT_EQ(std::string(e.fs_name), s.config.fs_name);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(e.label)), s.config.label);
    // Clusters are 4096 bytes here: C's 1067 make 4370432.
    EXPECT_EQ(e.total_bytes, s.config.total_clusters * 4096);
    EXPECT_EQ(e.removable, s.letter == 'A' ? 1 : 0);
    EXPECT_EQ(e.dirty, s.letter == 'G' ? 1 : 0);
  }
  // 26 letters less D, E, F and J.
  EXPECT_EQ(n, 22u);
  EXPECT_EQ(list[n].letter, 0);
  nvx_free(list);
  EXPECT_EQ(kvsim::open_sim_handles(), 0u);
  // The trace file lies on one of the letters: it is read once they are the machine's again.
  mounts.clear();
  EXPECT_TRUE(trace.contains("INFO:  internal_validate_volume: Disk D: is on cdrom drive."));
  EXPECT_TRUE(trace.contains("INFO:  internal_validate_volume: Disk E: is on remote drive."));
  EXPECT_TRUE(
      trace.contains("INFO:  internal_validate_volume: It seems that F: drive letter is assigned by 'subst' command."));
}

TEST(DefragVolumes, ValidationOfOneLetter) {
  TraceCapture trace;
  ASSERT_EQ(defrag_initialize(), 0);
  kvsim::Volume fixed(config(3)), cdrom(config(5)), remote(config(4));
  kvsim::VolumeConfig subst_config = config(3);
  subst_config.link_target = u"\\??\\C:\\work";
  kvsim::Volume subst(subst_config);
  kvsim::Mount q('Q', fixed), d('D', cdrom), r('R', remote), s('S', subst);
  // Small letters must give the same answer as capitals. '@' and '[' are the characters just
  // before A and just after Z.
  struct row {
    char letter;
    int result;
  } rows[] = {{'q', 0}, {'Q', 0}, {'d', -5}, {'R', -6}, {'s', -7}, {'@', -1}, {'[', -1}};
  for (const row& r : rows) EXPECT_EQ(defrag_validate_volume(r.letter), r.result) << r.letter;
  EXPECT_TRUE(trace.contains("Disk D: is on cdrom drive."));
  EXPECT_TRUE(trace.contains("It seems that S: drive letter"));
  // Letters outside A to Z never reach a device.
  EXPECT_TRUE(trace.contains("ERROR: nvx_get_drive_type: invalid letter @"));
  EXPECT_TRUE(trace.contains("ERROR: nvx_get_drive_type: invalid letter ["));
  EXPECT_FALSE(trace.contains("\\??\\@:"));
  EXPECT_FALSE(trace.contains("\\??\\[:"));
}

// The name the system gives the engine's mutex.
std::wstring mutex_name() {
  // The query writes a UNICODE_STRING, which holds a pointer and so needs the alignment, with its
  // characters in the same buffer. Its Length counts bytes, not characters.
  alignas(8) unsigned char buffer[1024] = {};
  ULONG returned = 0;
  constexpr int kObjectNameInformation = 1;
  if (!NT_SUCCESS(NtQueryObject(nvx_mutex_handle, static_cast<OBJECT_INFORMATION_CLASS>(kObjectNameInformation),
                                buffer, sizeof buffer, &returned)))
    return L"";
  const auto* name = reinterpret_cast<const UNICODE_STRING*>(buffer);
  return std::wstring(name->Buffer, name->Length / sizeof(wchar_t));
}

TEST(DefragVolumes, MutexNameFollowsTheWindowsVersion) {
  // The hooks are shared by the whole test program, so they are copied here and put back below.
  engine_platform saved = engine_system();
  engine_system().os_version = [] { return 51; };
  ASSERT_EQ(defrag_initialize(), 0);
  std::wstring old_name = mutex_name();
  // 60 is the first version that takes the session name. The old name has to be read before this
  // second start sets the mutex handle anew.
  engine_system().os_version = [] { return 60; };
  ASSERT_EQ(defrag_initialize(), 0);
  std::wstring new_name = mutex_name();
  engine_system() = saved;
  EXPECT_EQ(old_name, L"\\BaseNamedObjects\\zephrin_mutex");
  EXPECT_EQ(new_name, L"\\Sessions\\1\\BaseNamedObjects\\zephrin_mutex");
}

}  // namespace
