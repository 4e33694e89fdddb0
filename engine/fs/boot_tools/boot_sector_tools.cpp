// The NTFS, FAT32 and HFS/HFS+ boot-sector tools. The words that would copy one sector over the
// other are accepted and write nothing.
#include "engine/fs/boot_tools/boot_sector_tools.h"

#include <cstring>
#include <vector>

#include "engine/disk/device/disk_record.h"
#include "engine/disk/device/io_redirection.h"
#include "engine/disk/base/engine_log.h"
#include "engine/disk/tables/partition_description.h"
#include "engine/disk/tables/partition_log.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_scheme.h"
#include "engine/fs/boot_tools/ntfs_rebuild.h"
#include "engine/fs/fat.h"
#include "engine/fs/fat_repair/fat_rebuild.h"
#include "engine/fs/fat_repair/fat_table_check.h"
#include "engine/fs/listing/dir_command.h"
#include "engine/fs/ntfs.h"
#include "engine/fs/other_formats.h"
#include "engine/fs/recogniser_util.h"
#include "engine/fs/undelete/directory_log.h"

namespace {

// Reads a boot sector or volume header and its backup into equal-sized buffers, judges each copy,
// and turns the two verdicts and their equality into a string of action letters. The letters live
// in this per-thread buffer, so set_offered has to run before next_action or list_files, which
// both decide by them. The NTFS and FAT32 tools read the disk again on each cycle, so a rebuild
// shows in the next report, while the HFS tool reads once and then just takes words. One string is
// held per thread, so a later report replaces the letters of an earlier one.
thread_local char offered_actions[8];

// Ties a command word to the letter that next_action looks up in offered_actions and returns. One
// letter can have a different word in each tool: O is originalntfs, originalfat or originalhfsp.
struct tool_word {
  const char* word;
  char letter;
  bool always;  // taken whether or not its letter is offered
};

// The word list is taken here even when the report offers just DR, and list_files then reads
// straight through the partition. The word repairmft needs M, which is offered for two valid
// identical copies, or in expert mode when the backup alone is valid.
constexpr tool_word NTFS_WORDS[] = {{"rebuildbs", 'R', true},     {"dump", 'D', true},
                                    {"list", 'L', true},          {"originalntfs", 'O', false},
                                    {"backupntfs", 'B', false},   {"repairmft", 'M', false}};
// Here list depends on its letter, unlike in the NTFS table: with DR offered, when neither copy is
// valid, the word ends the tool.
constexpr tool_word FAT32_WORDS[] = {{"rebuildbs", 'R', true},   {"dump", 'D', true},
                                     {"list", 'L', false},       {"repairfat", 'C', false},
                                     {"originalfat", 'O', false}, {"backupfat", 'B', false}};
constexpr tool_word HFS_WORDS[] = {{"dump", 'D', true}, {"originalhfsp", 'O', false}, {"backuphfsp", 'B', false}};

// Looks at the pointers alone, so text that has run down to its terminator still passes, and
// ending the tool is then left to next_action.
bool has_command(const char** command) { return command != nullptr && *command != nullptr; }

// Seven letters fit beside the terminator and more would be cut without notice; the longest sets
// used here, such as DOBRL, have five.
void set_offered(const char* letters) {
  std::strncpy(offered_actions, letters, sizeof offered_actions - 1);
  offered_actions[sizeof offered_actions - 1] = '\0';
}

// strchr also finds the terminator, so a letter of 0 would count as offered; the word tables hold
// none.
bool offered(char letter) { return std::strchr(offered_actions, letter) != nullptr; }

// The action of the next command word, or 0 when the tool ends there.
template <std::size_t N>
char next_action(const char** command, const tool_word (&words)[N]) {
  // The letter is tested before the word, so a word that is not offered never reaches
  // take_command_word. With DRCL offered, originalfat matches no row and the result is 0.
  for (const tool_word& w : words)
    if ((w.always || offered(w.letter)) && take_command_word(command, w.word)) return w.letter;
  return 0;
}

// The title and partition go to the log at once, while the lines added later wait in the text
// buffer until finish_report writes them out.
void start_report(const char* title, const disk_record* disk, const partition_record* partition) {
  text_buffer_reset();
  engine_log_info("%s", title);
  engine_log_partition(disk, partition);
}

// Writes the report; false when no command text follows (the tool then ends).
bool finish_report(const char** command) {
  text_buffer_to_log();
  if (has_command(command)) return true;
  engine_log_flush();
  return false;
}

// Reads count bytes at offset; a failed read leaves zeros and the line in the report. An
// offset before the partition (a backup of a partition too small to hold it) is unreadable.
void read_copy(disk_record* disk, std::vector<u8>* bytes, u64 offset, bool inside, const char* failure) {
  std::fill(bytes->begin(), bytes->end(), 0);
  // The range test comes first so that a bad offset is not read: for a partition of size 0 the
  // NTFS backup offset would lie one sector before the partition's start.
  if (!inside || !read_whole(disk, bytes->data(), static_cast<u32>(bytes->size()), offset)) {
    // A failed read may have filled part of the buffer. Clearing it again lets the validity checks
    // and the comparison see plain zeros.
    std::fill(bytes->begin(), bytes->end(), 0);
    text_buffer_add("%s", failure);
  }
}

// The "list" action: straight through the partition when the primary is to be trusted,
// otherwise with its first bytes read from the backup copy.
void list_files(const char** command, disk_record* disk, partition_record* partition, int verbose,
                const std::vector<u8>& backup) {
  // O means the primary is valid. With neither O nor B the copies are identical or both bad, so
  // the backup has nothing better to give. That leaves DBRL and DBRML for the redirected listing.
  if (offered('O') || !offered('B')) {
    dir_command(partition, command, disk, verbose);
    return;
  }
  // The redirection spans the whole backup buffer, which for FAT32 is three sectors. If it cannot
  // be added, nothing is listed.
  if (io_redir_add_redir(disk, partition->part_offset, static_cast<u32>(backup.size()), 0, backup.data()) != 0) return;
  dir_command(partition, command, disk, verbose);
  // Left in place, the redirection would also cover the primary's position when the next cycle
  // reads it.
  io_redir_del_redir(disk, partition->part_offset);
}

// The primary's length is used for both buffers, so they must be equally long; the callers size
// the backup from the primary.
void log_boot_sector_pair(const std::vector<u8>& primary, const std::vector<u8>& backup) {
  engine_log_info("Boot sector                        Backup boot sector\n");
  engine_log_hex_compare(primary.data(), backup.data(), static_cast<unsigned>(primary.size()));
}

// The check gets a copy of the partition record, so what it may fill in there is dropped and the
// caller's record stays as it was.
bool ntfs_copy_valid(disk_record* disk, const partition_record* partition, const std::vector<u8>& copy) {
  partition_record scratch;
  copy_partition_record(partition, &scratch);
  const bool valid = verify_ntfs_boot_sector(disk, copy.data(), &scratch, 0, 0) == 0;
  text_buffer_add(valid ? "Status: OK\n" : "Status: Bad\n");
  return valid;
}

// FAT32 copies: check_FAT's test on the three sectors; another FAT kind does not count.
bool fat32_copy_valid(disk_record* disk, const partition_record* partition, const std::vector<u8>& copy, int verbose,
                      const char* warning) {
  partition_record scratch;
  copy_partition_record(partition, &scratch);
  if (test_FAT(0, copy.data(), disk, &scratch, verbose) != 0) {
    text_buffer_add("Bad\n");
    return false;
  }
  text_buffer_add("OK\n");
  // The type comes from the scratch record after test_FAT. A FAT16 sector thus reports OK, then
  // the warning, and still counts as invalid.
  if (scratch.upart_type == UP_FAT32) return true;
  text_buffer_add("%s\n", warning);
  return false;
}

// Tries the HFS+ header first and the HFS block second, and sets valid to false when both fail.
// The partition record is handed to the checks directly, so a caller that wants its own left alone
// must pass a copy.
const char* hfs_verdict(disk_record* disk, partition_record* partition, const std::vector<u8>& copy, int verbose,
                        bool* valid) {
  *valid = true;
  if (verify_hfsplus_header(partition, disk, copy.data(), verbose, 0) == 0) return "HFS+ OK\n";
  if (verify_hfs_mdb(disk, copy.data(), partition, verbose, 0) == 0) return "HFS Ok\n";
  *valid = false;
  return "Bad\n";
}

}  // namespace

