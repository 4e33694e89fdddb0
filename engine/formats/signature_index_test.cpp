/*
 * Tests the signature index through its public functions: rules are registered, build() files
 * them, and find_header runs over a small block. The header tests log their names in `tried`, so a
 * case can check which rules were reached and in what order, as well as the result. The index and
 * the registration list are global, so the fixture clears the log before a test and frees the
 * index after it. compare_signatures is checked directly, and the last tests use the real choice
 * table.
 */
#include "engine/formats/signature_index.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/formats/format_choice_table.h"
#include "engine/disk/base/engine_alloc.h"

namespace {

// Header tests that record which rule was tried; the format named in `answer` accepts.
std::vector<std::string> tried;
// Once cleared it equals none of the three names, so the header tests all refuse and the search
// goes on through every matching rule to HEADER_NONE.
std::string answer;

int test_a(const u8*, u32, int, const file_recovery*, file_recovery*) {
  tried.push_back("a");
  return answer == "a";
}
int test_b(const u8*, u32, int, const file_recovery*, file_recovery*) {
  tried.push_back("b");
  return answer == "b";
}
int test_c(const u8*, u32, int, const file_recovery*, file_recovery*) {
  tried.push_back("c");
  return answer == "c";
}

format_descriptor format_a{"a", "", 0, 0, 1, 1, nullptr};
// Shared by the rules that these tests register by hand, so the tally cannot tell which rule won;
// `tried` does.
format_tally tally_a{0, 0, &format_a};

// The index keeps pointers to these bytes, so they are static. ab is a prefix of abcd and abx,
// which sets up the longer-first cases.
const u8 abcd[] = {0x41, 0x42, 0x43, 0x44};
const u8 bc[] = {0x42, 0x43};
const u8 ab[] = {0x41, 0x42};
const u8 abx[] = {0x41, 0x42, 0x58};

struct IndexFixture : ::testing::Test {
  void SetUp() override {
    tried.clear();
    answer.clear();
  }
  // A build adds to the tables already there, so rules left behind would turn up in the next
  // test's index.
  void TearDown() override { free_signature_index(); }
  // Files what was registered, without formats.
  void build() {
    // The first row already ends the table, so no format registers; the build still files the
    // rules that register_signature put on the list. The tally array returned holds just the
    // closing row and is freed at once.
    format_choice_row none[] = {{nullptr, 0}};
    engine_free(build_signature_index(none));
  }
  std::vector<u32> table_offsets() {
    std::vector<u32> offsets;
    for (const signature_table* t = signature_index_tables(); t; t = t->next) offsets.push_back(t->offset);
    return offsets;
  }
  file_recovery current{}, fresh{};
};

}  // namespace

TEST(CompareSignatures, OrdersEmptyRulesThenOffsetThenBytesWithLongerPrefixFirst) {
  // The rule initialisers give next, value, length and offset; the header test and tally stay
  // null, as the comparison does not read them. In the fourth case bc at offset 0 precedes ab at
  // offset 1 although 0x42 is above 0x41: offsets are compared before bytes.
  struct Case {
    signature_rule a, b;
    int sign;
  } cases[] = {
      {{nullptr, nullptr, 0, 5}, {nullptr, ab, 2, 0}, -1},
      {{nullptr, ab, 2, 0}, {nullptr, nullptr, 0, 0}, 1},
      {{nullptr, nullptr, 0, 3}, {nullptr, nullptr, 0, 9}, 0},
      {{nullptr, bc, 2, 0}, {nullptr, ab, 2, 1}, -1},
      {{nullptr, ab, 2, 0}, {nullptr, bc, 2, 0}, -1},
      {{nullptr, abx, 3, 0}, {nullptr, ab, 2, 0}, -1},
      {{nullptr, ab, 2, 0}, {nullptr, abx, 3, 0}, 1},
      {{nullptr, ab, 2, 0}, {nullptr, ab, 2, 0}, 0},
  };
  for (const Case& c : cases) {
    const int r = compare_signatures(&c.a, &c.b);
    // Only the sign is the contract, since for prefixes the function returns a difference of
    // lengths.
    EXPECT_EQ((r > 0) - (r < 0), c.sign);
  }
}

TEST_F(IndexFixture, LaterOffsetRuleGetsItsOwnTable) {
  // Registered in reverse on purpose: the registration list sorts abcd at 0 first, which opens
  // table 0. Table 0 lies before bc's offset 1, so bc cannot be filed there and opens table 1.
  register_signature(1, bc, 2, test_b, &tally_a);
  register_signature(0, abcd, 4, test_a, &tally_a);
  build();
  EXPECT_EQ(table_offsets(), (std::vector<u32>{0, 1}));
  const signature_table* t0 = signature_index_tables();
  ASSERT_NE(t0->buckets[0x41], nullptr);
  // Compares addresses, not bytes: the rule must still point at the registered array.
  EXPECT_EQ(t0->buckets[0x41]->value, abcd);
  ASSERT_NE(t0->next->buckets[0x42], nullptr);
  EXPECT_EQ(t0->next->buckets[0x42]->value, bc);
}

