/*
 * Formats partitions as single lines, collects messages in a page of text lines, and reads numbers
 * and words from a command text. Checks add text piece by piece; the page splits it at newlines
 * and holds it until it is sent to the log or reset. Sending it to the log does not empty it, so a
 * new page needs a reset. The command readers share a cursor that moves forward over what they
 * consume, which lets callers chain them.
 */
#include "engine/disk/tables/partition_description.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "engine/disk/device/chs.h"
#include "engine/disk/device/disk_record.h"
#include "engine/disk/base/engine_log.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_scheme.h"
#include "engine/disk/base/text_util.h"

namespace {

thread_local char description[200];

struct text_page {
  char lines[TEXT_BUFFER_LINES][TEXT_BUFFER_LINE_SIZE];
  // At 200 the page is full but the warning is still due; 201 keeps it from being given again.
  int count;  // index of the line being filled; 201 once the overflow warning was given
};
thread_local text_page page;

}  // namespace

char partition_status_letter(const partition_record* partition) {
  // A removed record without a number shows a blank, while a removed one that has a number shows
  // D.
  if (partition->order == ORDER_NONE && partition->status == STATUS_REMOVED) return ' ';
  switch (partition->status) {
    case STATUS_REMOVED: return 'D';
    case STATUS_PRIMARY: return 'P';
    case STATUS_PRIMARY_BOOT: return '*';
    case STATUS_LOGICAL: return 'L';
    case STATUS_EXT: return 'E';
    case STATUS_EXT_NESTED: return 'X';
    default: return ' ';
  }
}

const char* describe_partition(int flags, const disk_record* disk, const partition_record* partition) {
  char* out = description;
  const std::size_t size = sizeof description;
  out[0] = '\0';
  if (partition->scheme == nullptr) {
    engine_log_error("BUG: No arch for a partition\n");
    return out;
  }
  std::size_t used = 0;
  // Appends at the end of what is written and passes on only the room left, so the pieces share
  // one buffer without overrunning it.
  const auto add = [&](const char* format, auto... args) {
    used += format_text(out + used, size - used, format, args...);
  };
  if (flags & DESCRIBE_ORDER) {
    // Three blanks take the place of the two-digit number and its space, so the later columns stay
    // aligned.
    if (partition->status == STATUS_EXT_NESTED || partition->order == ORDER_NONE)
      add("%s", "   ");
    else
      add("%2u ", static_cast<unsigned>(partition->order));
  }
  add("%c", (flags & DESCRIBE_STATUS) ? partition_status_letter(partition) : ' ');
  const partition_scheme* scheme = partition->scheme;
  // All three forms fill 22 characters for names of up to 20, which keeps the numbers below one
  // another. A scheme may lack either operation, and type_name may give null for a type it does
  // not know.
  const char* name = scheme->type_name ? scheme->type_name(partition) : nullptr;
  if (name != nullptr)
    add(" %-20s ", name);
  else if (scheme->get_type != nullptr)
    add(" Sys=%02X               ", static_cast<unsigned>(scheme->get_type(partition)));
  else
    add("%s", " Unknown              ");
  const u64 first = partition->part_offset / disk->sector_size;
  // The sector holding the last byte: 2048 sectors starting at 2048 end at 4095.
  const u64 last = (partition->part_offset + partition->part_size - 1) / disk->sector_size;
  if (disk->display_unit == DISPLAY_SECTORS) {
    add(" %10llu %10llu ", static_cast<unsigned long long>(first), static_cast<unsigned long long>(last));
  } else {
    chs_position a;
    chs_position b;
    offset_to_chs(disk, first * disk->sector_size, &a);
    offset_to_chs(disk, last * disk->sector_size, &b);
    add("%5u %3u %2u %5u %3u %2u ", a.cylinder, a.head, a.sector, b.cylinder, b.head, b.sector);
  }
  add("%10llu", static_cast<unsigned long long>(partition->part_size / disk->sector_size));
  if (partition->partition_name[0] != '\0') add(" [%s]", partition->partition_name);
  if (partition->volume_label[0] != '\0') add(" [%s]", partition->volume_label);
  return out;
}