// The pointer leads into the thread's own buffer, so its text changes with the next report on that
// thread.
const char* boot_tool_options() { return offered_actions; }

int ntfs_boot_sector(const char** command, disk_record* disk, partition_record* partition, int verbose, int expert) {
  const u32 ss = disk->sector_size;
  std::vector<u8> primary(boot_sector_bytes(disk));
  std::vector<u8> backup(primary.size());
  for (;;) {
    start_report("\nntfs_boot_sector\n", disk, partition);
    text_buffer_add("Boot sector\n");
    read_copy(disk, &primary, partition->part_offset, true, "ntfs_boot_sector: Can't read boot sector.\n");
    const bool primary_valid = ntfs_copy_valid(disk, partition, primary);
    text_buffer_add("\nBackup boot sector\n");
    // The backup is the partition's last sector: for a 1 MiB partition with 512-byte sectors it is
    // read at 1048576 - 512 = 1048064 bytes from the start.
    read_copy(disk, &backup, partition->part_offset + partition->part_size - ss, partition->part_size >= ss,
              "ntfs_boot_sector: Can't read backup boot sector.\n");
    const bool backup_valid = ntfs_copy_valid(disk, partition, backup);
    text_buffer_add("\n");
    // Two unreadable copies are both zeros and so compare as identical, which is why the choice of
    // letters below tests validity first.
    const bool identical = primary == backup;
    if (!identical) {
      log_ntfs_boot_fields(primary.data(), backup.data());
      text_buffer_add("Sectors are not identical.\n");
    } else {
      log_ntfs_boot_sector(primary.data());
      text_buffer_add("Sectors are identical.\n");
    }
    text_buffer_add("\n");
    text_buffer_add("A valid NTFS Boot sector must be present in order to access\n");
    text_buffer_add("any data; even if the partition is not bootable.\n");
    // Two valid copies give DRML when identical and DOBRL when not. The backup alone gives DBRL,
    // or DBRML for an expert, the primary alone DORL, and neither DR.
    if (backup_valid)
      set_offered(primary_valid ? (identical ? "DRML" : "DOBRL") : expert != 0 ? "DBRML" : "DBRL");
    else
      set_offered(primary_valid ? "DORL" : "DR");
    if (!finish_report(command)) return 0;
    switch (next_action(command, NTFS_WORDS)) {
      case 'D':
        log_boot_sector_pair(primary, backup);
        break;
      case 'L':
        list_files(command, disk, partition, verbose, backup);
        break;
      case 'M':
        repair_MFT(disk, partition, verbose, expert, command);
        break;
      case 'R':
        rebuild_NTFS_BS(partition, disk, verbose, expert, command);
        break;
      case 'O':
      case 'B':
        break;
      default:
        return 0;
    }
  }
}

