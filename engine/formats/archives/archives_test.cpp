// Archives, compressed files, encrypted containers and OpenPGP data.
#include <gtest/gtest.h>

#include "engine/disk/base/crc32.h"
#include "engine/formats/archives/pgp_packets.h"
#include "engine/formats/format_carve_test_support.h"
#include "engine/formats/format_descriptors.h"

using namespace formattest;

namespace {

// An ACE block: CRC, header size, type, flags, optional added size, the rest of the header, then
// the added data.
Bytes ace_block(std::uint8_t type, std::uint16_t flags, const Bytes& rest, std::uint32_t added = 0) {
  Bytes header = {type};
  put_le16_at(header, 1, flags);
  if (flags & 1) put_le32_at(header, 3, added);
  put_bytes(header, header.size(), rest);
  Bytes b;
  // Only the low 16 bits of the CRC are stored, with the 0xFFFFFFFF preset and no final inversion,
  // as header_crc_matches computes it. It covers the header from the type byte on, not the CRC and
  // size fields before it.
  put_le16_at(b, 0, static_cast<std::uint16_t>(crc32_update(0xFFFFFFFF, header.data(), header.size())));
  put_le16_at(b, 2, static_cast<std::uint16_t>(header.size()));
  put_bytes(b, 4, header);
  // The added data lies outside both the header size and the CRC, so damage to it would go
  // unnoticed by the walk.
  if (flags & 1) put_bytes(b, b.size(), filler(added, 3));
  return b;
}

// The main block puts its signature at header offset 3, which is file offset 4 + 3 = 7, where
// header_test_ace looks. The three blocks take 34, 741 and 126 bytes, 901 in all.
Bytes ace_archive() {
  Bytes main_rest = text_bytes("**ACE**");
  put_bytes(main_rest, main_rest.size(), filler(20));
  Bytes b = ace_block(0, 0, main_rest);
  put_bytes(b, b.size(), ace_block(1, 1, filler(30, 9), 700));
  put_bytes(b, b.size(), ace_block(1, 1, filler(25, 4), 90));
  return b;
}

// A gpg --symmetric message: a symmetric-key session key packet (old format, tag 3), then an
// integrity-protected data packet (new format, tag 18).
Bytes pgp_symmetric_message(std::size_t data_length) {
  // 0x8C is tag 3 with a one-byte length, here 13: the four bytes that follow it and nine of
  // filler. Version 4, cipher 9 and string-to-key type 3 are values that packet_passes accepts.
  Bytes b = {0x8C, 0x0D, 0x04, 0x09, 0x03, 0x08};
  put_bytes(b, b.size(), filler(9));
  b.push_back(0xD2);
  // 0xFF announces a four-byte big-endian length, so the message takes 15 + 6 + data_length bytes,
  // 3021 for 3000. The length counts the version byte 1 below, so data_length must be at least 1
  // or the filler size wraps.
  b.push_back(0xFF);
  Bytes length;
  put_be32_at(length, 0, static_cast<std::uint32_t>(data_length));
  put_bytes(b, b.size(), length);
  b.push_back(1);
  put_bytes(b, b.size(), filler(data_length - 1, 2));
  return b;
}

}  // namespace

