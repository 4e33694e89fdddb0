#include "engine/formats/signature_index.h"

#include <cstring>

#include "engine/disk/base/job_flags.h"
#include "engine/disk/base/engine_alloc.h"
#include "engine/disk/base/engine_log.h"

namespace {

// Rules registered since the last index was built, kept in compare_signatures order.
signature_rule* registration_list = nullptr;
// Where this thread's registrations go: the carving index's list, or a list collected aside.
thread_local signature_rule** registration_target = &registration_list;
// Tables in the order the lookup walks them.
signature_table* index_tables = nullptr;

// The index as find_header walks it, made again from the tables whenever they change. A table is
// its offset and, per byte, the number of its bucket among the used ones (0: the bucket is empty):
// a block whose bytes meet no rule costs one load per table. The rules of the used buckets lie
// side by side, bucket after bucket, each with the value's bytes from the table's offset on (up
// to eight) as a word and a mask, so that one load of the block's word there sets most rules aside.
struct lookup_table {
  u32 offset;
  u32 first_bucket;          // the used buckets of the tables before
  u16 bucket_of_byte[256];  // 0: empty; n: the table's n-th used bucket
};
struct lookup_rule {
  u64 head;
  u64 head_mask;
  const signature_rule* rule;
  bool head_is_value;  // the head holds the whole value: a matching word is a match
};
struct signature_lookup {
  u32 table_count;
  u32 line_count;
  u64 reach;  // readable bytes from which every table's byte and word lie inside the block
  lookup_table* tables;
  u32* bucket_start;  // per used bucket, then the end: its first rule
  lookup_rule* rules;
  u32* lines;         // the cache lines that the tables read, as offsets from the block's start
};
signature_lookup lookup{};
constexpr u32 PREFETCH_LEAD = 4096;

// Inserts before the first rule that `rule` precedes; equal rules keep their arrival order.
void insert_ordered(signature_rule** head, signature_rule* rule) {
  signature_rule** link = head;
  while (*link != nullptr && compare_signatures(rule, *link) >= 0) link = &(*link)->next;
  rule->next = *link;
  *link = rule;
}

u8 bucket_byte(const signature_rule* rule, u32 table_offset) {
  return rule->length == 0 ? 0 : rule->value[table_offset - rule->offset];
}

signature_table* new_signature_table(signature_rule* rule) {
  auto* table = engine_new<signature_table>();
  table->offset = rule->offset;
  rule->next = nullptr;
  table->buckets[bucket_byte(rule, rule->offset)] = rule;
  return table;
}

void index_signature(signature_rule* rule) {
  signature_table** link = &index_tables;
  for (; *link != nullptr; link = &(*link)->next) {
    signature_table* table = *link;
    if (rule->length == 0 || table->offset < rule->offset) continue;
    if (u64{table->offset} < u64{rule->offset} + rule->length) {
      insert_ordered(&table->buckets[bucket_byte(rule, table->offset)], rule);
      return;
    }
    signature_table* created = new_signature_table(rule);
    created->next = table;
    *link = created;
    return;
  }
  *link = new_signature_table(rule);
}

template <typename T>
T* engine_array(u32 count) {
  return count == 0 ? nullptr : static_cast<T*>(engine_alloc(count * sizeof(T)));
}

void free_lookup() {
  engine_free(lookup.tables);
  engine_free(lookup.bucket_start);
  engine_free(lookup.rules);
  engine_free(lookup.lines);
  lookup = {};
}

lookup_rule filed_rule(const signature_rule* rule, u32 table_offset) {
  lookup_rule filed{0, 0, rule, false};
  const u32 from = table_offset - rule->offset;
  const u32 rest = rule->length - from;
  const u32 head_length = rest < sizeof(u64) ? rest : static_cast<u32>(sizeof(u64));
  if (head_length == 0) return filed;  // an empty rule: everything passes
  std::memcpy(&filed.head, rule->value + from, head_length);
  std::memset(&filed.head_mask, 0xFF, head_length);
  filed.head_is_value = from == 0 && rest == head_length;
  return filed;
}

void add_line(u32 offset) {
  const u32 line = offset / 64 * 64;
  for (u32 k = 0; k < lookup.line_count; ++k)
    if (lookup.lines[k] == line) return;
  lookup.lines[lookup.line_count++] = line;
}

void build_lookup() {
  free_lookup();
  u32 tables = 0, used_buckets = 0, rules = 0;
  for (const signature_table* table = index_tables; table != nullptr; table = table->next, ++tables)
    for (const signature_rule* bucket : table->buckets) {
      if (bucket != nullptr) ++used_buckets;
      for (const signature_rule* rule = bucket; rule != nullptr; rule = rule->next) ++rules;
    }
  lookup.table_count = tables;
  lookup.tables = engine_array<lookup_table>(tables);
  lookup.bucket_start = engine_array<u32>(used_buckets + 1);
  lookup.rules = engine_array<lookup_rule>(rules);
  lookup.lines = engine_array<u32>(tables);
  u32 t = 0, bucket = 0, filed = 0;
  for (const signature_table* table = index_tables; table != nullptr; table = table->next, ++t) {
    lookup.tables[t].offset = table->offset;
    add_line(table->offset);
    if (table->offset + u64{sizeof(u64)} > lookup.reach) lookup.reach = table->offset + u64{sizeof(u64)};
    lookup.tables[t].first_bucket = bucket;
    for (u32 byte = 0; byte < 256; ++byte) {
      lookup.tables[t].bucket_of_byte[byte] = 0;
      if (table->buckets[byte] == nullptr) continue;
      lookup.tables[t].bucket_of_byte[byte] = static_cast<u16>(bucket - lookup.tables[t].first_bucket + 1);
      lookup.bucket_start[bucket++] = filed;
      for (const signature_rule* rule = table->buckets[byte]; rule != nullptr; rule = rule->next)
        lookup.rules[filed++] = filed_rule(rule, table->offset);
    }
  }
  if (lookup.bucket_start != nullptr) lookup.bucket_start[bucket] = filed;
}

// Where the rules of the table's bucket for byte begin among the used buckets; none when empty.
bool used_bucket(const lookup_table& table, u8 byte, u32* bucket) {
  const u32 number = table.bucket_of_byte[byte];
  if (number == 0) return false;
  *bucket = table.first_bucket + number - 1;
  return true;
}

}  // namespace