void text_buffer_add(const char* format, ...) {
  // The message is formatted before it is split, so one call adds at most 255 characters over all
  // its lines.
  char text[256];
  va_list args;
  va_start(args, format);
  format_text_v(text, sizeof text, format, args);
  va_end(args);
  const char* rest = text;
  while (page.count < TEXT_BUFFER_LINES) {
    const char* newline = std::strchr(rest, '\n');
    std::size_t length = newline ? static_cast<std::size_t>(newline - rest) : std::strlen(rest);
    char* line = page.lines[page.count];
    // Text without a newline leaves its line open, and the next call carries on behind it.
    std::size_t used = std::strlen(line);
    // One byte is kept for the terminator. What does not fit is dropped, not wrapped to the next
    // line.
    std::size_t room = TEXT_BUFFER_LINE_SIZE - 1 - used;
    std::size_t take = length < room ? length : room;
    std::memcpy(line + used, rest, take);
    line[used + take] = '\0';
    if (newline == nullptr) break;
    ++page.count;
    if (page.count < TEXT_BUFFER_LINES) page.lines[page.count][0] = '\0';
    rest = newline + 1;
  }
  // Reached as soon as the 200th line is closed, even if no further text follows. From then on
  // both the loop and this branch are skipped until a reset.
  if (page.count == TEXT_BUFFER_LINES) {
    engine_log_warning("Buffer can't store more than %d lines.\n", TEXT_BUFFER_LINES);
    page.count = TEXT_BUFFER_LINES + 1;
  }
}

void text_buffer_reset() { std::memset(&page, 0, sizeof page); }

void text_buffer_to_log() {
  // An open last line is closed here so that it is logged too; text added later then starts on a
  // new line.
  if (page.count < TEXT_BUFFER_LINES && page.lines[page.count][0] != '\0') ++page.count;
  // The count may stand at 201, one more than there are lines to read.
  const int lines = page.count < TEXT_BUFFER_LINES ? page.count : TEXT_BUFFER_LINES;
  for (int i = 0; i < lines; ++i) engine_log_info("%s\n", page.lines[i]);
}

void text_buffer_add_partition(int flags, const disk_record* disk, const partition_record* partition) {
  text_buffer_add("%s\n", describe_partition(flags, disk, partition));
}

const char* text_buffer_line(int index) {
  return index >= 0 && index < TEXT_BUFFER_LINES ? page.lines[index] : "";
}

int text_buffer_line_count() { return page.count; }

u64 ask_number_in_command(const char** cursor, u64 default_value, u64 minimum, u64 maximum, const char* prompt,
                          ...) {
  if (cursor == nullptr || *cursor == nullptr) return default_value;
  const char* text = *cursor;
  while (*text == ',') ++text;
  // A number too long for 64 bits is out of every range rather than wrapped into one.
  errno = 0;
  // Text that does not begin with a number reads as 0, which then has to pass the range check like
  // a typed 0.
  u64 number = std::strtoull(text, nullptr, 10);
  if (errno == ERANGE) number = ~u64{0};
  while (*text != '\0' && *text != ',') ++text;
  *cursor = text;
  // Equal bounds mean no range at all: 0 and 0 accept every number. The cursor has already moved,
  // so a refused number is consumed as well.
  if (minimum == maximum || (number >= minimum && number <= maximum)) return number;
  va_list args;
  va_start(args, prompt);
  char line[256];
  format_text_v(line, sizeof line, prompt, args);
  va_end(args);
  engine_log_error("%s", line);
  engine_log_error("(%llu-%llu) :", static_cast<unsigned long long>(minimum), static_cast<unsigned long long>(maximum));
  engine_log_error("Invalid value\n");
  return default_value;
}

bool take_command_word(const char** cursor, const char* word) {
  if (cursor == nullptr || *cursor == nullptr) return false;
  while (**cursor == ',') ++*cursor;
  const std::size_t length = std::strlen(word);
  // Compares only the beginning, and case matters: "s," and "S," are different words, and "list"
  // would also match "listing". On a mismatch the commas stay skipped.
  if (std::strncmp(*cursor, word, length) != 0) return false;
  *cursor += length;
  return true;
}

// Takes a sector number, not a byte offset, and logs no newline, so the caller can continue the
// line.
void engine_log_chs(const disk_record* disk, u64 sector) {
  chs_position position;
  offset_to_chs(disk, sector * disk->sector_size, &position);
  engine_log_info("%lu/%lu/%lu", static_cast<unsigned long>(position.cylinder),
                  static_cast<unsigned long>(position.head), static_cast<unsigned long>(position.sector));
}
