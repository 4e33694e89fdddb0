// Programs, registry files, event logs, shortcuts, classes and the other system files.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "engine/formats/format_carve_test_support.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/system/exe_version_info.h"
#include "testing/support/test_paths.h"

using namespace formattest;

namespace {

// raw_size is written to both the virtual size and the raw size field of the header, so the two
// agree in these images.
struct Section {
  const char* name;
  std::uint32_t virtual_address, raw_size, raw_pointer;
};

// A PE image: MZ, the PE header at 64, the sections, optional symbols; padded to its size.
Bytes pe_image(std::uint16_t characteristics, std::vector<Section> sections, std::uint32_t symbols = 0,
               std::uint32_t symbol_table = 0) {
  Bytes b(64, 0);
  b[0] = 'M';
  b[1] = 'Z';
  // The field at 0x3C holds the offset of the PE header; 64 puts it right behind the DOS header.
  put_le32_at(b, 0x3C, 64);
  put_bytes(b, 64, {'P', 'E', 0, 0});
  put_le16_at(b, 68, 0x14C);
  put_le16_at(b, 70, static_cast<std::uint16_t>(sections.size()));
  put_le32_at(b, 72, 0x5F000000);
  put_le32_at(b, 76, symbol_table);
  put_le32_at(b, 80, symbols);
  // The optional header has length 0, so the section table follows the COFF header directly: 64 +
  // 4 + 20 = 88, the base used in the loop below.
  put_le16_at(b, 84, 0);
  put_le16_at(b, 86, characteristics);
  std::uint64_t end = 0;
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const std::size_t h = 88 + 40 * i;
    Bytes name = text_bytes(sections[i].name);
    // The name field is exactly 8 bytes, so a shorter name is filled with NULs and a longer one is
    // cut.
    name.resize(8, 0);
    put_bytes(b, h, name);
    put_le32_at(b, h + 8, sections[i].raw_size);
    put_le32_at(b, h + 12, sections[i].virtual_address);
    put_le32_at(b, h + 16, sections[i].raw_size);
    put_le32_at(b, h + 20, sections[i].raw_pointer);
    // The image ends at the furthest section end, so the order of the sections does not matter.
    end = std::max<std::uint64_t>(end, sections[i].raw_pointer + sections[i].raw_size);
  }
  // A COFF symbol takes 18 bytes: 10 symbols at 0x700 end at 0x700 + 180.
  if (symbols != 0) end = std::max<std::uint64_t>(end, symbol_table + 18ull * symbols);
  // The buffer only grows. An image without sections or symbols keeps its headers and nothing
  // more.
  if (b.size() < end) b.resize(end, 0);
  return b;
}

// A version resource with one string table holding the strings given.
Bytes version_resource(const std::vector<std::pair<std::string, std::string>>& strings,
                       std::uint16_t override_length = 0) {
  // Builds one version block: three 16-bit fields, the UTF-16 key with its NUL, the value and the
  // children, with value and children starting on multiples of four. The padding after the value
  // is counted in the block's length, so strings can be laid one after another without further
  // alignment.
  const auto block = [](const std::string& key, const Bytes& value, std::uint16_t value_length, const Bytes& children) {
    Bytes b(6, 0);
    put_bytes(b, 6, utf16(key));
    b.push_back(0);
    b.push_back(0);
    while (b.size() % 4) b.push_back(0);
    put_bytes(b, b.size(), value);
    while (b.size() % 4) b.push_back(0);
    put_bytes(b, b.size(), children);
    // The length covers the children, so it can be written only once they are in place.
    put_le16_at(b, 0, static_cast<std::uint16_t>(b.size()));
    put_le16_at(b, 2, value_length);
    put_le16_at(b, 4, 1);
    return b;
  };
  Bytes table_children;
  for (const auto& [key, value] : strings) {
    Bytes v = utf16(value);
    v.push_back(0);
    v.push_back(0);
    // A string's value length counts UTF-16 units with the closing NUL, so "setup.exe" gives 10.
    // The root block's 52 below counts bytes.
    put_bytes(table_children, table_children.size(), block(key, v, static_cast<std::uint16_t>(value.size() + 1), {}));
  }
  // The key of a string table is the language and the code page in hex: 0409 and 04b0.
  const Bytes table = block("040904b0", {}, 0, table_children);
  Bytes file_info = block("StringFileInfo", {}, 0, table);
  // The false length is put in before the root block wraps this one, so the root's own length
  // stays true.
  if (override_length != 0) put_le16_at(file_info, 0, override_length);
  return block("VS_VERSION_INFO", Bytes(52, 0), 52, file_info);
}