bool signature_matches(const signature_rule* rule, const u8* block, u32 size) {
  if (u64{rule->offset} + rule->length > size) return false;
  return rule->length == 0 || std::memcmp(block + rule->offset, rule->value, rule->length) == 0;
}

int compare_signatures(const signature_rule* a, const signature_rule* b) {
  if (a->length == 0) return b->length == 0 ? 0 : -1;
  if (b->length == 0) return 1;
  if (a->offset != b->offset) return a->offset < b->offset ? -1 : 1;
  const u32 shorter = a->length < b->length ? a->length : b->length;
  for (u32 i = 0; i < shorter; ++i)
    if (a->value[i] != b->value[i]) return a->value[i] < b->value[i] ? -1 : 1;
  return static_cast<int>(b->length) - static_cast<int>(a->length);
}

void register_signature(u32 offset, const u8* value, u32 length, header_test_fn header_test, format_tally* tally) {
  auto* rule = engine_new<signature_rule>();
  rule->value = value;
  rule->length = length;
  rule->offset = offset;
  rule->header_test = header_test;
  rule->tally = tally;
  insert_ordered(registration_target, rule);
}

signature_rule* collect_signatures(const format_choice_row* table, format_tally* tallies) {
  signature_rule* collected = nullptr;
  registration_target = &collected;
  for (const format_choice_row* row = table; row->descriptor != nullptr; ++row) {
    if (!row->enabled) continue;
    tallies->descriptor = row->descriptor;
    if (row->descriptor->register_signatures != nullptr) row->descriptor->register_signatures(tallies);
    ++tallies;
  }
  registration_target = &registration_list;
  return collected;
}

format_tally* build_signature_index(format_choice_row* table) {
  u32 enabled = 0;
  for (const format_choice_row* row = table; row->descriptor != nullptr; ++row)
    if (row->enabled) ++enabled;
  auto* tallies = static_cast<format_tally*>(engine_alloc((enabled + 1) * sizeof(format_tally)));
  format_tally* tally = tallies;
  for (const format_choice_row* row = table; row->descriptor != nullptr; ++row) {
    if (!row->enabled) continue;
    tally->descriptor = row->descriptor;
    if (row->descriptor->register_signatures != nullptr) row->descriptor->register_signatures(tally);
    ++tally;
  }
  u32 rules = 0;
  while (registration_list != nullptr) {
    signature_rule* rule = registration_list;
    registration_list = rule->next;
    index_signature(rule);
    ++rules;
  }
  build_lookup();
  engine_log_info("%u first-level signatures enabled\n", rules);
  return tallies;
}

