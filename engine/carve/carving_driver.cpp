// The carving job body: refuses disks with a hidden area, prepares the scan ranges and the signature
// index, and runs the passes the status machine chooses.
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "engine/carve/block_size_finder.h"
#include "engine/carve/carving_notice.h"
#include "engine/carve/carving_progress.h"
#include "engine/carve/carving_settings.h"
#include "engine/carve/carving_run.h"
#include "engine/carve/fat_unformat.h"
#include "engine/disk/base/job_flags.h"
#include "engine/formats/format_choice_table.h"
#include "engine/carve/used_space/scan_ranges.h"
#include "engine/formats/signature_index.h"
#include "engine/carve/used_space/used_space.h"
#include "engine/disk/device/aligned_io.h"
#include "engine/disk/device/disk_record.h"
#include "engine/disk/base/engine_alloc.h"
#include "engine/disk/tables/partition_record.h"

namespace {

// Runs what the current status stands for and answers with a PASS_ value. previous_result matters
// only to the two _BF states, which run no pass of their own.
int run_pass(job_window window, scan_range* list, carving_run* run, const carving_options* options,
             int previous_result, u32 known_block_size) {
  switch (run->status) {
    case STATUS_FIND_OFFSET: {
      // With a known size no search is needed; the grid comes from the first range. A start of
      // 1050624 with 4096-byte clusters gives offset 2048.
      if (known_block_size != 0) {
        // The file system's clusters are the blocks: files start on its grid.
        const u64 start_offset = list->next != list ? list->next->start % known_block_size : 0;
        run->block_size = known_block_size;
        align_scan_ranges(list, start_offset, run->block_size);
        return PASS_DONE;
      }
      const int result = find_block_size_pass(run, options, list, window);
      u64 start_offset = 0;
      // Reads the marks the pass has just left in the list, so it must come after it. This also
      // happens when the pass was stopped; its result is still returned.
      run->block_size = find_block_size(list, run->disk->sector_size, &start_offset);
      align_scan_ranges(list, start_offset, run->block_size);
      return result;
    }
    case STATUS_UNFORMAT: {  // only a run that starts here: no transition leads to it
      const int result = fat_unformat(run, options, list);
      // The block-size pass that follows decides again, unless the file system told it.
      run->block_size = known_block_size != 0 ? known_block_size : run->disk->sector_size;
      return result;
    }
    // The status only moves here after PASS_DONE, so handing that result back lets the machine go
    // on to the next state.
    case STATUS_EXT2_ON_BF:
    case STATUS_EXT2_OFF_BF:
      return previous_result;
    default:
      return carve_pass(window, list, run, options);
  }
}

}  // namespace

const char* carving_status_name(u32 status) {
  static const char* const names[] = {
      "STATUS_FIND_OFFSET", "STATUS_UNFORMAT",    "STATUS_EXT2_ON",
      "STATUS_EXT2_ON_BF",  "STATUS_EXT2_OFF",    "STATUS_EXT2_OFF_BF",
      "STATUS_EXT2_ON_SAVE_EVERYTHING", "STATUS_EXT2_OFF_SAVE_EVERYTHING",
  };
  // The status is the index, so the names must stay in the order of the constants' values; a value
  // past the table reads as STATUS_QUIT.
  return status < sizeof names / sizeof names[0] ? names[status] : "STATUS_QUIT";
}

// Chooses the state after a finished pass. With paranoid 1, keep_corrupted_file 0 and mode_ext2 0,
// a run goes from STATUS_FIND_OFFSET to STATUS_EXT2_OFF and then quits.
void next_carving_status(carving_run* run, const carving_options* options) {
  // The main pass stores its position here as it goes; without this reset the next pass would
  // start there instead of at the first range.
  run->offset = NO_RESUME_OFFSET;
  const bool keep_corrupted = options->keep_corrupted_file > 0;
  switch (run->status) {
    case STATUS_FIND_OFFSET:
      run->status = options->mode_ext2 != 0 ? STATUS_EXT2_ON : STATUS_EXT2_OFF;
      run->files_saved = 0;
      break;
    case STATUS_UNFORMAT:
      run->status = STATUS_FIND_OFFSET;
      break;
    case STATUS_EXT2_ON:
      run->status = options->paranoid > 1                      ? STATUS_EXT2_ON_BF
                    : options->paranoid == 1 && keep_corrupted ? STATUS_EXT2_ON_SAVE_EVERYTHING
                                                               : STATUS_QUIT;
      break;
    case STATUS_EXT2_ON_BF:
      run->status = keep_corrupted ? STATUS_EXT2_ON_SAVE_EVERYTHING : STATUS_QUIT;
      break;
    case STATUS_EXT2_OFF:
      run->status = options->paranoid > 1                      ? STATUS_EXT2_OFF_BF
                    : options->paranoid == 1 && keep_corrupted ? STATUS_EXT2_OFF_SAVE_EVERYTHING
                                                               : STATUS_QUIT;
      break;
    case STATUS_EXT2_OFF_BF:
      run->status = keep_corrupted ? STATUS_EXT2_OFF_SAVE_EVERYTHING : STATUS_QUIT;
      break;
    default:
      run->status = STATUS_QUIT;
      break;
  }
}