TEST_F(IndexFixture, LookupTriesLongerRulesBeforeTheirPrefixAndEqualRulesInRegistrationOrder) {
  register_signature(0, ab, 2, test_a, &tally_a);
  register_signature(0, ab, 2, test_b, &tally_a);
  register_signature(0, abx, 3, test_c, &tally_a);
  build();
  u8 block[16] = {0x41, 0x42, 0x58};
  EXPECT_EQ(find_header(block, sizeof block, 0, &current, &fresh), HEADER_NONE);
  // All three share bucket 0x41. abx precedes its prefix ab, and the two equal rules stay in
  // arrival order through both sorted insertions, into the list and into the bucket.
  EXPECT_EQ(tried, (std::vector<std::string>{"c", "a", "b"}));

  tried.clear();
  answer = "a";
  EXPECT_EQ(find_header(block, sizeof block, 0, &current, &fresh), HEADER_FOUND);
  // The first header test to accept ends the search, so b is not reached.
  EXPECT_EQ(tried, (std::vector<std::string>{"c", "a"}));
  EXPECT_EQ(fresh.tally, &tally_a);

  tried.clear();
  block[2] = 0;  // the longer rule no longer matches
  EXPECT_EQ(find_header(block, sizeof block, 0, &current, &fresh), HEADER_FOUND);
  EXPECT_EQ(tried, (std::vector<std::string>{"a"}));
}

TEST_F(IndexFixture, TablesAreWalkedInOffsetOrder) {
  register_signature(0, bc, 2, test_b, &tally_a);
  register_signature(8, ab, 2, test_a, &tally_a);
  register_signature(4, ab, 2, test_c, &tally_a);
  build();
  EXPECT_EQ(table_offsets(), (std::vector<u32>{0, 4, 8}));
  // The last table is at 8 and its word ends at 16, so these 16 bytes just suffice for the walk
  // without bounds checks.
  u8 block[16] = {0x42, 0x43, 0, 0, 0x41, 0x42, 0, 0, 0x41, 0x42};
  find_header(block, sizeof block, 0, &current, &fresh);
  EXPECT_EQ(tried, (std::vector<std::string>{"b", "c", "a"}));
}

TEST_F(IndexFixture, RulesNearTheEndOfTheReadableBytesAreTriedOnlyWhenTheyFit) {
  register_signature(4, abcd, 4, test_a, &tally_a);
  register_signature(10, ab, 2, test_b, &tally_a);
  build();
  const u8 bytes[18] = {0, 0, 0, 0, 0x41, 0x42, 0x43, 0x44, 0, 0, 0x41, 0x42};
  // The tables are at 4 and 10, so the reach is 10 + 8 = 18: 18 bytes take the unchecked walk and
  // 17 the checked one. With 12, the rule at 10 ends exactly at the limit and is compared in full;
  // with 11 its first byte is readable but 10 + 2 exceeds 11. With 8 the rule at 4 still fits,
  // with 7 it does not.
  struct Case {
    u32 readable;
    std::vector<std::string> tried;
  } cases[] = {
      {18, {"a", "b"}}, {17, {"a", "b"}}, {12, {"a", "b"}}, {11, {"a"}}, {8, {"a"}}, {7, {}}, {0, {}},
  };
  for (const Case& c : cases) {
    tried.clear();
    // Exactly the readable bytes, so that a read past them is caught.
    std::vector<u8> block(bytes, bytes + c.readable);
    EXPECT_EQ(find_header(block.data(), c.readable, 0, &current, &fresh), HEADER_NONE);
    EXPECT_EQ(tried, c.tried) << c.readable;
  }
}

TEST_F(IndexFixture, TheChoiceTableIndexesTheBuiltModulesOnly) {
  // Turns on the formats that are off by default too, so that no built module escapes the check.
  for (format_choice_row* row = format_choice_table; row->descriptor; ++row) row->enabled = 1;
  format_tally* tallies = build_signature_index(format_choice_table);
  unsigned rows = 0;
  std::set<const format_tally*> indexed;
  for (format_tally* t = tallies; t->descriptor; ++t) ++rows;
  for (const signature_table* t = signature_index_tables(); t; t = t->next)
    for (const signature_rule* b : t->buckets)
      for (const signature_rule* r = b; r; r = r->next) {
        EXPECT_NE(r->tally->descriptor->register_signatures, nullptr) << r->tally->descriptor->extension;
        // A set of tally addresses, so a format with several rules counts once.
        indexed.insert(r->tally);
      }
  // Formats without a register function get a tally row as well, hence the full row count.
  EXPECT_EQ(rows, FORMAT_CHOICE_ROWS);
  // Every built module has rules; the formats not built yet have none.
  for (format_tally* t = tallies; t->descriptor; ++t)
    EXPECT_EQ(indexed.count(t) == 1, t->descriptor->register_signatures != nullptr) << t->descriptor->extension;
  // The rules point into this array, so it is freed only after the last look at them.
  engine_free(tallies);
}

TEST(FormatChoiceTable, HasTheRowsInOrderWithFiveFormatsOffByDefault) {
  unsigned rows = 0;
  std::vector<std::string> off;
  for (const format_choice_row* row = format_choice_table; row->descriptor; ++row, ++rows)
    if (!row->descriptor->default_enabled) off.push_back(row->descriptor->extension);
  EXPECT_EQ(rows, FORMAT_CHOICE_ROWS);
  EXPECT_EQ(off, (std::vector<std::string>{"dbf", "dsc", "dta", "http", "ts"}));
  // Row order matters beyond display: formats register in this order, and equal rules are tried in
  // the order they arrived. Positions count from 0.
  EXPECT_STREQ(format_choice_table[0].descriptor->extension, "1cd");
  EXPECT_STREQ(format_choice_table[87].descriptor->extension, "jpg");
  EXPECT_STREQ(format_choice_table[147].descriptor->extension, "zip");
}
