#pragma once
// The signature registry and its per-offset index. Format modules register fixed byte strings at
// fixed offsets from a block's start; the index files every rule under the table of the first
// offset it covers, in a bucket keyed by the block's byte there, so that a block costs one byte
// lookup per table and an exact compare only for the rules of one bucket.
#include "engine/formats/file_recovery.h"

struct format_descriptor;

struct signature_rule {
  signature_rule* next;
  const u8* value;
  u32 length;
  u32 offset;
  header_test_fn header_test;
  format_tally* tally;
};

struct signature_table {
  signature_table* next;
  u32 offset;
  signature_rule* buckets[256];
};

struct format_choice_row {
  const format_descriptor* descriptor;
  u32 enabled;
};

// Adds a rule to the registration list. The value bytes are not copied: they must live for the run.
void register_signature(u32 offset, const u8* value, u32 length, header_test_fn header_test, format_tally* tally);
// Registers every enabled format of the table (ended by a row without descriptor), files the rules
// into the index and returns the tally array (one row per enabled format, then an empty row).
format_tally* build_signature_index(format_choice_row* table);
// Registers the enabled formats of the table into a list of their own, in compare_signatures
// order, leaving the carving index alone; tallies has a row per enabled format. The list lives
// as long as the caller keeps it.
signature_rule* collect_signatures(const format_choice_row* table, format_tally* tallies);
// Frees every table and rule of the index.
void free_signature_index();
// Whether the rule's bytes lie at its offset of the size readable bytes (an empty rule always).
bool signature_matches(const signature_rule* rule, const u8* block, u32 size);
// The order of rules: empty rules first, then by offset, then by bytes; a value that is a prefix
// of a longer one comes after it.
int compare_signatures(const signature_rule* a, const signature_rule* b);

// The index built last (the first table), for the passes and for tests.
const signature_table* signature_index_tables();

enum header_search_result : int {
  HEADER_NONE = 0,
  HEADER_FOUND = 1,
  HEADER_STOPPED_BEFORE_RULE = 2,  // the stop flag was seen before a rule was tried
  HEADER_STOPPED = 3,              // the stop flag was seen before a table or after the search
};

// Looks the block up: each matching rule's header test is called until one answers; the winner's
// tally goes into fresh->tally (which is cleared first). size bytes are readable from block.
header_search_result find_header(const u8* block, u32 size, int safe_mode, const file_recovery* current,
                                 file_recovery* fresh);
// The header test of the first indexed rule of a format (none when it registered nothing).
header_test_fn header_test_of(const format_tally* tally);
