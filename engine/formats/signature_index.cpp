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

bool rule_matches(const signature_rule* rule, const u8* block) {
  return rule->length == 0 || std::memcmp(block + rule->offset, rule->value, rule->length) == 0;
}

}  // namespace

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
  engine_log_info("%u first-level signatures enabled\n", rules);
  return tallies;
}

void free_signature_index() {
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

header_search_result find_header(const u8* block, u32 size, int safe_mode, const file_recovery* current,
                                 file_recovery* fresh) {
  fresh->tally = nullptr;
  for (const signature_table* table = index_tables; table != nullptr; table = table->next) {
    if (carving_stop_requested) return HEADER_STOPPED;
    if (table->offset >= size) continue;
    for (const signature_rule* rule = table->buckets[block[table->offset]]; rule != nullptr; rule = rule->next) {
      if (carving_stop_requested) return HEADER_STOPPED_BEFORE_RULE;
      if (u64{rule->offset} + rule->length > size || !rule_matches(rule, block)) continue;
      if (rule->header_test(block, size, safe_mode, current, fresh) != 0) {
        fresh->tally = rule->tally;
        return carving_stop_requested ? HEADER_STOPPED : HEADER_FOUND;
      }
    }
  }
  return carving_stop_requested ? HEADER_STOPPED : HEADER_NONE;
}

header_test_fn header_test_of(const format_tally* tally) {
  for (const signature_table* table = index_tables; table != nullptr; table = table->next)
    for (const signature_rule* bucket : table->buckets)
      for (const signature_rule* rule = bucket; rule != nullptr; rule = rule->next)
        if (rule->tally == tally) return rule->header_test;
  return nullptr;
}