// Picks where a pass starts: a resume offset wins, then a sector number from the command text,
// then the first range. An empty list gives the list head itself, which the passes take as the
// end.
u64 set_search_start(carving_run* run, scan_range** current, scan_range* list) {
  if (run->offset != NO_RESUME_OFFSET) {
    *current = range_containing(list, run->offset);
    return run->offset;
  }
  if (run->command_text != nullptr && run->command_text[0] != '\0') {
    while (*run->command_text == ',') ++run->command_text;
    char* end = run->command_text;
    const u64 sector = std::strtoull(run->command_text, &end, 10);
    // The number is used up, so a later call reads the next one. With 512-byte sectors,
    // ",2048,4096" gives 1048576 and leaves ",4096".
    run->command_text = end;
    const u64 offset = sector * run->disk->sector_size;
    *current = range_containing(list, offset);
    return offset;
  }
  *current = list->next;
  return (*current)->start;
}

int run_carving(const char* output_folder, job_window window, disk_record* disk, partition_record* partition) {
  return carve_partition(output_folder, window, disk, partition, 0);
}

// Answers -1 for a disk with a hidden area, 1 when a stop request is seen before a pass starts,
// and 0 otherwise, also after a failed write, which the window learns of by message.
int carve_partition(const char* output_folder, job_window window, disk_record* disk, partition_record* partition,
                    u32 free_space_only) {
  carving_options options{};
  options.paranoid = 1;
  options.format_choices = format_choice_table;
  scan_range list;
  init_scan_range_head(&list);
  carving_run run{};

  const int hidden = hpa_dco_flags(disk);
  // The flag is shared by all jobs, so a stop request left from an earlier one must not end this
  // one.
  carving_stop_requested = 0;
  if (hidden != 0) {
    show_carving_notice("not is hpa or dco", "Korvalen");
    return -1;
  }
  run.disk = disk;
  run.partition = partition;
  run.output_folder = output_folder;
  reset_format_choices(format_choice_table);
  init_scan_ranges(partition, disk, &list);
  run.free_space_only = free_space_only;
  // Cuts into the ranges made just above, so the order matters. 0 means the cluster size is not
  // known and the block-size pass has to find it.
  const u32 known_block_size = free_space_only != 0 ? remove_used_space(disk, partition, &list) : 0;

  run.status = STATUS_FIND_OFFSET;
  run.start_time = std::time(nullptr);
  run.folder_number = 1;
  run.tallies = build_signature_index(format_choice_table);
  run.offset = NO_RESUME_OFFSET;
  // Without a known size the first pass steps by sectors, so that a header on any sector boundary
  // is seen.
  run.block_size = known_block_size != 0 ? known_block_size : disk->sector_size;
  // Kept across turns of the loop because run_pass may hand the previous result back.
  int result = PASS_DONE;
  int answer = 0;
  while (run.status != STATUS_QUIT) {
    if (carving_stop_requested) {
      answer = 1;
      break;
    }
    send_job_message(window, WM_CARVE_PROGRESS, CARVE_PASS_START, reinterpret_cast<std::intptr_t>(&run));
    result = run_pass(window, &list, &run, &options, result, known_block_size);
    switch (result) {
      // Only a finished pass moves the status on; stopped and failed ones quit directly.
      case PASS_DONE:
        next_carving_status(&run, &options);
        break;
      case PASS_STOPPED:
        run.status = STATUS_QUIT;
        break;
      case PASS_WRITE_FAILED:
        send_job_message(window, WM_CARVE_PROGRESS, CARVE_WRITE_FAILED, 0);
        run.status = STATUS_QUIT;
        break;
      default:  // the same pass again from where it failed
        break;
    }
    char elapsed[1024];
    format_elapsed_time(elapsed, std::time(nullptr) - run.start_time, true);
    // The text lives only for this turn of the loop, so a receiver must not keep the pointer.
    send_job_message(window, WM_CARVE_PROGRESS, CARVE_ELAPSED, reinterpret_cast<std::intptr_t>(elapsed));
    // Counted afresh after each pass: a format's count is the number of ranges that still carry
    // its tally. Without the zeroing, the counts of successive passes would add up.
    for (format_tally* tally = run.tallies; tally->descriptor != nullptr; ++tally) tally->not_recovered = 0;
    for (scan_range* range = list.next; range != &list; range = range->next)
      if (range->tally != nullptr) ++range->tally->not_recovered;
    // Counts every turn, a repeated pass too; the first pass is number 0.
    ++run.pass;
  }
  // The ranges point into run.tallies, so they go before the tallies are freed.
  free_scan_ranges(&list);
  free_signature_index();
  engine_free(run.tallies);
  return answer;
}
