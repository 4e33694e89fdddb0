/*
 * Tests ZIP recognition, the walk that finds an archive's end, and the name hint, on archives put
 * together from hand-made records. local_header, descriptor and end_record each give the bytes of
 * one record, and join sets them in file order. The header tests pass a block to header_test_zip
 * and look at the extension, while the walk tests write the bytes to a file and expect either its
 * exact size or 0 with the offset of the break. The archives have no central directory.
 */
#include <gtest/gtest.h>

#include "ondisk/byte_order.h"
#include "engine/formats/document_test_support.h"
#include "engine/formats/file_zip.h"

using doctest::Bytes;
using doctest::InProgress;
using doctest::run_header;
using doctest::text_bytes;

namespace {

struct Member {
  std::string name;
  Bytes data;
  u16 flags = 0;
  u16 method = 0;
  u32 header_size = 0xFFFFFFFE;  // the data's length unless given
};

Bytes local_header(const Member& m) {
  // A local header has 30 fixed bytes before the name. Fields not set below, such as the CRC and
  // the extra field's length, stay 0.
  Bytes b(30, 0);
  b.reserve(30 + m.name.size() + m.data.size());
  put_le32(b.data(), 0x04034B50);
  put_le16(b.data() + 6, m.flags);
  put_le16(b.data() + 8, m.method);
  // 0xFFFFFFFE marks a size that was not given, which leaves 0 and 0xFFFFFFFF free as sizes a test
  // can put in the header.
  const u32 size = m.header_size == 0xFFFFFFFE ? static_cast<u32>(m.data.size()) : m.header_size;
  put_le32(b.data() + 18, size);
  put_le32(b.data() + 22, size);
  put_le16(b.data() + 26, static_cast<u16>(m.name.size()));
  b.insert(b.end(), m.name.begin(), m.name.end());
  b.insert(b.end(), m.data.begin(), m.data.end());
  return b;
}

Bytes descriptor(u32 compressed) {
  Bytes b(16, 0);
  put_le32(b.data(), 0x08074B50);
  put_le32(b.data() + 8, compressed);
  put_le32(b.data() + 12, compressed);
  return b;
}

Bytes end_record() {
  Bytes b(22, 0);
  put_le32(b.data(), 0x06054B50);
  return b;
}

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

}  // namespace

TEST(ZipHeader, ChoosesTheExtensionFromTheFirstMember) {
  const std::string odt = "application/vnd.oasis.opendocument.text";
  Bytes xl_1999 = local_header({"[Content_Types].xml", {}});
  // The padding puts "xl/" at offset 1999 in one block and at 2000 in the other. The first is
  // expected to be xlsx, the second falls back to docx, yet "ppt/" at 2003 still gives pptx.
  xl_1999.resize(1999, ' ');
  Bytes xl_2000 = xl_1999;
  xl_2000.push_back(' ');
  Bytes ppt_2000 = xl_2000;
  for (Bytes* b : {&xl_1999, &xl_2000, &ppt_2000}) b->insert(b->end(), {'x', 'l', '/'});
  ppt_2000.insert(ppt_2000.end(), {'p', 'p', 't', '/'});
  // The OpenDocument type has 39 characters; cut to 38 it is no longer taken for odt and the case
  // expects sxw.
  struct Case {
    Bytes block;
    const char* extension;
  } cases[] = {
      {local_header({"mimetype", text_bytes(odt)}), "odt"},
      {local_header({"mimetype", text_bytes(odt.substr(0, 38))}), "sxw"},
      {xl_1999, "xlsx"},
      {xl_2000, "docx"},
      {ppt_2000, "pptx"},
      {local_header({"Home", {}}), "sh3d"},
      {local_header({"readme.txt", {}}), "zip"},
  };
  for (const Case& c : cases) {
    file_recovery fresh{};
    ASSERT_NE(run_header(header_test_zip, c.block, &fresh), 0) << c.extension;
    EXPECT_STREQ(fresh.extension, c.extension);
  }
}

TEST(ZipHeader, AMemberInsideAFileInProgressStartsNoFile) {
  file_recovery fresh{};
  InProgress zip("zip");
  EXPECT_EQ(run_header(header_test_zip, local_header({"a.txt", {}}), &fresh, &zip.file), 0);
  // A document in progress does not hold back an ordinary member, which starts a new file; the
  // macrolog_1.mac member is the exception.
  InProgress doc("doc", "doc");
  EXPECT_NE(run_header(header_test_zip, local_header({"a.txt", {}}), &fresh, &doc.file), 0);
  EXPECT_EQ(run_header(header_test_zip, local_header({"macrolog_1.mac", {}}), &fresh, &doc.file), 0);
}

TEST(ZipWalk, EndsAfterTheEndRecordOrRejectsAtTheBreak) {
  const Member stored{"a.txt", text_bytes("hello")};
  // Flag 8 says that a data descriptor follows the data.
  const Member stored_with_descriptor{"b.txt", text_bytes("world"), 8, 0};
  const Member deflated{"c.txt", text_bytes("xyzxyz"), 8, 8, 0};
  const Member huge{"d.txt", {}, 0, 0, 0xFFFFFFFF};
  const Bytes archive = join({local_header(stored), end_record()});
  // Sizes add up from the records: 30 + 5 + 5 = 40 for a stored member, so 40 + 16 + 22 = 78 with
  // descriptor and end record. A descriptor stating 0 for 5 bytes breaks at 40 + 16 = 56, and the
  // oversized member at 35, right after its name.
  struct Case {
    const char* name;
    Bytes bytes;
    u64 size;
    u64 error_offset;
  } cases[] = {
      {"plain", join({archive, Bytes(100, 0)}), archive.size(), 0},
      // A stored member's descriptor states the data length the header gave.
      {"stored descriptor", join({local_header(stored_with_descriptor), descriptor(5), end_record()}), 78, 0},
      {"stored descriptor 0", join({local_header(stored_with_descriptor), descriptor(0), end_record()}), 0, 56},
      {"deflate descriptor", join({local_header(deflated), descriptor(6), end_record()}), 79, 0},
      {"no descriptor", join({local_header(deflated)}), 0, 35},
      {"cut", Bytes(archive.begin(), archive.end() - 10), 0, 44},
      {"size 0xFFFFFFFF", join({local_header(huge), end_record()}), 0, 35},
  };
  for (const Case& c : cases) {
    doctest::Written w(c.bytes);
    file_check_zip(&w.file);
    EXPECT_EQ(w.file.file_size, c.size) << c.name;
    // The error offset is compared only for rejected archives; the 0 in the other rows is a
    // filler.
    if (c.size == 0) { EXPECT_EQ(w.file.error_offset, c.error_offset) << c.name; }
  }
}

TEST(ZipWalk, NameHintComesFromTheMembers) {
  const Bytes jar = join({local_header({"META-INF/manifest.mf", {}}), end_record()});
  doctest::Written w(jar);
  const zip_name_hint hint = zip_find_name(w.file.output_file, jar.size());
  EXPECT_STREQ(hint.extension, "jar");
  // The expected name is the directory part of the member's path.
  EXPECT_EQ(hint.name, "META-INF");
}