TEST(Archives, PlantedFilesEndWhereTheirFormatSays) {
  Bytes sevenzip = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C, 0, 4};
  // The end is 32 + 100 + 50 = 182: the start header, the next header's offset counted from the
  // end of the start header, and its size.
  put_le64_at(sevenzip, 12, 100);
  put_le64_at(sevenzip, 20, 50);
  put_bytes(sevenzip, 32, filler(150));
  Bytes cab = text_bytes("MSCF");
  put_le32_at(cab, 8, 1300);
  put_bytes(cab, 24, {3, 1});
  put_bytes(cab, 26, filler(1274));
  Bytes axx = {0xC0, 0xB9, 0x07, 0x2E, 0x4F, 0x93, 0xF1, 0x46, 0xA0, 0x15, 0x79, 0x2C, 0xA1, 0xD9, 0xE8, 0x21};
  // Type 2 fills 5 + 16 = 21 bytes, the length it states, which takes the walk from offset 16 to
  // the data block at 37. That block is 13 bytes long, so the file ends at 50 + 1000 = 1050.
  put_bytes(axx, 16, {0x15, 0, 0, 0, 0x02});
  put_bytes(axx, axx.size(), filler(16));
  put_bytes(axx, axx.size(), {13, 0, 0, 0, 63});
  put_le64_at(axx, axx.size(), 1000);
  put_bytes(axx, axx.size(), filler(1000));
  Bytes vault = text_bytes("SafeBootEncVol1");
  put_bytes(vault, vault.size(), {0, 1, 1});
  put_bytes(vault, vault.size(), filler(5000));
  for (std::size_t dash : {5000u, 5005u, 5010u, 5015u}) vault[dash] = '-';
  // A byte at offset 5028 makes the file 5029 bytes long, the size its case expects.
  put_bytes(vault, 5028, {0});
  const PlantedCase cases[] = {
      {"7z", &format_7z, sevenzip, "7z", 182},
      {"cab", &format_cab, cab, "cab", 1300},
      {"ace", &format_ace, ace_archive(), "ace", ace_archive().size()},
      {"axx", &format_axx, axx, "axx", axx.size()},
      {"vault", &format_vault, vault, "vault", 5029},
      {"gpg --symmetric", &format_gpg, pgp_symmetric_message(3000), "gpg", pgp_symmetric_message(3000).size()},
  };
  for (const PlantedCase& c : cases) {
    if (c.format == &format_gpg) {
      // The walk ends normally at the first byte that starts no packet: the file then keeps what
      // was carved, which holds the whole message.
      for (std::uint32_t block : {512u, 4096u, 65536u})
        for (bool random : {true, false})
          EXPECT_GE(carve_first_file(format_gpg, followed_by(c.file, block, random), block).size, c.file.size())
              << block << random;
      continue;
    }
    expect_planted(c);
  }
}

TEST(Archives, AceChecksEachBlockCrcAndEndsAfterTheLastSoundBlock) {
  const Bytes archive = ace_archive();
  Bytes bad_main = archive;
  // This flips a bit of the stored CRC. The walk then stops with its end still 0, which rejects
  // the file.
  bad_main[0] ^= 1;
  Bytes bad_second = archive;
  // The empty block is 7 bytes and the main block's remaining fields are 27, so this is offset 34,
  // the first byte of the second block, where its stored CRC begins.
  bad_second[ace_block(0, 0, {}).size() + 27] ^= 1;  // a byte of the second block's header
  Bytes main_rest = text_bytes("**ACE**");
  put_bytes(main_rest, main_rest.size(), filler(20));
  const std::size_t main_size = ace_block(0, 0, main_rest).size();
  Bytes huge_added = ace_block(0, 0, main_rest);
  put_bytes(huge_added, huge_added.size(), ace_block(1, 1, filler(30, 9), 0));
  // Offset 7 of a block holds the added size. The walk adds it in 64 bits, so the next block lands
  // far past the written data instead of wrapping to a nearby offset.
  put_le32_at(huge_added, main_size + 7, 0xFFFFFFFF);
  struct Case {
    const char* name;
    Bytes written;
    std::uint64_t size;
  } cases[] = {
      {"followed by zeros", followed_by(archive, 512, false), archive.size()},
      {"followed by random bytes", followed_by(archive, 512, true), archive.size()},
      {"main header CRC wrong", bad_main, 0},
      {"second block CRC wrong", bad_second, main_size},
      {"added size 0xFFFFFFFF", huge_added, main_size},
      {"truncated in the last block", Bytes(archive.begin(), archive.end() - 10), archive.size() - 36 - 90},
  };
  // The header test does not check the CRC, so one answer from the intact archive serves all the
  // cases; only the written bytes differ. Cutting 10 bytes makes the last block, 36 bytes of
  // header and 90 of data, run past the end, so the whole block is dropped.
  const HeaderAnswer header = test_header(format_ace, archive);
  ASSERT_TRUE(header.found);
  for (const Case& c : cases) EXPECT_EQ(finish_check(header.fresh, c.written), c.size) << c.name;
}

