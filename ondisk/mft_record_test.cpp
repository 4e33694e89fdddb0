/*
 * Exercises the mft readers against records, values and lists built by ntfs_writer, so a layout
 * error shows as a disagreement between the two. Most tests first confirm that intact input is
 * read, then change a single field and state where the reader must stop. Small helpers drive the
 * cursors until they return something other than an item, and keep that last step because how a
 * walk ended matters as much as what it produced. Damaged tables carry a text for each row, which
 * is printed when the row fails.
 */
#include "ondisk/mft_record.h"

#include <gtest/gtest.h>

#include <vector>

#include "ondisk/ntfs_writer_test_support.h"

namespace {

using ntfs_writer::bytes;
using ntfs_writer::kSparse;

// The outcome of a whole run list: lengths and deltas run in parallel, one pair for each run
// handed out, and last is the step that stopped the walk, so a clean end can be told from
// malformed.
struct decoded {
  std::vector<uint64_t> lengths;
  std::vector<int64_t> deltas;
  mft::run_step last;
};

decoded decode(const bytes& list) {
  decoded d;
  mft::run_cursor cursor({list.data(), static_cast<uint32_t>(list.size())});
  mft::run r;
  while ((d.last = cursor.next(&r)) == mft::run_step::run) {
    d.lengths.push_back(r.length);
    // A hole has no cluster address, so its delta is stored as 0 to keep both vectors the same
    // length. A run whose real offset is 0 therefore looks the same here.
    d.deltas.push_back(r.sparse ? 0 : r.lcn_delta);
  }
  return d;
}

TEST(NvxRunList, WrittenRunsDecodeToTheSameRuns) {
  // Offsets are relative to the previous run that has clusters. The hole does not move that base,
  // so the third run is 200 - 1000 = -800 and needs a negative, two-byte offset. The huge fourth
  // run and the jump back to 5 exercise the wide fields in both directions.
  std::vector<ntfs_writer::run> runs = {
      {1000, 16}, {kSparse, 48}, {200, 3}, {0x7FFFFFFFFFFFull, 0x123456789Aull}, {5, 1}};
  decoded d = decode(ntfs_writer::encode_run_list(runs));
  EXPECT_EQ(d.last, mft::run_step::end);
  EXPECT_EQ(d.lengths, (std::vector<uint64_t>{16, 48, 3, 0x123456789Aull, 1}));
  EXPECT_EQ(d.deltas, (std::vector<int64_t>{1000, 0, -800, 0x7FFFFFFFFFFFll - 200, 5 - 0x7FFFFFFFFFFFll}));
}

TEST(NvxRunList, MalformedListsAreRefused) {
  struct row {
    const char* what;
    bytes list;
    // Runs that must still be delivered before the refusal. In the row with fields beyond the
    // list, 0x11 4 10 is a complete run, while 0x22 then asks for four more bytes and finds one,
    // so the count is 1.
    size_t runs_before;
  } rows[] = {
      {"length field of 9 bytes", {0x09, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0}, 0},
      {"offset field of 9 bytes", {0x91, 1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0}, 0},
      {"no length field", {0x10, 5, 0}, 0},
      {"fields beyond the list", {0x11, 4, 10, 0x22, 1}, 1},
      {"no terminating byte", {0x11, 4, 10}, 1},
      {"empty buffer", {}, 0},
  };
  for (const row& r : rows) {
    decoded d = decode(r.list);
    EXPECT_EQ(d.last, mft::run_step::malformed) << r.what;
    EXPECT_EQ(d.lengths.size(), r.runs_before) << r.what;
  }
}

TEST(NvxRunList, ZeroOffsetFieldIsSparseAndNegativeOffsetsAreSignExtended) {
  // The header's low nibble is the size of the length and its high nibble the size of the offset.
  // 0x21 8 00 00 is thus 8 clusters with a two-byte offset of 0; 0x11 2 FE is 2 clusters whose
  // offset byte must become -2, not 254.
  decoded d = decode({0x21, 8, 0x00, 0x00, 0x11, 2, 0xFE, 0x00});
  ASSERT_EQ(d.lengths.size(), 2u);
  EXPECT_EQ(d.deltas[0], 0);
  EXPECT_EQ(d.deltas[1], -2);
}

// Builds three attributes whose positions the damage tests rely on. Standard information starts at
// 0x38 and takes 0x60 bytes, the file name starts at 0x98 and takes 0x70, and the data attribute
// starts at 0x108. Changing the name or adding an attribute moves what follows it.
bytes small_record(uint32_t size = 1024) {
  ntfs_writer::record_writer w(size, 30, mft::kRecordInUse, 0, 1);
  w.add_resident(mft::kStandardInformation, u"", ntfs_writer::standard_information(1, 2, 3, 0x20), 0);
  w.add_resident(mft::kFileName, u"", ntfs_writer::file_name(5, u"report.txt", 1, 0, 0x20), 1);
  ntfs_writer::non_resident_value data;
  data.run_list = ntfs_writer::encode_run_list({{100, 4}});
  data.data_size = data.initialized_size = data.allocated_size = 4 * 4096;
  // The highest VCN is inclusive: four clusters are numbered 0 to 3.
  data.highest_vcn = 3;
  w.add_non_resident(mft::kData, u"", data, 2);
  return w.finish();
}

// Collects attribute types rather than the attributes themselves, because the record descriptor is
// local and ends with this call. The caller must pass a valid last, which receives the step that
// ended the walk.
std::vector<uint32_t> walk(const bytes& b, mft::attribute_step* last) {
  mft::record r{b.data(), static_cast<uint32_t>(b.size())};
  mft::attribute_cursor cursor(r);
  std::vector<uint32_t> types;
  mft::attribute a;
  while ((*last = cursor.next(&a)) == mft::attribute_step::attribute) types.push_back(a.type);
  return types;
}

TEST(NvxAttributes, WalkStopsAtEveryBound) {
  // The first attribute has a 0x18 header and a 72-byte value, together 0x60, so the second begins
  // at 0x98. Within an attribute, +4 holds its length and +8 the non-resident flag.
  const uint32_t si = 0x38, fn = si + 0x60;  // offsets of the first two attributes
  struct row {
    const char* what;
    void (*damage)(bytes&);
    size_t attributes;
    mft::attribute_step last;
  } rows[] = {
      {"intact", [](bytes&) {}, 3, mft::attribute_step::end},
      {"bytes in use end inside the second", [](bytes& b) { ntfs_writer::put_u32(b, 0x18, fn + 8); }, 1,
       mft::attribute_step::end},
      {"zero length", [](bytes& b) { ntfs_writer::put_u32(b, fn + 4, 0); }, 1, mft::attribute_step::end},
      {"type 0", [](bytes& b) { ntfs_writer::put_u32(b, fn, 0); }, 1, mft::attribute_step::end},
      {"length past the record", [](bytes& b) { ntfs_writer::put_u32(b, fn + 4, 0x7FFFFFF0); }, 1,
       mft::attribute_step::end},
      {"resident shorter than its header", [](bytes& b) { ntfs_writer::put_u32(b, fn + 4, 16); }, 1,
       mft::attribute_step::resident_too_short},
      {"non-resident shorter than its header",
       [](bytes& b) {
         // The flag must be set along with the length: 56 bytes are enough for a resident header
         // of 0x18, but fall short of the 0x40 a non-resident one takes.
         b[fn + 8] = 1;
         ntfs_writer::put_u32(b, fn + 4, 56);
       },
       1, mft::attribute_step::nonresident_too_short},
      {"no first attribute", [](bytes& b) { ntfs_writer::put_u16(b, 0x14, 0); }, 0, mft::attribute_step::end},
      {"first attribute beyond the record", [](bytes& b) { ntfs_writer::put_u16(b, 0x14, 0xFFF8); }, 0,
       mft::attribute_step::end},
  };
  for (const row& r : rows) {
    // A fresh record for each row keeps one row's damage out of the next.
    bytes b = small_record();
    r.damage(b);
    mft::attribute_step last;
    EXPECT_EQ(walk(b, &last).size(), r.attributes) << r.what;
    EXPECT_EQ(last, r.last) << r.what;
  }
}

TEST(NvxAttributes, ShortBuffersHoldNoAttributes) {
  bytes b = small_record();
  mft::attribute_step last;
  // One byte less than 0x28, where the base reference field that starts at 0x20 ends, so the
  // header itself is incomplete.
  b.resize(0x27);
  EXPECT_TRUE(walk(b, &last).empty());
  b = small_record();
  // The record still claims 0x158 bytes in use, so the walk has to respect the buffer size as
  // well. Only 8 bytes of the attribute at 0x98 remain.
  b.resize(0xA0);  // the buffer ends inside the second attribute
  EXPECT_EQ(walk(b, &last).size(), 1u);
}

// Reads one attribute for use after the call. The record descriptor is static so that it outlives
// the return, but the next call overwrites it and it points into b without copying. Finish with
// one result before asking for another, and keep b alive and unresized meanwhile.
mft::attribute first_attribute(const bytes& b) {
  static mft::record r;
  r = {b.data(), static_cast<uint32_t>(b.size())};
  mft::attribute_cursor cursor(r);
  mft::attribute a;
  EXPECT_EQ(cursor.next(&a), mft::attribute_step::attribute);
  return a;
}

TEST(NvxAttributes, NamesValuesAndRunListsOutsideTheAttributeAreRefused) {
  ntfs_writer::record_writer w(1024, 40, mft::kRecordInUse, 0, 1);
  w.add_resident(mft::kData, u"stream", bytes(10, 7), 0);
  bytes b = w.finish();
  mft::attribute a = first_attribute(b);
  mft::name_ref name;
  ASSERT_TRUE(mft::attribute_name(a, &name));
  EXPECT_EQ(name.count, 6u);
  EXPECT_EQ(name.at(0), u's');
  mft::byte_range value;
  ASSERT_TRUE(mft::resident_value(a, &value));
  EXPECT_EQ(value.size, 10u);

  bytes far_name = b;
  // Field 0x0A is the name's offset within the attribute; the new value lies far beyond the
  // attribute's end.
  ntfs_writer::put_u16(far_name, 0x38 + 0x0A, 0xFFF0);
  EXPECT_FALSE(mft::attribute_name(first_attribute(far_name), &name));
  bytes long_value = b;
  // The value starts at 0x28 here, after the 0x18 header and 12 name bytes rounded up. Adding
  // 0xFFFFFFF0 in 32 bits would wrap to 0x18 and look small, so this row catches a bounds check
  // that overflows.
  ntfs_writer::put_u32(long_value, 0x38 + 0x10, 0xFFFFFFF0);
  EXPECT_FALSE(mft::resident_value(first_attribute(long_value), &value));

  ntfs_writer::record_writer nw(1024, 41, mft::kRecordInUse, 0, 1);
  ntfs_writer::non_resident_value data;
  data.run_list = ntfs_writer::encode_run_list({{100, 4}});
  nw.add_non_resident(mft::kData, u"", data, 0);
  bytes n = nw.finish();
  // Field 0x20 is the run list's offset; 0x4000 lies outside the whole 1024-byte record.
  ntfs_writer::put_u16(n, 0x38 + 0x20, 0x4000);
  mft::nonresident_fields fields;
  EXPECT_FALSE(mft::read_nonresident(first_attribute(n), &fields));
}

TEST(NvxValues, FileNamesAreCheckedBeforeUse) {
  bytes good = ntfs_writer::file_name(0x0002000000000017ull, u"a.txt", 3, 0, 0);
  struct row {
    const char* what;
    bytes value;
    mft::file_name_check expected;
  } rows[] = {
      {"intact", good, mft::file_name_check::ok},
      {"67 bytes", bytes(good.begin(), good.begin() + 67), mft::file_name_check::too_short},
      {"name longer than the value",
       [&] {
         // The value has 66 fixed bytes and 10 for the name, 76 in all. A count of 40 characters
         // would need 66 + 80 = 146.
         bytes v = good;
         v[0x40] = 40;
         return v;
       }(),
       mft::file_name_check::too_short},
      {"empty name",
       [&] {
         bytes v = good;
         v[0x40] = 0;
         return v;
       }(),
       mft::file_name_check::empty_name},
      {"first character 0",
       [&] {
         bytes v = good;
         v[0x42] = v[0x43] = 0;
         return v;
       }(),
       mft::file_name_check::empty_first_char},
  };
  for (const row& r : rows) {
    mft::file_name_value fn;
    EXPECT_EQ(mft::read_file_name({r.value.data(), static_cast<uint32_t>(r.value.size())}, &fn), r.expected)
        << r.what;
  }
  mft::file_name_value fn;
  mft::read_file_name({good.data(), static_cast<uint32_t>(good.size())}, &fn);
  EXPECT_EQ(fn.parent, 0x17u);  // the sequence number is not part of the record number
  EXPECT_EQ(fn.name_space, 3);
  EXPECT_EQ(fn.name.count, 5u);
}

TEST(NvxAttributeList, EntriesAreWalkedInsideTheValue) {
  // Both entries take 32 bytes: 26 round up to 32 without a name, and 26 + 6 for "ads" is 32
  // exactly. The second therefore starts at 32, which is the base of every offset in the rows
  // below.
  bytes list;
  for (const bytes& e : {ntfs_writer::attribute_list_entry(0x80, 0, 0x000100000000002Aull, 3, u""),
                         ntfs_writer::attribute_list_entry(0x80, 96, 0x000100000000002Bull, 4, u"ads")})
    list.insert(list.end(), e.begin(), e.end());
  struct row {
    const char* what;
    void (*damage)(bytes&);
    size_t entries;
    mft::list_step last;
  } rows[] = {
      {"intact", [](bytes&) {}, 2, mft::list_step::end},
      {"zero length", [](bytes& b) { ntfs_writer::put_u16(b, 32 + 4, 0); }, 1, mft::list_step::end},
      {"length below the header", [](bytes& b) { ntfs_writer::put_u16(b, 32 + 4, 20); }, 1,
       mft::list_step::malformed},
      {"length past the value", [](bytes& b) { ntfs_writer::put_u16(b, 32 + 4, 400); }, 1,
       mft::list_step::malformed},
      {"name outside the entry", [](bytes& b) { b[32 + 7] = 200; }, 1, mft::list_step::malformed},
      {"value cut inside a header", [](bytes& b) { b.resize(40); }, 1, mft::list_step::end},
  };
  for (const row& r : rows) {
    bytes b = list;
    r.damage(b);
    mft::list_cursor cursor({b.data(), static_cast<uint32_t>(b.size())});
    mft::list_entry e;
    std::vector<mft::list_entry> seen;
    mft::list_step last;
    while ((last = cursor.next(&e)) == mft::list_step::entry) seen.push_back(e);
    EXPECT_EQ(seen.size(), r.entries) << r.what;
    EXPECT_EQ(last, r.last) << r.what;
    if (r.entries == 2) {
      EXPECT_EQ(seen[1].segment, 0x2Bu);
      EXPECT_EQ(seen[1].lowest_vcn, 96u);
      EXPECT_EQ(seen[1].instance, 4);
      EXPECT_EQ(seen[1].name.count, 3u);
    }
  }
}

TEST(NvxAnswers, RecordAnswerIsClippedToTheBuffer) {
  // The answer has a 12-byte header, an 8-byte reference and a 4-byte length, before the record.
  // It claims 4096 bytes but 100 follow, so the size must be cut to 100.
  bytes out(12 + 100, 0);
  ntfs_writer::put_u64(out, 0, 0x0005000000000123ull);
  ntfs_writer::put_u32(out, 8, 4096);
  mft::record_answer answer;
  ASSERT_TRUE(mft::read_record_answer(out.data(), static_cast<uint32_t>(out.size()), &answer));
  EXPECT_EQ(answer.record_number, 0x123u);
  EXPECT_EQ(answer.rec.size, 100u);
  EXPECT_FALSE(mft::read_record_answer(out.data(), 11, &answer));
  mft::volume_data data;
  // The buffer itself is larger than 0x33, so the refusal has to come from the size passed in.
  EXPECT_FALSE(mft::read_volume_data(out.data(), 0x33, &data));
}

}  // namespace
