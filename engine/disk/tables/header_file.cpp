/*
 * Appends evidence about partitions to two log files and reads one of them back. save_header adds
 * a fixed-size binary record to "header.log", holding one lock from opening to closing, and the
 * same lock guards the folder setting. partition_save adds a "#" line and one text line per
 * partition to "backup.log". partition_load reads that text and hands it to parse_backup_text,
 * which builds a ring of backups behind a head node that holds no backup itself. The caller owns
 * the ring and gives it back through partition_backup_free.
 */
#include "engine/disk/tables/header_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "engine/disk/device/chs.h"
#include "engine/disk/device/disk_record.h"
#include "engine/disk/base/engine_alloc.h"
#include "engine/disk/base/engine_log.h"
#include "engine/disk/base/program_folder.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_scheme.h"
#include "engine/disk/base/text_util.h"

namespace {

// Both search jobs may save headers at once; a record is written whole under this lock, which
// also guards the folder.
std::mutex header_log_lock;
std::string header_log_folder;  // empty: the program's folder

// Called with header_log_lock held, since it reads the folder. Binary append keeps earlier records
// and stops a text-mode stream from changing new-line bytes in the sector data.
std::FILE* open_header_log() {
  if (header_log_folder.empty()) return open_beside_program("header.log", "ab");
  return std::fopen((header_log_folder + "/header.log").c_str(), "ab");
}

// A status without a letter of its own, removed ones included, is written as 'D'.
char header_status_letter(int status) {
  switch (status) {
    case STATUS_PRIMARY: return 'P';
    case STATUS_PRIMARY_BOOT: return '*';
    case STATUS_LOGICAL: return 'L';
    case STATUS_EXT: return 'E';
    case STATUS_EXT_NESTED: return 'X';
    default: return 'D';
  }
}

// A partition without a scheme, or whose scheme has no get_type, is shown as type 0.
unsigned scheme_type_of(const partition_record* partition) {
  const partition_scheme* scheme = partition->scheme;
  return scheme != nullptr && scheme->get_type != nullptr ? scheme->get_type(partition) : 0;
}

// The buffer must hold HEADER_DATA_SIZE bytes, as it serves first for the text and then for the
// sectors. A complete record is 512 + 131072 = 131584 bytes, so records can be found by position.
int write_header_record(FILE* file, disk_record* disk, const partition_record* partition, u8* buffer) {
  chs_position first;
  chs_position last;
  offset_to_chs(disk, partition->part_offset, &first);
  // One sector is taken off to get the last sector inside the partition: a start of 2048 and a
  // size of 4096 sectors give 6143, not 6144.
  offset_to_chs(disk, partition->part_offset + partition->part_size - disk->sector_size, &last);
  format_text(reinterpret_cast<char*>(buffer), HEADER_TEXT_SIZE,
              "%s\n%2u %c Sys=%02X %5u %3u %2u %5u %3u %2u %10lu\n", disk->describe(disk),
              static_cast<unsigned>(partition->order), header_status_letter(partition->status),
              scheme_type_of(partition), first.cylinder, first.head, first.sector, last.cylinder, last.head,
              last.sector, static_cast<unsigned long>(partition->part_size / disk->sector_size));
  if (std::fwrite(buffer, HEADER_TEXT_SIZE, 1, file) != 1) return -1;
  // The text block has already been written by now, so a failed read leaves it in the file without
  // data. A short read counts as a failure. The length is fixed, so for a partition under 128 KiB
  // the read goes on past its end.
  if (disk->read_at(disk, buffer, HEADER_DATA_SIZE, partition->part_offset) != static_cast<int>(HEADER_DATA_SIZE))
    return -1;
  if (std::fwrite(buffer, 512, HEADER_DATA_SIZE / 512, file) != HEADER_DATA_SIZE / 512) return -1;
  return 0;
}

partition_backup* new_backup() {
  auto* backup = engine_new<partition_backup>();
  // A link pointing at itself is an empty ring, which ring_is_empty and ring_add_tail rely on. The
  // same function makes heads and entries.
  backup->link.next = &backup->link;
  backup->link.prev = &backup->link;
  return backup;
}

// Not the full inverse of header_status_letter: 'E', 'X' and 'D' all come back as removed.
int status_of_letter(char letter) {
  switch (letter) {
    case '*': return STATUS_PRIMARY_BOOT;
    case 'L': return STATUS_LOGICAL;
    case 'P': return STATUS_PRIMARY;
    default: return STATUS_REMOVED;
  }
}

// Starts a backup from a "#time description" line.
partition_backup* backup_from_line(const char* line, int verbose) {
  if (verbose > 1) engine_log_verbose("new disk: %s\n", line + 1);
  partition_backup* backup = new_backup();
  char* after = nullptr;
  // For "#1 first" the number stops at the blank, giving time 1 and the description "first".
  backup->time = std::strtoll(line + 1, &after, 10);
  if (*after != '\0') ++after;  // the blank between time and description
  format_text(backup->description, sizeof backup->description, "%s", after);
  return backup;
}

// Adds the partition of one saved line; false when the line does not read.
bool add_partition_line(const disk_record* disk, partition_backup* backup, const char* line, int verbose) {
  if (verbose > 1) engine_log_verbose("new partition\n");
  unsigned order = 0;
  unsigned long first = 0;
  unsigned long size = 0;
  unsigned type = 0;
  char letter = 0;
  // All five fields must be read. " 1 : start=     2048, size=     4096, Id=07, P" gives order 1,
  // first 2048, size 4096, type 7 and 'P'. An empty line fails as well.
  if (std::sscanf(line, "%2u : start=%10lu, size=%10lu, Id=%02X, %c\n", &order, &first, &size, &type, &letter) <
      5) {
    engine_log_critical("partition_load: sscanf failed\n");
    return false;
  }
  partition_record* partition = create_partition_record(disk->scheme);
  // The file holds sector counts, so the disk passed in must have the sector size used when
  // saving. The cast comes before the product because unsigned long has 32 bits on Windows.
  partition->part_offset = static_cast<u64>(first) * disk->sector_size;
  partition->part_size = static_cast<u64>(size) * disk->sector_size;
  partition->order = order;
  if (disk->scheme != nullptr && disk->scheme->set_type != nullptr) disk->scheme->set_type(partition, type);
  partition->status = status_of_letter(letter);
  int already_listed;
  backup->list = partition_list_insert(backup->list, partition, 0, &already_listed);
  // A partition already in the list was not taken over, so the record still belongs to this
  // function.
  if (already_listed) engine_free(partition);
  return true;
}

}  // namespace