// Places a version resource in a .rsrc section: type 16 / name 1 / language 0x409. The data
// entry declares the resource's size unless declared_size is given.
Bytes pe_with_version(const Bytes& resource, std::uint32_t declared_size = 0) {
  // The same section has two bases: its offset in the file and its address when loaded. The tables
  // are written at the first, while the data entry has to use the second.
  const std::uint32_t rsrc = 0x400, rsrc_va = 0x2000;
  Bytes b = pe_image(0x0102, {{".text", 0x1000, 0x200, 0x200}, {".rsrc", rsrc_va, 0x800, rsrc}});
  // Writes a directory with a single ID entry: a 16-byte header, whose count of ID entries is at
  // 14, and one 8-byte entry. That makes 0x18 bytes, hence directories at 0, 0x18 and 0x30 and the
  // data entry at 0x48.
  const auto directory = [&](std::uint32_t at, std::uint32_t id, std::uint32_t offset) {
    put_le16_at(b, at + 14, 1);
    put_le32_at(b, at + 16, id);
    put_le32_at(b, at + 20, offset);
  };
  // The high bit marks a subdirectory and the rest is an offset from the start of the section. The
  // third directory's 0x48 lacks the bit, so it leads to a data entry.
  directory(rsrc, 16, 0x80000018);
  directory(rsrc + 0x18, 1, 0x80000030);
  directory(rsrc + 0x30, 0x409, 0x48);
  // The data entry holds a loaded address: 0x2060 lies 0x60 into the section, which is file offset
  // 0x460.
  put_le32_at(b, rsrc + 0x48, rsrc_va + 0x60);
  put_le32_at(b, rsrc + 0x4C, declared_size != 0 ? declared_size : static_cast<std::uint32_t>(resource.size()));
  put_bytes(b, rsrc + 0x60, resource);
  return b;
}

// The carved name is fixed, so a test expects f0001234_ and the resource's name after a rename, or
// f0001234.exe when the name is left alone.
std::string renamed(const Bytes& image) { return rename_as_carved(format_exe, image, "f0001234.exe"); }

}  // namespace

TEST(Executables, SizesAndKinds) {
  // The last section ends at 0x600 + 0x200 = 0x800, which is the size expected.
  const Bytes exe = pe_image(0x0102, {{".text", 0x1000, 0x400, 0x200}, {".data", 0x2000, 0x200, 0x600}});
  // Bit 0x2000 in the characteristics marks a DLL; bit 0x0002, set in all three images, marks an
  // executable.
  const Bytes dll = pe_image(0x2102, {{".text", 0x1000, 0x400, 0x200}}, 10, 0x700);
  // With .data left out because of its size 0x201, the end falls back to that of .text: 0x200 +
  // 0x400 = 0x600.
  const Bytes odd = pe_image(0x0102, {{".text", 0x1000, 0x400, 0x200}, {".data", 0x2000, 0x201, 0x600}});
  const PlantedCase cases[] = {
      {"exe", &format_exe, exe, "exe", 0x800},
      {"dll ends at its symbol table", &format_exe, dll, "dll", 0x700 + 180},
      {"raw size not a multiple of 32 does not count", &format_exe, odd, "exe", 0x600},
  };
  for (const PlantedCase& c : cases) {
    EXPECT_EQ(test_header(*c.format, c.file).extension, c.extension) << c.name;
    EXPECT_EQ(carve_first_file(*c.format, followed_by(c.file, 512, true), 512).size, c.size) << c.name;
  }
  // 0x0100 lacks the executable bit 0x0002, so a valid PE header alone must not be enough.
  EXPECT_FALSE(test_header(format_exe, pe_image(0x0100, {})).found) << "object file";
  // A DOS stub followed by an i386 COFF image: two pages, 100 bytes on the last.
  Bytes dos(1024, 0);
  put_bytes(dos, 0, {'M', 'Z'});
  // The last page holds 100 of its 512 bytes, so the DOS part ends at 512 + 100 = 612, where the
  // i386 machine number is put.
  put_le16_at(dos, 2, 100);
  put_le16_at(dos, 4, 2);
  put_bytes(dos, 612, {0x4C, 0x01});
  EXPECT_EQ(test_header(format_exe, dos).extension, "exe");
  // Section headers cut by the end of the block do not count; 65535 sections stay bounded.
  Bytes many = pe_image(0x0102, {{".text", 0x1000, 0x400, 0x200}});
  // The table would need 65535 * 40 bytes, yet the block has 512. Just the .text header carries a
  // size, so the answer has to stay 0x600.
  put_le16_at(many, 70, 65535);
  many.resize(512);
  EXPECT_EQ(test_header(format_exe, many).fresh.calculated_size, 0x600u);
  Bytes far = exe;
  // Adding a small field offset to this value would wrap in 32 bits and land back inside the
  // block, so a bounds check must hold for it as well.
  put_le32_at(far, 0x3C, 0xFFFFFFF0);
  EXPECT_FALSE(test_header(format_exe, far).found);
}