int fat32_boot_sector(const char** command, disk_record* disk, partition_record* partition, int verbose, int dump,
                      int expert) {
  const u32 sector = boot_sector_bytes(disk);
  // Each copy is three sectors long: the boot sector, the FSInfo sector and the second part of the
  // boot code.
  std::vector<u8> primary(3 * static_cast<std::size_t>(sector));
  std::vector<u8> backup(primary.size());
  // Remembers backupfat across cycles, since each new report would otherwise find the primary
  // still bad and set boot_offset again.
  bool primary_chosen = false;
  for (;;) {
    start_report("\nfat32_boot_sector\n", disk, partition);
    text_buffer_add("Boot sector\n");
    read_copy(disk, &primary, partition->part_offset, true, "fat32_boot_sector: Can't read boot sector.\n");
    const bool primary_valid =
        fat32_copy_valid(disk, partition, primary, verbose, "Warning: valid FAT bootsector but not a FAT32 one!");
    text_buffer_add("\nBackup boot sector\n");
    // The backup starts at sector 6, which is byte 3072 with 512-byte sectors and 24576 with
    // 4096-byte ones.
    read_copy(disk, &backup, partition->part_offset + 6ull * disk->sector_size, true,
              "fat32_boot_sector: Can't read backup boot sector.\n");
    const bool backup_valid = fat32_copy_valid(disk, partition, backup, verbose,
                                               "Warning: valid FAT backup bootsector but not a FAT32 one!");
    text_buffer_add("\n");
    // The FSInfo free count and next-free hint are kept up to date in the primary only.
    const std::size_t counts = sector + 488;
    const bool first_same = std::memcmp(primary.data(), backup.data(), sector) == 0;
    // Compares the second sector around the eight bytes at 488. With 512-byte sectors these are
    // buffer bytes 512 to 999 and 1008 to 1023.
    const bool second_same = std::memcmp(&primary[sector], &backup[sector], 488) == 0 &&
                             std::memcmp(&primary[counts + 8], &backup[counts + 8], sector - 496) == 0;
    const bool third_same = std::memcmp(&primary[2 * sector], &backup[2 * sector], sector) == 0;
    const bool identical = first_same && second_same && third_same;
    if (identical) {
      text_buffer_add("Sectors are identical.\n");
    } else {
      if (!first_same) text_buffer_add("First sectors (Boot code and partition information) are not identical.\n");
      if (!second_same) text_buffer_add("Second sectors (cluster information) are not identical.\n");
      if (!third_same) text_buffer_add("Third sectors (Second part of boot code) are not identical.\n");
    }
    text_buffer_add("\n");
    text_buffer_add("A valid FAT Boot sector must be present in order to access\n");
    text_buffer_add("any data; even if the partition is not bootable.\n");
    // Identical copies leave nothing to choose between, so neither O nor B is offered, and
    // validity decides whether C and L are.
    if (identical || (!primary_valid && !backup_valid)) {
      set_offered(backup_valid ? "DRCL" : "DR");
    } else if (primary_valid && backup_valid) {
      set_offered("DOBRL");
    } else if (backup_valid) {
      set_offered("DBRL");
      // From here on the caller's record points to the backup, and this outlives the tool unless
      // backupfat sets it back to 0.
      if (!primary_chosen) partition->boot_offset = 6ull * disk->sector_size;
    } else {
      set_offered("DORL");
    }
    if (!finish_report(command)) return 0;
    switch (next_action(command, FAT32_WORDS)) {
      case 'D':
        log_boot_sector_pair(primary, backup);
        compare_fat_boot_sectors(primary.data(), backup.data(), UP_FAT32, sector);
        break;
      case 'L':
        list_files(command, disk, partition, verbose, backup);
        break;
      case 'C':
        repair_FAT_table(disk, partition, verbose, command);
        break;
      case 'R':
        rebuild_FAT_BS(disk, partition, verbose, dump, expert, command);
        break;
      case 'B':
        partition->boot_offset = 0;
        primary_chosen = true;
        break;
      case 'O':
        break;
      default:
        return 0;
    }
  }
}