TEST(Archives, HeaderFieldsOfTheArchiveModules) {
  Bytes bz2 = text_bytes("BZh9");
  put_bytes(bz2, 4, {0x31, 0x41, 0x59, 0x26, 0x53, 0x59});
  Bytes bz2_other = bz2;
  bz2_other[9] = 0;
  Bytes tar(512, 0);
  // The two tar blocks differ only in what follows "ustar": a zero and "00" in the POSIX form, two
  // spaces and a zero in the GNU form.
  put_bytes(tar, 257, {'u', 's', 't', 'a', 'r', 0, '0', '0'});
  Bytes gnu_tar(512, 0);
  put_bytes(gnu_tar, 257, {'u', 's', 't', 'a', 'r', ' ', ' ', 0});
  Bytes dar = {0, 0, 0, 0x7B};
  put_bytes(dar, 14, text_bytes("NS"));
  Bytes dar_other = dar;
  dar_other[15] = 'X';
  Bytes cab_other = text_bytes("MSCF");
  put_bytes(cab_other, 24, {1, 3});  // the two version bytes swapped
  Bytes sevenzip_wrap = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C, 0, 4};
  // Added without a check, 32 + 0xFFFFFFFFFFFFFFF0 + 0x20 wraps to 48, a believable small end. The
  // header test has to refuse the offset before it adds.
  put_le64_at(sevenzip_wrap, 12, 0xFFFFFFFFFFFFFFF0ULL);
  put_le64_at(sevenzip_wrap, 20, 0x20);
  Bytes ecryptfs(16, 0);
  put_be64_at(ecryptfs, 0, 1000);
  put_be32_at(ecryptfs, 8, 0x11111111);
  put_be32_at(ecryptfs, 12, 0x11111111 ^ 0x3C81B7F5);
  // An empty extension means that the block must not be recognised. The all-zero eCryptfs block
  // does begin with that format's two-byte signature, but its marker words XOR to 0 and are
  // refused.
  expect_headers({
      {"bz2", &format_bz2, bz2, "bz2"},
      {"bz2", &format_bz2, bz2_other, ""},
      {"tar", &format_tar, tar, "tar"},
      {"tar", &format_tar, gnu_tar, "tar"},
      {"dar", &format_dar, dar, "dar"},
      {"dar", &format_dar, dar_other, ""},
      {"cab", &format_cab, cab_other, ""},
      {"7z", &format_7z, sevenzip_wrap, ""},
      {"cp_", &format_cp_, {'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33, 0x41}, "cp_"},
      {"eCryptfs", &format_eCryptfs, ecryptfs, "eCryptfs"},
      {"eCryptfs", &format_eCryptfs, Bytes(512, 0), ""},
  });
  // A member header inside a tar being carved is no new file.
  format_tally tar_tally{};
  const file_recovery current = in_progress(format_tar, 512, &tar_tally);
  EXPECT_FALSE(test_header(format_tar, tar, &current).found);
}

TEST(Archives, EcryptfsKeepsAtMostOneMebibyteMoreThanThePlainSize) {
  Bytes header(16, 0);
  put_be64_at(header, 0, 1000);
  put_be32_at(header, 8, 0x01020304);
  put_be32_at(header, 12, 0x01020304 ^ 0x3C81B7F5);
  header.resize(512, 0);
  const HeaderAnswer answer = test_header(format_eCryptfs, header);
  ASSERT_TRUE(answer.found);
  // The plain size is 1000. A file of 12288 bytes is within the allowance and stays whole, one of
  // 500 is shorter than its own content and is rejected, and the last loses the 512 bytes beyond
  // 1000 + 0x100000.
  EXPECT_EQ(finish_check(answer.fresh, Bytes(8192 + 4096, 1)), 12288u);
  EXPECT_EQ(finish_check(answer.fresh, Bytes(500, 1)), 0u);
  EXPECT_EQ(finish_check(answer.fresh, Bytes(1000 + 0x100000 + 512, 1)), 1000u + 0x100000);
}

TEST(Archives, AxcryptDataSizeNearTwoToTheSixtyFourIsRejected) {
  Bytes axx = {0xC0, 0xB9, 0x07, 0x2E, 0x4F, 0x93, 0xF1, 0x46, 0xA0, 0x15, 0x79, 0x2C, 0xA1, 0xD9, 0xE8, 0x21};
  put_bytes(axx, 16, {0x15, 0, 0, 0, 0x02});
  put_bytes(axx, axx.size(), filler(16));
  put_bytes(axx, axx.size(), {13, 0, 0, 0, 63});
  // The data block ends at offset 50, and 50 + 0xFFFFFFFFFFFFFFF0 wraps to 34, which would pass
  // for an end inside the 4096 bytes. Comparing the size alone with the file size first prevents
  // that.
  put_le64_at(axx, axx.size(), 0xFFFFFFFFFFFFFFF0ULL);
  axx.resize(4096, 0);
  const HeaderAnswer answer = test_header(format_axx, axx);
  ASSERT_TRUE(answer.found);
  EXPECT_EQ(finish_check(answer.fresh, axx), 0u);
}

TEST(OpenPgp, HeaderWalks) {
  // 85: tag 1, version 3, algorithm 1, an MPI of 1024 bits; then an old-format tag 9 packet.
  Bytes session = {0x85, 0x01, 0x0C, 0x03};
  put_bytes(session, 4, filler(8));
  put_bytes(session, 12, {0x01, 0x04, 0x00});
  put_bytes(session, 15, filler(128 + 130));
  // The packet has 3 header bytes and a body of 0x10C = 268, so the next one must start at 271.
  // The resize cuts the surplus filler to put it there.
  const std::size_t after = 3 + 0x10C;
  session.resize(after);
  put_bytes(session, after, {0xA4, 0x40});
  put_bytes(session, after + 2, filler(64));
  // 0xA8 is tag 10 with a three-byte body. A block that starts with this marker needs two complete
  // packets but no known tag sequence, and is named "pgp".
  Bytes marker = {0xA8, 0x03, 'P', 'G', 'P'};
  put_bytes(marker, 5, {0x8C, 0x0D, 0x04, 0x09, 0x03});
  put_bytes(marker, 10, filler(40));
  Bytes lone = {0x8C, 0x0D, 0x04, 0x09, 0x03};
  put_bytes(lone, 5, filler(10));
  lone.resize(60, 0);
  // New-format tag 18 with a partial length of 32 bytes, then a final length of 10.
  Bytes partial = {0x8C, 0x0D, 0x04, 0x09, 0x03};
  put_bytes(partial, 5, filler(10));
  // 0xE5 means a piece of 1 << 5 = 32 bytes, offsets 17 to 48. The walk then reads a bare length
  // at 49, without a tag byte, and counts the packet only once that final piece of 10 is reached.
  put_bytes(partial, 15, {0xD2, 0xE5, 0x01});
  put_bytes(partial, 18, filler(31));
  put_bytes(partial, 49, {0x0A});
  put_bytes(partial, 50, filler(10));
  put_bytes(partial, 60, filler(40));
  struct Case {
    const char* name;
    Bytes block;
    const char* extension;
  } cases[] = {
      {"session key then encrypted data", session, "gpg"},
      {"marker then a packet", marker, "pgp"},
      {"one packet only", lone, ""},
      {"partial length chain", partial, "gpg"},
      {"symmetric message", pgp_symmetric_message(200), "gpg"},
  };
  for (const Case& c : cases) {
    Bytes block = c.block;
    // A zero byte has its top bit clear and so starts no packet, which ends the walk cleanly after
    // the bytes built above.
    block.resize(512, 0);
    EXPECT_EQ(test_header(format_gpg, block).extension, c.extension) << c.name;
  }
}

TEST(OpenPgp, AMessageFollowedByOtherDataEndsAfterItsLastCompletePacket) {
  const Bytes message = pgp_symmetric_message(3000);
  const HeaderAnswer header = test_header(format_gpg, message);
  ASSERT_TRUE(header.found);
  // Packets whose checks fail, whose length runs past the written data, or a lone first packet.
  Bytes bad_packet = message;
  // 0x88 is tag 2 with a length of 32, which fits in the 600 bytes added, so it is the version
  // check that fails here and not the length.
  put_bytes(bad_packet, message.size(), {0x88, 0x20, 0x07});  // a one-pass signature of version 7
  bad_packet.resize(message.size() + 600, 0x11);
  Bytes long_packet = message;
  // The 0x11 fill completes the length as 0xFF111111. Tag 11 has no field checks, so only the
  // comparison with the written size stops it.
  put_bytes(long_packet, message.size(), {0xCB, 0xFF, 0xFF});
  long_packet.resize(message.size() + 600, 0x11);
  Bytes indeterminate = {0x8C, 0x0D, 0x04, 0x09, 0x03};
  put_bytes(indeterminate, 5, filler(10));
  // 0xA7 is tag 9 with length type 3, a packet that runs to the end of the file. It counts as the
  // second complete packet, so all 516 bytes are kept.
  put_bytes(indeterminate, 15, {0xA7});
  put_bytes(indeterminate, 16, filler(500));
  Bytes huge = {0x8C, 0x0D, 0x04, 0x09, 0x03};
  put_bytes(huge, 5, filler(10));
  // The packet would end at 21 + 0xFFFFFFFF, which 32-bit arithmetic would wrap to 20. Only one
  // packet is complete before it, so the file is rejected and not cut back.
  put_bytes(huge, 15, {0xD2, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  huge.resize(600, 0x22);
  struct Case {
    const char* name;
    Bytes written;
    std::uint64_t size;
  } cases[] = {
      {"followed by zeros: kept as carved", followed_by(message, 512, false), followed_by(message, 512, false).size()},
      {"followed by a failing packet", bad_packet, message.size()},
      {"followed by a packet longer than the data", long_packet, message.size()},
      {"indeterminate length: runs to the end", indeterminate, indeterminate.size()},
      {"length of 2^32 after one packet", huge, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(finish_check(header.fresh, c.written), c.size) << c.name;
  // Random tails of many seeds never lose the message.
  for (unsigned seed = 0; seed < 200; ++seed) {
    Bytes tail = followed_by(message, 512 + seed, true, 2);
    const std::uint64_t size = finish_check(header.fresh, tail);
    // The size may exceed the message, since a tail whose first byte has the top bit clear leaves
    // the file as carved. It cannot fall below it, because both packets are complete before the
    // tail is read.
    EXPECT_GE(size, message.size()) << seed;
  }
}

TEST(OpenPgp, PacketFields) {
  std::uint32_t length = 0;
  bool flag = false;
  const std::uint8_t two_bytes[] = {0xC5, 0x10};
  // The value is 5 * 256 + 16 + 192 = 1488, and the length output is the number of bytes the field
  // itself takes.
  EXPECT_EQ(pgp_new_length(two_bytes, &length, &flag), (0xC5u - 192) * 256 + 0x10 + 192);
  EXPECT_EQ(length, 2u);
  const std::uint8_t partial[] = {0xE5};
  EXPECT_EQ(pgp_new_length(partial, &length, &flag), 32u);
  EXPECT_TRUE(flag);
  const std::uint8_t mpi_large[] = {0x40, 0x01};
  const std::uint8_t mpi_1024[] = {0x04, 0x00};
  // 0x4001 is 16385 bits, too many to be accepted. The 0 returned makes packet_passes refuse the
  // packet, while 1024 bits give 128 bytes.
  EXPECT_EQ(mpi_bytes(mpi_large), 0u);
  EXPECT_EQ(mpi_bytes(mpi_1024), 128u);
  EXPECT_EQ(pgp_packet_tag(0x85), 1u);
  EXPECT_EQ(pgp_packet_tag(0xD2), 18u);
}
