/*
 * Keeps an interrupted carving run as a text followed by zero bytes. session_save builds the text
 * with session_text, writes it under a second name, flushes and closes it, then renames it over
 * the old session. session_read loads the file within a size limit and passes the bytes to
 * parse_session, which matches the header against the given disk and partition before it turns
 * sector ranges back into bytes. Both directions share one layout, so a change in session_text
 * needs its counterpart in parse_session.
 */
#include "engine/carve/carving_session.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/carve/carving_run.h"
#include "engine/carve/used_space/scan_ranges.h"
#include "engine/formats/signature_index.h"
#include "engine/disk/device/disk_record.h"
#include "engine/disk/base/engine_alloc.h"
#include "engine/disk/base/engine_log.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_scheme.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

const char SESSION_NAME[] = "carvelo.ses";
const char SESSION_NEW_NAME[] = "carvelo.ses.new";
constexpr std::size_t ZERO_TAIL = 40960;
// Far above any real session (a million ranges); a larger file is not read at all.
constexpr std::size_t SESSION_LIMIT = 64u << 20;

// Indexed by run->status, so the order must follow the status values. session_save returns before
// it gets here for STATUS_QUIT and above, which have no word.
const char* const status_words[] = {
    "find_offset", "unformat", "ext2_on", "ext2_on_bf", "ext2_off", "ext2_off_bf",
    "ext2_on_save_everything", "ext2_off_save_everything",
};

const char* scheme_option(const disk_record* disk) {
  return disk->scheme != nullptr && disk->scheme->option_name != nullptr ? disk->scheme->option_name : "";
}

void append_number(std::string& text, unsigned long long value, const char* end) {
  text += std::to_string(value);
  text += end;
}

bool named(const format_choice_row* row) {
  return row->descriptor->extension != nullptr && row->descriptor->extension[0] != '\0';
}

void append_choice(std::string& text, const format_choice_row* row) {
  text += row->descriptor->extension;
  text += row->enabled != 0 ? ",enable," : ",disable,";
}

// Only what differs from the defaults, or "everything" with the exceptions, whichever is shorter.
void append_format_choices(std::string& text, const format_choice_row* table) {
  // Rows that are off, on, or equal to their default; the largest count tells which form leaves
  // the fewest rows to list. With ten rows on by default and one switched off, off is 1 and on and
  // same are 9, so just the changed row is written.
  unsigned off = 0, on = 0, same = 0;
  for (const format_choice_row* row = table; row->descriptor != nullptr; ++row) {
    off += row->enabled == 0;
    on += row->enabled == 1;
    same += row->enabled == row->descriptor->default_enabled;
  }
  if (same >= off && same >= on) {
    for (const format_choice_row* row = table; row->descriptor != nullptr; ++row)
      if (named(row) && row->enabled != row->descriptor->default_enabled) append_choice(text, row);
    return;
  }
  // With one of those ten rows on, off is 9 and on and same are 1: the text is
  // "everything,disable," and then the single enabled row. A tie between on and off takes this
  // form too.
  const u32 exception = on > off ? 0 : 1;
  text += on > off ? "everything,enable," : "everything,disable,";
  for (const format_choice_row* row = table; row->descriptor != nullptr; ++row)
    if (named(row) && row->enabled == exception) append_choice(text, row);
}

std::string session_text(const scan_range* list, const carving_run* run, const carving_options* options) {
  const disk_record* disk = run->disk;
  std::string text = "#" + std::to_string(static_cast<u32>(std::time(nullptr))) + "\n";
  text += disk->device_name != nullptr ? disk->device_name : "";
  text += " ";
  text += scheme_option(disk);
  text += ",";
  // No comma follows the order, so the text can read "3blocksize,4096,". take_number stops at the
  // first non-digit, which lets parse_session read the order back.
  append_number(text, run->partition->order, "");
  if (run->block_size != 0) {
    text += "blocksize,";
    append_number(text, run->block_size, ",");
  }
  text += "fileopt,";
  if (options->format_choices != nullptr) append_format_choices(text, options->format_choices);
  text += "options,";
  text += options->paranoid == 0 ? "paranoid_no," : options->paranoid == 1 ? "paranoid," : "paranoid_bf,";
  text += options->keep_corrupted_file <= 0 ? "keep_corrupted_file_no," : "keep_corrupted_file,";
  if (options->mode_ext2 != 0) text += "mode_ext2,";
  if (options->expert != 0) text += "expert,";
  if (options->lowmem != 0) text += "lowmem,";
  text += run->free_space_only != 0 ? "freespace," : "wholespace,";
  text += "search,";
  text += "status=";
  text += status_words[run->status];
  text += ",";
  // The resume position is in sectors: byte 73728 with 512-byte sectors gives 144. It is left out
  // while the status is STATUS_FIND_OFFSET or when no offset is set.
  if (run->status != STATUS_FIND_OFFSET && run->offset != NO_RESUME_OFFSET)
    append_number(text, run->offset / disk->sector_size, ",");
  text += "inter\n";
  // The list is circular and its head holds no range, so the walk ends on coming back to it.
  // range->end is the last byte, inclusive: bytes 65536 to 69631 become "128-135" with 512-byte
  // sectors.
  for (const scan_range* range = list->next; range != list; range = range->next) {
    append_number(text, range->start / disk->sector_size, "-");
    append_number(text, range->end / disk->sector_size, "\n");
  }
  return text;
}