void free_signature_index() {
  free_lookup();
  while (index_tables != nullptr) {
    signature_table* table = index_tables;
    index_tables = table->next;
    for (signature_rule* bucket : table->buckets) {
      while (bucket != nullptr) {
        signature_rule* next = bucket->next;
        engine_free(bucket);
        bucket = next;
      }
    }
    engine_free(table);
  }
}

const signature_table* signature_index_tables() { return index_tables; }

namespace {

// Walks the tables in order and each used bucket's rules in order. With all_readable, every
// table's byte and the word from it lie inside the size bytes; otherwise each is checked, and
// rules whose word cannot be read whole are compared in full.
// The stop flag is read where a rule may be tried: a table whose bucket is empty does nothing.
template <bool all_readable>
header_search_result walk_tables(const signature_lookup index, const u8* block, u32 size, int safe_mode,
                                 const file_recovery* current, file_recovery* fresh) {
  const lookup_table* const tables_end = index.tables + index.table_count;
  for (const lookup_table* table = index.tables;; ++table) {
    // Most tables have nothing for the block's byte: they are skipped in loops that call nothing,
    // four tables at a time where their bytes are surely readable.
    u32 bucket = 0;
    if (all_readable)
      while (tables_end - table >= 4 &&
             (table[0].bucket_of_byte[block[table[0].offset]] | table[1].bucket_of_byte[block[table[1].offset]] |
              table[2].bucket_of_byte[block[table[2].offset]] | table[3].bucket_of_byte[block[table[3].offset]]) == 0)
        table += 4;
    while (table != tables_end && ((!all_readable && table->offset >= size) ||
                                   !used_bucket(*table, block[table->offset], &bucket)))
      ++table;
    if (table == tables_end) break;
    if (carving_stop_requested) return HEADER_STOPPED;
    u64 word = 0;
    const bool whole_word = all_readable || u64{table->offset} + sizeof word <= size;
    if (whole_word) std::memcpy(&word, block + table->offset, sizeof word);
    const lookup_rule* end = index.rules + index.bucket_start[bucket + 1];
    for (const lookup_rule* filed = index.rules + index.bucket_start[bucket]; filed != end; ++filed) {
      if (carving_stop_requested) return HEADER_STOPPED_BEFORE_RULE;
      if (whole_word && (word & filed->head_mask) != filed->head) continue;
      const signature_rule* rule = filed->rule;
      if (!(whole_word && filed->head_is_value) && !signature_matches(rule, block, size)) continue;
      if (rule->header_test(block, size, safe_mode, current, fresh) != 0) {
        fresh->tally = rule->tally;
        return carving_stop_requested ? HEADER_STOPPED : HEADER_FOUND;
      }
    }
  }
  return carving_stop_requested ? HEADER_STOPPED : HEADER_NONE;
}

}  // namespace

header_search_result find_header(const u8* block, u32 size, int safe_mode, const file_recovery* current,
                                 file_recovery* fresh) {
  fresh->tally = nullptr;
  const signature_lookup index = lookup;
  // The bytes that the tables read lie in cache lines that the disk reader wrote and this thread
  // has not touched yet, and the hardware's own prefetch stops at page borders: ask now for those
  // of the block a page further on, which the search reaches a few blocks later.
  for (u32 k = 0; k < index.line_count; ++k)
    if (u64{index.lines[k]} + PREFETCH_LEAD < size) __builtin_prefetch(block + PREFETCH_LEAD + index.lines[k]);
  // A pass reads far more than the tables reach, so the walk without a bound per table is the usual one.
  return size >= index.reach ? walk_tables<true>(index, block, size, safe_mode, current, fresh)
                             : walk_tables<false>(index, block, size, safe_mode, current, fresh);
}

header_test_fn header_test_of(const format_tally* tally) {
  for (const signature_table* table = index_tables; table != nullptr; table = table->next)
    for (const signature_rule* bucket : table->buckets)
      for (const signature_rule* rule = bucket; rule != nullptr; rule = rule->next)
        if (rule->tally == tally) return rule->header_test;
  return nullptr;
}
