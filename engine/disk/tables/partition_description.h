#pragma once
// One-line partition descriptions and the page of text lines that checks fill before it goes
// to the log. Both buffers are per thread: jobs of different kinds run at once.
#include <cstdarg>

#include "engine/disk/base/engine_types.h"

struct disk_record;
struct partition_record;

enum describe_flags : int { DESCRIBE_ORDER = 1, DESCRIBE_STATUS = 2 };

// The text lives in a per-thread buffer that the next call overwrites.
const char* describe_partition(int flags, const disk_record* disk, const partition_record* partition);
char partition_status_letter(const partition_record* partition);

constexpr int TEXT_BUFFER_LINES = 200;
constexpr int TEXT_BUFFER_LINE_SIZE = 256;

void text_buffer_add(const char* format, ...) KV_PRINTF(1, 2);
void text_buffer_reset();
void text_buffer_to_log();
void text_buffer_add_partition(int flags, const disk_record* disk, const partition_record* partition);
// Line i of this thread's page (for tests and readers of the page).
const char* text_buffer_line(int index);
int text_buffer_line_count();

// Reads the next decimal number of a comma-separated command; the default when there is no
// command or the number is out of [minimum, maximum] (unless the two are equal).
u64 ask_number_in_command(const char** cursor, u64 default_value, u64 minimum, u64 maximum,
                          const char* prompt, ...) KV_PRINTF(5, 6);
// Skips the commas at the cursor; then, when the command goes on with word, moves past it and
// answers true. No command (a null cursor or text) answers false.
bool take_command_word(const char** cursor, const char* word);
void engine_log_chs(const disk_record* disk, u64 sector);