bool write_all(std::FILE* file, const void* bytes, std::size_t count) {
  return count == 0 || std::fwrite(bytes, 1, count, file) == count;
}

// The new session reaches the disk before it takes the old one's name.
bool flush_to_disk(std::FILE* file) {
  if (std::fflush(file) != 0) return false;
#ifdef _WIN32
  return _commit(_fileno(file)) == 0;
#else
  return fsync(fileno(file)) == 0;
#endif
}

bool replace_file(const char* from, const char* to) {
#ifdef _WIN32
  return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
#else
  return std::rename(from, to) == 0;
#endif
}

bool read_limited(std::FILE* file, std::string& text) {
  char chunk[65536];
  std::size_t count;
  while ((count = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
    // Checked before the append, so text does not grow past the limit; a file of exactly
    // SESSION_LIMIT bytes still passes.
    if (text.size() + count > SESSION_LIMIT) return false;
    text.append(chunk, count);
  }
  return std::ferror(file) == 0;
}

int refuse(const char* why) {
  engine_log_info("carvelo.ses: %s, session not used\n", why);
  return -1;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A decimal number at pos; false when there is none or it does not fit 64 bits.
bool take_number(std::string_view text, std::size_t& pos, u64& value) {
  const std::size_t first = pos;
  value = 0;
  for (; pos < text.size() && is_digit(text[pos]); ++pos) {
    const u64 digit = static_cast<u64>(text[pos] - '0');
    // Tests before multiplying, as the product could wrap. After 1844674407370955161 a digit 5 is
    // accepted and gives the largest 64-bit value, while a digit 6 lowers the bound by one and is
    // refused.
    if (value > (~u64{0} - digit) / 10) return false;
    value = value * 10 + digit;
  }
  return pos > first;
}

}  // namespace

// With a null run, list and options are not looked at, which is why session_read can pass three
// nulls.
int session_save(const scan_range* list, const carving_run* run, const carving_options* options) {
  if (run != nullptr && run->status >= STATUS_QUIT) return 0;
  std::FILE* file = std::fopen(SESSION_NEW_NAME, "wb");
  if (file == nullptr) {
    engine_log_critical("Can't create carvelo.ses file: %s\n", std::strerror(errno));
    return -1;
  }
  bool written = true;
  if (run != nullptr) {
    if (options->verbose > 1) engine_log_trace("session_save\n");
    const std::string text = session_text(list, run, options);
    written = write_all(file, text.data(), text.size());
  }
  static const char zeros[ZERO_TAIL] = {};
  // The chain skips the remaining steps after a failure. The zeros mark where the text ends, since
  // parse_session stops at the first zero byte; without a run they are the whole file.
  written = written && write_all(file, zeros, sizeof zeros) && flush_to_disk(file);
  // fclose stands first so that the file is closed even after a failed write, and its own failure
  // also prevents the rename.
  written = std::fclose(file) == 0 && written;
  if (written && replace_file(SESSION_NEW_NAME, SESSION_NAME)) return 0;
  engine_log_critical("Can't write carvelo.ses file: %s\n", std::strerror(errno));
  std::remove(SESSION_NEW_NAME);
  return -1;
}

int session_read(const disk_record* disk, const partition_record* partition, scan_range* list, char** device_text,
                 char** command_text) {
  std::FILE* file = std::fopen(SESSION_NAME, "rb");
  if (file == nullptr) {
    engine_log_info("Can't open carvelo.ses file: %s\n", std::strerror(errno));
    // Leaves an empty session in place. The result is ignored, since there is nothing to read
    // either way.
    session_save(nullptr, nullptr, nullptr);
    return -1;
  }
  std::string text;
  const bool read = read_limited(file, text);
  std::fclose(file);
  if (!read) return refuse("unreadable or larger than any session");
  return parse_session(text.data(), text.size(), disk, partition, list, device_text, command_text);
}

// On refusal list, *device_text and *command_text stay as the caller set them, because they are
// written after the last check.
int parse_session(const char* bytes, std::size_t size, const disk_record* disk, const partition_record* partition,
                  scan_range* list, char** device_text, char** command_text) {
  // The session ends at its zero bytes.
  const std::string_view text(bytes, strnlen(bytes, size));
  if (text.empty() || text[0] != '#') return refuse("no session header");
  std::size_t pos = 1;
  while (pos < text.size() && is_digit(text[pos])) ++pos;
  if (pos < text.size() && text[pos] == '\r') ++pos;
  if (pos >= text.size() || text[pos] != '\n') return refuse("no session header");
  ++pos;
  const std::size_t line_end = text.find('\n', pos);
  if (line_end == std::string_view::npos) return refuse("incomplete session header");
  std::string_view line = text.substr(pos, line_end - pos);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

  // The device text may hold blanks: it ends at the blank before the scheme's option name.
  const std::string key = std::string(" ") + scheme_option(disk) + ",";
  // Searching from the end keeps a device name whole even if it contains the key itself, such as "
  // partition_none,".
  const std::size_t split = line.rfind(key);
  if (split == std::string_view::npos || scheme_option(disk)[0] == '\0') return refuse("session of another partition scheme");
  const std::string_view device = line.substr(0, split);
  const std::string_view command = line.substr(split + 1);
  if (disk->device_name == nullptr || device != disk->device_name) return refuse("session of another device");
  // command lacks the key's leading blank, so the order begins at key.size() - 1: "
  // partition_none," is 16 characters long and the number starts at index 15.
  std::size_t order_pos = key.size() - 1;
  u64 order = 0;
  if (!take_number(command, order_pos, order) || order != partition->order) return refuse("session of another partition");

  const u64 sector_size = disk->sector_size;
  const u64 first_byte = partition->part_offset;
  const u64 end_byte = partition->part_offset + partition->part_size;  // exclusive
  // An end below the start means that the 64-bit sum wrapped round, and a sector size of zero
  // would be a division by zero further down.
  if (sector_size == 0 || end_byte < first_byte) return refuse("unusable partition");
  std::vector<std::pair<u64, u64>> ranges;
  pos = line_end + 1;
  for (;;) {
    while (pos < text.size() && (text[pos] == '\n' || text[pos] == '\r')) ++pos;
    // Text that does not begin with a digit ends the list without an error, as does a number with
    // no "-" after it; the ranges read before it are kept.
    if (pos >= text.size() || !is_digit(text[pos])) break;
    u64 start = 0, end = 0;
    if (!take_number(text, pos, start)) return refuse("number too large");
    if (pos >= text.size() || text[pos] != '-') break;
    ++pos;
    if (!take_number(text, pos, end)) return refuse("malformed range");
    if (end < start) return refuse("range that ends before it starts");
    // Keeps the products below within 64 bits. With 512-byte sectors the quotient is
    // 36028797018963967, so a start of 36028797018963968 is refused. The end is held one lower,
    // because the rest of its sector is added to it.
    if (start > ~u64{0} / sector_size || end >= ~u64{0} / sector_size) return refuse("range beyond any disk");
    const u64 start_byte = start * sector_size;
    const u64 last_byte = end * sector_size + sector_size - 1;
    if (start_byte < first_byte || last_byte >= end_byte) return refuse("range outside the partition");
    // Ranges must rise without overlap but may touch: after 128-135 a start of 136 is accepted and
    // 135 is not.
    if (!ranges.empty() && start_byte <= ranges.back().second) return refuse("ranges out of order");
    ranges.emplace_back(start_byte, last_byte);
  }
  for (const auto& [start, end] : ranges) append_scan_range(list, start, end, nullptr, 1);
  *device_text = engine_strdup(std::string(device).c_str());
  *command_text = engine_strdup(std::string(command).c_str());
  return 0;
}
