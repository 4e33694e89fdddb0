// The listing of a proposed table and the decision read from the command text.
#include "engine/disk/device/disk_record.h"
#include "engine/disk/base/engine_log.h"
#include "engine/disk/tables/partition_description.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_scheme.h"
#include "engine/fs/search/proposed_table.h"

namespace {

// Lists either the logical partitions or all the others, in list order. Calling it with false and
// then true puts the logical ones last, wherever they lie on the disk.
void add_partitions(const partition_list* list, const disk_record* disk, bool logical) {
  for (const partition_list* node = list; node != nullptr; node = node->next)
    if ((node->part->status == STATUS_LOGICAL) == logical)
      text_buffer_add("%s\n", describe_partition(DESCRIBE_ORDER | DESCRIBE_STATUS, disk, node->part));
}

// A null pointer and a null text both mean there is no command; an empty text still counts as one.
bool has_command(const char** command) { return command != nullptr && *command != nullptr; }

}  // namespace

// Sets no_confirm to 1 or leaves it alone, so the caller must clear it first. Every path sends the
// gathered text to the log before returning.
int interface_write(int* no_confirm, const partition_list* list, const disk_record* disk, int can_search_deeper,
                    int, const char** command) {
  engine_log_info("\ninterface_write()\n");
  text_buffer_reset();
  add_partitions(list, disk, false);
  add_partitions(list, disk, true);
  const bool can_write = disk->scheme != nullptr && disk->scheme->write_table != nullptr;
  // With nothing to write, only "search" matters, and it is granted without looking at
  // can_search_deeper.
  if (list == nullptr) {
    text_buffer_add(" \nNo partition found or selected for recovery");
    text_buffer_to_log();
    if (!has_command(command)) {
      engine_log_flush();
      return ANSWER_QUIT;
    }
    return take_command_word(command, "search") ? ANSWER_SEARCH : ANSWER_QUIT;
  }
  if (!has_command(command)) {
    if (!can_write)
      text_buffer_add(" \nWrite isn't available because the partition table type \"%s\" has been selected.",
                      disk->scheme != nullptr ? disk->scheme->name : "");
    text_buffer_to_log();
    engine_log_flush();
    return ANSWER_QUIT;
  }
  int answer = ANSWER_QUIT;
  // Only "noconfirm" goes round again. Given "noconfirm" and then "write", the first turn sets the
  // flag and the second answers ANSWER_WRITE. Any other text ends the loop with ANSWER_QUIT, as
  // does "write" for a scheme that has no write_table.
  for (;;) {
    if (take_command_word(command, "search")) {
      answer = can_search_deeper != 0 ? ANSWER_SEARCH : ANSWER_QUIT;
      break;
    }
    if (take_command_word(command, "noconfirm")) {
      *no_confirm = 1;
      continue;
    }
    if (take_command_word(command, "write")) answer = can_write ? ANSWER_WRITE : ANSWER_QUIT;
    break;
  }
  text_buffer_to_log();
  return answer;
}