// Takes the lock so that the folder cannot change while another thread is opening the file. The
// text is copied, so the caller may free its string.
void set_header_log_folder(const char* folder) {
  std::lock_guard<std::mutex> hold(header_log_lock);
  header_log_folder = folder != nullptr ? folder : "";
}

int save_header(disk_record* disk, const partition_record* partition, int verbose) {
  if (verbose > 1) engine_log_trace("save_header\n");
  // Held until the function returns, so the two parts of a record are not split by another
  // thread's record.
  std::lock_guard<std::mutex> hold(header_log_lock);
  FILE* file = open_header_log();
  if (file == nullptr) {
    engine_log_critical("Can't create header.log file: %s\n", std::strerror(errno));
    return -1;
  }
  auto* buffer = static_cast<u8*>(engine_alloc(HEADER_DATA_SIZE));
  const int result = write_header_record(file, disk, partition, buffer);
  std::fclose(file);
  engine_free(buffer);
  return result;
}

// prev and next must be neighbours, or both the head when the ring is empty.
void ring_insert(ring_link* node, ring_link* prev, ring_link* next) {
  next->prev = node;
  node->next = next;
  node->prev = prev;
  prev->next = node;
}

// The head's prev is the tail. In an empty ring it is the head itself, so no special case is
// needed.
void ring_add_tail(ring_link* node, ring_link* head) { ring_insert(node, head->prev, head); }