int HFS_HFSP_boot_sector(const char** command, disk_record* disk, partition_record* partition, int verbose) {
  std::vector<u8> primary(512);
  std::vector<u8> backup(512);
  start_report("\nHFS_HFSP_boot_sector\n", disk, partition);
  text_buffer_add("Volume header\n");
  // The header lies 1024 bytes into the partition and its backup 1024 bytes before the end,
  // whatever the sector size, and 512 bytes of each are compared.
  read_copy(disk, &primary, partition->part_offset + 1024, true, "Bad: can't read HFS/HFS+ volume header.\n");
  bool primary_valid = false;
  text_buffer_add("%s", hfs_verdict(disk, partition, primary, verbose, &primary_valid));
  text_buffer_add("\nBackup volume header\n");
  read_copy(disk, &backup, partition->part_offset + partition->part_size - 1024, partition->part_size >= 1024,
            "Bad: can't read HFS/HFS+ backup volume header.\n");
  partition_record scratch;
  // The copy is taken after the primary's check, so the backup is judged against the record as
  // that check left it, and its own changes do not reach the caller.
  copy_partition_record(partition, &scratch);
  bool backup_valid = false;
  text_buffer_add("%s", hfs_verdict(disk, &scratch, backup, verbose, &backup_valid));
  text_buffer_add("\n");
  const bool identical = primary == backup;
  text_buffer_add(identical ? "Sectors are identical.\n" : "Sectors are not identical.\n");
  if (identical || (!primary_valid && !backup_valid))
    set_offered("D");
  else
    set_offered(primary_valid ? (backup_valid ? "DOB" : "DO") : "DB");
  for (;;) {
    if (!finish_report(command)) return 0;
    // The report is made once, before the loop, so the buffer is emptied here to stop the next
    // finish_report from logging it again.
    text_buffer_reset();
    switch (next_action(command, HFS_WORDS)) {
      case 'D':
        engine_log_info("Superblock                        Backup superblock\n");
        engine_log_hex_compare(primary.data(), backup.data(), 512);
        break;
      case 'O':
      case 'B':
        break;
      default:
        return 0;
    }
  }
}