TEST(Executables, RenamedFromTheirVersionResource) {
  EXPECT_EQ(
      renamed(pe_with_version(version_resource({{"CompanyName", "Korvalen"}, {"OriginalFilename", "setup.exe"}}))),
      "f0001234_setup.exe");
  // InternalName serves when OriginalFilename is absent, and as it has no extension here the
  // carved file's .exe is kept.
  EXPECT_EQ(renamed(pe_with_version(version_resource({{"InternalName", "setup"}}))), "f0001234_setup.exe");
  // A resource with neither name leaves the file as it was carved.
  EXPECT_EQ(renamed(pe_with_version(version_resource({{"CompanyName", "Korvalen"}}))), "f0001234.exe");
  // A path in the name stays in the output folder.
  EXPECT_EQ(renamed(pe_with_version(version_resource({{"OriginalFilename", "../../x/evil.exe"}}))),
            "f0001234_.._.._x_evil.exe");
}

TEST(Executables, HostileResourcesLeaveTheNameAlone) {
  const Bytes resource = version_resource({{"OriginalFilename", "setup.exe"}});
  // 1048577 is one byte more than 1 MiB, the smallest declared size that has to be turned down.
  EXPECT_EQ(renamed(pe_with_version(resource, 1048577)), "f0001234.exe") << "over 1 MiB";
  Bytes looped = pe_with_version(resource);
  put_le32_at(looped, 0x400 + 20, 0x80000000);  // the type directory names itself as its subdirectory
  EXPECT_EQ(renamed(looped), "f0001234.exe");
  Bytes outside = pe_with_version(resource);
  // The sections are loaded at 0x1000 and 0x2000 and neither reaches 0x9000, so the address has no
  // file offset.
  put_le32_at(outside, 0x400 + 0x48, 0x9000);  // the data lies in no section
  EXPECT_EQ(renamed(outside), "f0001234.exe");
}

TEST(Executables, RenameNeverReplacesAnotherFile) {
  const Bytes image = pe_with_version(version_resource({{"OriginalFilename", "setup.exe"}}));
  const std::string folder = kvtest::scratch_dir() + "/taken/";
  // A file left by an earlier run would change the outcome, so the folder starts out empty.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  // Both streams are temporaries, so they are flushed and closed at the end of their statements,
  // before the rename looks at the folder.
  std::ofstream(folder + "f0000001_setup.exe") << "other";
  std::ofstream(folder + "f0000001.exe", std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()), static_cast<long>(image.size()));
  HeaderAnswer answer = test_header(format_exe, image);
  // The rename works from the path in file_name, so it has to point at the file just written.
  std::snprintf(answer.fresh.file_name, sizeof answer.fresh.file_name, "%sf0000001.exe", folder.c_str());
  answer.fresh.file_rename(&answer.fresh);
  std::ifstream other(folder + "f0000001_setup.exe");
  std::string text;
  other >> text;
  EXPECT_EQ(text, "other");
  // After a refused rename the file must still be where file_name says, or later steps would lose
  // it.
  EXPECT_TRUE(std::filesystem::exists(answer.fresh.file_name));
}

