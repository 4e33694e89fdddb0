// The built-in MBR boot code run by SeaBIOS in a PC emulator. Each partition's first sector is a
// tiny program that writes "P", its partition number, the drive in DL and the low byte of the
// LBA that DS:SI's entry names to the serial port, then ends the emulator through its debug
// exit port. SeaBIOS's serial console carries the menu and the keys typed.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_schemes.h"
#include "engine/disk/tables/pc_table.h"
#include "testing/support/memory_disk.h"
#include "testing/support/run_command.h"
#include "testing/support/test_paths.h"

namespace {

constexpr u64 MiB = 1048576;
constexpr u8 EXIT_CODE = 0x21;  // the emulator then exits with (0x21 << 1) | 1

std::vector<u8> tiny_boot_sector(char id) {
  std::vector<u8> code = {
      0x88, 0xD3,                // mov bl, dl
      0xBA, 0xF8, 0x03,          // mov dx, 0x3F8
      0xB0, 'P', 0xEE,           // mov al, 'P'; out dx, al
      0xB0, static_cast<u8>(id), 0xEE,
      0x88, 0xD8, 0xEE,          // mov al, bl; out dx, al
      0x8A, 0x44, 0x08, 0xEE,    // mov al, [si + 8]; out dx, al
      0xBA, 0xF4, 0x00,          // mov dx, 0xF4
      0xB0, EXIT_CODE, 0xEE,     // mov al, EXIT_CODE; out dx, al
      0xF4, 0xEB, 0xFD,          // hlt; jmp back
  };
  code.resize(512, 0);
  code[510] = 0x55;
  code[511] = 0xAA;
  return code;
}

struct Slot {
  u64 offset;
  bool active = false;
  bool signed_sector = true;
};

// A disk image whose MBR the engine writes (built-in boot code, entries 1 to 4 in slot order)
// with a tiny program at each partition's start. Returns its path.
std::string make_disk(const std::string& name, u64 size, const std::vector<Slot>& slots) {
  kvtest::DiskGuard disk(kvtest::make_memory_disk({}, 512, size));
  disk->scheme = &scheme_i386;
  partition_list* list = nullptr;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    partition_record* p = create_partition_record(&scheme_i386);
    p->part_offset = slots[i].offset;
    p->part_size = MiB;
    p->type_i386 = 0x83;
    p->order = static_cast<u32>(i + 1);
    p->status = slots[i].active ? STATUS_PRIMARY_BOOT : STATUS_PRIMARY;
    int listed;
    list = partition_list_insert(list, p, 0, &listed);
  }
  const u64 end_of_disk = size;
  disk->disk_size = size + 64 * MiB;  // lets an entry point past the image's end
  EXPECT_EQ(write_table_i386(disk, list, 0, 0), 0);
  partition_list_free(list);
  const std::string path = kvtest::scratch_dir() + "/" + name;
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(kvtest::memory_disk_state(disk).bytes.data()), 512);
    for (std::size_t i = 0; i < slots.size(); ++i) {
      if (slots[i].offset >= end_of_disk) continue;
      std::vector<u8> sector = tiny_boot_sector(static_cast<char>('1' + i));
      if (!slots[i].signed_sector) sector[511] = 0;
      out.seekp(static_cast<std::streamoff>(slots[i].offset));
      out.write(reinterpret_cast<const char*>(sector.data()), 512);
    }
  }
  std::filesystem::resize_file(path, end_of_disk);
  return path;
}

std::string make_floppy() {
  const std::string path = kvtest::scratch_dir() + "/floppy.img";
  std::vector<u8> image(1474560, 0);
  const std::vector<u8> sector = tiny_boot_sector('F');
  std::copy(sector.begin(), sector.end(), image.begin());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), 1474560);
  return path;
}

struct Emulated {
  std::string serial;
  int status;
};

Emulated boot(const std::string& disk, const std::string& keys, const std::string& floppy = "") {
  const kvtest::CommandResult result = kvtest::run_command(std::string("bash ") + MBR_BOOT_SCRIPT + " " +
                                                           kvtest::scratch_dir() + " " + disk + " '" + keys +
                                                           "' " + floppy);
  return {result.output, result.status};
}

// What the tiny program of partition id wrote: its mark, the drive and the entry's LBA byte.
std::string booted(char id, u8 drive, u64 offset) {
  return std::string("P") + id + static_cast<char>(drive) + static_cast<char>(offset / 512 & 0xFF);
}

int menus(const std::string& serial) {
  int count = 0;
  for (std::size_t at = serial.find("1 2 3 4 F:"); at != std::string::npos; at = serial.find("1 2 3 4 F:", at + 1))
    ++count;
  return count;
}

class MbrBootCode : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kvtest::run_command("command -v qemu-system-i386").status != 0) GTEST_SKIP() << "no qemu-system-i386";
  }
};

constexpr int BOOTED = (EXIT_CODE << 1) | 1;

TEST_F(MbrBootCode, BootsTheActiveEntry) {
  const std::string disk =
      make_disk("active.img", 64 * MiB, {{MiB}, {3 * MiB + 512, true}, {5 * MiB}, {7 * MiB}});
  const Emulated run = boot(disk, "");
  EXPECT_EQ(run.status, BOOTED);
  EXPECT_NE(run.serial.find(booted('2', 0x80, 3 * MiB + 512)), std::string::npos) << run.serial;
  EXPECT_EQ(menus(run.serial), 0);
}

TEST_F(MbrBootCode, MenuKeysBootAnEntryOrTheFloppy) {
  const std::string disk = make_disk("menu.img", 64 * MiB, {{MiB}, {3 * MiB}, {5 * MiB}, {7 * MiB}});
  Emulated run = boot(disk, "2");
  EXPECT_EQ(run.status, BOOTED);
  EXPECT_EQ(menus(run.serial), 1);
  EXPECT_NE(run.serial.find(booted('2', 0x80, 3 * MiB)), std::string::npos) << run.serial;
  run = boot(disk, "f", make_floppy());
  EXPECT_EQ(run.status, BOOTED);
  EXPECT_NE(run.serial.find(booted('F', 0x00, 0)), std::string::npos) << run.serial;
}

TEST_F(MbrBootCode, UnsignedOrMissingSectorsShowTheMenuAgain) {
  // Entry 1 has no 55 AA, entry 4 points past the disk's end: both lead back to the menu.
  const std::string disk =
      make_disk("bad.img", 64 * MiB, {{MiB, false, false}, {3 * MiB}, {5 * MiB}, {100 * MiB}});
  const Emulated run = boot(disk, "1x42");
  EXPECT_EQ(run.status, BOOTED);
  EXPECT_EQ(menus(run.serial), 4);
  EXPECT_NE(run.serial.find(booted('2', 0x80, 3 * MiB)), std::string::npos) << run.serial;
}

TEST_F(MbrBootCode, PacketReadBeyondTheChsLimit) {
  const u64 at = 10 * 1024 * MiB;
  const std::string disk = make_disk("large.img", 12 * 1024 * MiB, {{MiB}, {at, true}});
  const Emulated run = boot(disk, "");
  EXPECT_EQ(run.status, BOOTED);
  EXPECT_NE(run.serial.find(booted('2', 0x80, at)), std::string::npos) << run.serial;
}

}  // namespace