int ring_is_empty(const ring_link* head) { return head->next == head ? 1 : 0; }

int partition_save(const partition_list* list, disk_record* disk, int verbose) {
  if (verbose > 0) engine_log_trace("partition_save\n");
  FILE* file = std::fopen("backup.log", "a");
  if (file == nullptr) {
    engine_log_critical("Can't create backup.log file: %s\n", std::strerror(errno));
    return -1;
  }
  std::fprintf(file, "#%u %s\n", static_cast<unsigned>(std::time(nullptr)), disk->describe(disk));
  for (const partition_list* node = list; node != nullptr; node = node->next) {
    const partition_record* partition = node->part;
    std::fprintf(file, "%2d : start=%9lu, size=%9lu, Id=%02X, %c\n",
                 partition->order < 100 ? static_cast<int>(partition->order) : 0,
                 static_cast<unsigned long>(partition->part_offset / disk->sector_size),
                 static_cast<unsigned long>(partition->part_size / disk->sector_size), scheme_type_of(partition),
                 partition->status == STATUS_REMOVED ? 'D' : header_status_letter(partition->status));
  }
  std::fclose(file);
  return 0;
}

// The text must be writable and end in a zero byte. A backup joins the ring when the next "#" line
// or the end of reading comes, and lines before the first "#" are skipped.
partition_backup* parse_backup_text(const disk_record* disk, char* text, int verbose) {
  partition_backup* head = new_backup();
  partition_backup* current = nullptr;
  for (char* line = text; *line != '\0';) {
    char* end = std::strchr(line, '\n');
    if (end != nullptr) *end = '\0';
    if (line[0] == '#') {
      if (current != nullptr) ring_add_tail(&current->link, &head->link);
      current = backup_from_line(line, verbose);
    } else if (current != nullptr && !add_partition_line(disk, current, line, verbose)) {
      // A line that cannot be read ends the parsing, but the backup begun so far is still added
      // below with the partitions it has.
      break;
    }
    if (end == nullptr) break;
    line = end + 1;
  }
  if (current != nullptr) ring_add_tail(&current->link, &head->link);
  return head;
}

partition_backup* partition_load(const disk_record* disk, int verbose) {
  if (verbose > 1) engine_log_trace("partition_load\n");
  FILE* file = std::fopen("backup.log", "r");
  if (file == nullptr) {
    engine_log_error("Can't open backup.log file: %s\n", std::strerror(errno));
    // A missing file gives an empty ring rather than null, so callers can walk and free the result
    // without a check.
    return new_backup();
  }
  auto* text = static_cast<char*>(engine_alloc(BACKUP_READ_LIMIT));
  std::size_t count = std::fread(text, 1, BACKUP_READ_LIMIT, file);
  std::fclose(file);
  // Keeps one byte for the closing zero. In a longer file the cut may fall inside a line, and a
  // partition line that loses a field there ends the parsing.
  if (count > BACKUP_READ_LIMIT - 1) count = BACKUP_READ_LIMIT - 1;
  text[count] = '\0';
  if (verbose > 1) engine_log_info("partition_load backup.log size=%d\n", static_cast<int>(count));
  partition_backup* head = parse_backup_text(disk, text, verbose);
  engine_free(text);
  return head;
}

void partition_backup_free(partition_backup* head) {
  ring_link* link = head->link.next;
  while (link != &head->link) {
    // The next link is read before its owner is freed. The link is the first member, so freeing it
    // frees the whole backup.
    ring_link* next = link->next;
    partition_list_free(backup_of(link)->list);
    engine_free(link);
    link = next;
  }
  engine_free(head);
}