TEST(Executables, VersionBlocksLongerThanTheResourceAreReadOnlyUpToItsEnd) {
  // StringFileInfo claims 0xFFF0 bytes; the resource ends long before.
  const Bytes resource = version_resource({{"CompanyName", "Korvalen"}}, 0xFFF0);
  file_recovery file{};
  reset_file_recovery(&file);
  // The folder "none" is never created here; the call is expected to give up with -1 before a file
  // is needed.
  std::snprintf(file.file_name, sizeof file.file_name, "%s/none/f1.exe", kvtest::scratch_dir().c_str());
  const Bytes key = utf16("OriginalFilename");
  EXPECT_EQ(version_info_rename(resource.data(), resource.size(), &file, key.data(),
                                static_cast<std::uint32_t>(key.size()), 0),
            -1);
  // Blocks of length 0 are the other extreme: a walk that steps by the block length would stand
  // still on them.
  const Bytes zero_lengths(64, 0);
  EXPECT_EQ(version_info_rename(zero_lengths.data(), zero_lengths.size(), &file, key.data(), 4, 0), -1);
}

TEST(SystemFiles, PlantedFilesEndWhereTheirFormatSays) {
  Bytes evt = {0x30, 0, 0, 0, 'L', 'f', 'L', 'e'};
  evt.resize(48, 0);
  // The header takes 48 bytes, the first record 100 and the end record 40, which gives 188.
  put_le32_at(evt, 48, 100);
  put_bytes(evt, 52, text_bytes("LfLe"));
  put_bytes(evt, 56, filler(92));
  put_le32_at(evt, 148, 40);
  // These four repeated patterns are what tells the end record from an ordinary one.
  put_bytes(evt, 152, {0x11, 0x11, 0x11, 0x11, 0x22, 0x22, 0x22, 0x22, 0x33, 0x33, 0x33, 0x33, 0x44, 0x44, 0x44, 0x44});
  evt.resize(188, 0x01);
  Bytes lnk = {0x4C, 0, 0, 0, 0x01, 0x14, 0x02, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
  // Bit 0 announces the ID list and bit 7 Unicode strings. The list runs from 76 to 98, its two
  // length bytes included, and the remaining 34 bytes bring the link to 132.
  put_le32_at(lnk, 20, 0x81);
  lnk.resize(76, 0);
  put_le16_at(lnk, 76, 20);
  put_bytes(lnk, 78, filler(20));
  put_le32_at(lnk, 98, 30);
  put_bytes(lnk, 102, filler(30));
  Bytes chm = {'I', 'T', 'S', 'F', 3, 0, 0, 0, 0x60, 0, 0, 0, 1, 0, 0, 0};
  // The filler brings the data to the length stated in the header, here 112 + 2888 = 3000. The dex
  // and URL cache files below are built the same way.
  put_le64_at(chm, 104, 3000);
  put_bytes(chm, 112, filler(2888));
  Bytes dex = text_bytes("dex\n035");
  dex.push_back(0);
  put_le32_at(dex, 32, 777);
  put_bytes(dex, 36, filler(741));
  Bytes urlcache = text_bytes("Client UrlCache MMF Ver 5.2");
  // The text has 27 characters, so with its NUL the size field follows at 28.
  urlcache.push_back(0);
  put_le32_at(urlcache, 28, 4096 + 100);
  put_bytes(urlcache, 32, filler(4164));
  const Bytes dxf_body = text_bytes("  0\nSECTION\n  2\nHEADER\n  0\nENDSEC\n  0\nEOF");
  Bytes dxf_crlf = dxf_body;
  put_bytes(dxf_crlf, dxf_crlf.size(), {'\r', '\n'});
  const PlantedCase cases[] = {
      {"evt ends at the record after the end record", &format_evt, evt, "evt", 188},
      {"lnk with ID list and Unicode", &format_lnk, lnk, "lnk", 132},
      {"chm", &format_chm, chm, "chm", 3000},
      {"dex", &format_dex, dex, "dex", 777},
      {"url cache index", &format_dat, urlcache, "dat", 4196},
  };
  for (const PlantedCase& c : cases) expect_planted(c);
  // EOF CR LF keeps both line-end bytes; EOF CR alone keeps neither.
  const HeaderAnswer dxf = test_header(format_dxf, dxf_body);
  // The checks below use the answer's data, so there is no point in going on without it.
  ASSERT_TRUE(dxf.found);
  EXPECT_EQ(finish_check(dxf.fresh, followed_by(dxf_crlf, 512, true)), dxf_body.size() + 2);
  Bytes dxf_cr = dxf_body;
  put_bytes(dxf_cr, dxf_cr.size(), {'\r', 'x'});
  EXPECT_EQ(finish_check(dxf.fresh, dxf_cr), dxf_body.size());
}

TEST(SystemFiles, HeaderFields) {
  Bytes creg = text_bytes("CREG");
  put_le32_at(creg, 8, 32);
  put_bytes(creg, 32, text_bytes("RGDB"));
  Bytes creg_elsewhere = creg;
  put_bytes(creg_elsewhere, 32, text_bytes("XXXX"));
  put_bytes(creg_elsewhere, 64, text_bytes("RGDB"));
  Bytes creg_far = creg;
  // An offset of 0xFFFFFFFE plus the four bytes of the mark wraps to 2 in 32 bits, which would
  // pass for a place inside the block.
  put_le32_at(creg_far, 8, 0xFFFFFFFE);
  Bytes regf = text_bytes("regf");
  // 1 is the highest value accepted at offset 28, and the copy below goes one above it.
  put_le32_at(regf, 28, 1);
  Bytes regf_type2 = regf;
  put_le32_at(regf_type2, 28, 2);
  // Class files are big-endian: the major version is at 6 and the constant pool count at 8. The
  // cases take 44 as too low and 52 as valid.
  const auto java = [](std::uint16_t major) {
    Bytes b = {0xCA, 0xFE, 0xBA, 0xBE, 0, 0};
    put_be16_at(b, 6, major);
    put_be16_at(b, 8, 20);
    return b;
  };
  Bytes lnk_far = {0x4C, 0, 0, 0, 0x01, 0x14, 0x02, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
  // Bits 0 and 1 announce an ID list and link information. The list length at 76 is 0, so the link
  // information starts at 78, and 78 + 0xFFFFFFF0 would wrap to 62 in 32 bits.
  put_le32_at(lnk_far, 20, 0x03);
  lnk_far.resize(78, 0);
  put_le32_at(lnk_far, 78, 0xFFFFFFF0);  // link information running off the block
  // An empty extension means that the header must be refused.
  expect_headers({
      {"CREG with RGDB at 32", &format_reg, creg, "reg"},
      {"CREG with RGDB elsewhere", &format_reg, creg_elsewhere, ""},
      {"CREG offset near 2^32", &format_reg, creg_far, ""},
      {"regf type 1", &format_reg, regf, "reg"},
      {"regf type 2", &format_reg, regf_type2, ""},
      {"class 44", &format_class, java(44), ""},
      {"class 52", &format_class, java(52), "class"},
      {"lnk sizes off the block", &format_lnk, lnk_far, ""},
      {"torrent", &format_torrent, text_bytes("d8:announce35:"), "torrent"},
      {"Glavna Knjiga", &format_dat, text_bytes("0123NFPKDDAT"), "dat"},
      {"ZoomBrowser thumbnail info", &format_info,
       {'z', 'b', 'e', 'x', 0x04, 0x00, 0x00, 0x4C, 0, 0, 0, 0, 0, 0x02, 0, 0, 0, 0x04, 0, 0, 0x10, 0, 0, 0}, "info"},
  });
}
