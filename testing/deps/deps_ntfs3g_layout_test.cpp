// libntfs-3g reads the disk through packed structures. If its build loses the packing
// (compat.h empties __attribute__ for Windows builds), its fields land at other offsets
// than in the headers its users compile, which still look right. Both must agree with the
// published NTFS layout.

// The ntfs-3g headers use these without including them.
#include <stdarg.h>
#include <sys/types.h>
#include <time.h>

extern "C" {
#include <ntfs-3g/bootsect.h>
#include <ntfs-3g/layout.h>
}

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

// The library is built with 64-bit file offsets; its off_t parameters must match ours.
static_assert(sizeof(off_t) == 8);

// The headers as this project compiles them; checked in every build, including the ones
// whose programs cannot run here.
#define KV_SIZE(type, bytes) static_assert(sizeof(type) == (bytes), "sizeof " #type)
#define KV_OFFSET(type, field, bytes) static_assert(offsetof(type, field) == (bytes), #type "." #field)

KV_SIZE(NTFS_BOOT_SECTOR, 512);
KV_OFFSET(NTFS_BOOT_SECTOR, oem_id, 3);
KV_OFFSET(NTFS_BOOT_SECTOR, bpb.bytes_per_sector, 0x0B);
KV_OFFSET(NTFS_BOOT_SECTOR, bpb.sectors_per_cluster, 0x0D);
KV_OFFSET(NTFS_BOOT_SECTOR, number_of_sectors, 0x28);
KV_OFFSET(NTFS_BOOT_SECTOR, mft_lcn, 0x30);
KV_OFFSET(NTFS_BOOT_SECTOR, mftmirr_lcn, 0x38);
KV_OFFSET(NTFS_BOOT_SECTOR, clusters_per_mft_record, 0x40);
KV_OFFSET(NTFS_BOOT_SECTOR, volume_serial_number, 0x48);
KV_OFFSET(NTFS_BOOT_SECTOR, end_of_sector_marker, 0x1FE);
KV_SIZE(NTFS_RECORD, 8);
KV_SIZE(MFT_RECORD, 48);
KV_SIZE(MFT_RECORD_OLD, 42);
KV_OFFSET(MFT_RECORD, attrs_offset, 0x14);
KV_OFFSET(MFT_RECORD, base_mft_record, 0x20);
KV_OFFSET(ATTR_RECORD, value_offset, 20);
KV_OFFSET(ATTR_RECORD, resident_end, 24);
KV_OFFSET(ATTR_RECORD, mapping_pairs_offset, 32);
KV_OFFSET(ATTR_RECORD, data_size, 48);
KV_OFFSET(ATTR_RECORD, non_resident_end, 64);
KV_OFFSET(ATTR_RECORD, compressed_end, 72);
KV_SIZE(STANDARD_INFORMATION, 72);
KV_SIZE(ATTR_LIST_ENTRY, 26);
KV_SIZE(FILE_NAME_ATTR, 66);
KV_OFFSET(FILE_NAME_ATTR, file_name_length, 64);
KV_SIZE(INDEX_HEADER, 16);
KV_SIZE(INDEX_ROOT, 32);
KV_SIZE(INDEX_BLOCK, 40);
KV_SIZE(INDEX_ENTRY_HEADER, 16);
KV_OFFSET(INDEX_ENTRY, key, 16);
KV_SIZE(VOLUME_INFORMATION, 12);
KV_SIZE(SECURITY_DESCRIPTOR_RELATIVE, 20);
KV_SIZE(GUID, 16);

namespace {

using sector = std::array<std::uint8_t, 512>;

void put_le(sector &s, std::size_t at, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        s[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A boot sector written by published offsets, not through the library's structures.
sector ntfs_boot_sector() {
    sector s{};
    std::memcpy(&s[3], "NTFS    ", 8);
    put_le(s, 0x0B, 512, 2);     // bytes per sector
    put_le(s, 0x0D, 8, 1);       // sectors per cluster
    put_le(s, 0x15, 0xF8, 1);    // media descriptor
    put_le(s, 0x28, 2097151, 8); // sectors in the volume
    put_le(s, 0x30, 4, 8);       // $MFT cluster
    put_le(s, 0x38, 131071, 8);  // $MFTMirr cluster
    put_le(s, 0x40, 0xF6, 1);    // MFT record: 2^10 bytes
    put_le(s, 0x44, 1, 1);       // index block: one cluster
    put_le(s, 0x1FE, 0xAA55, 2);
    return s;
}

bool library_accepts(const sector &s) {
    NTFS_BOOT_SECTOR b;
    std::memcpy(&b, s.data(), sizeof b);
    return ntfs_boot_sector_is_ntfs(&b);
}

// The library's own code must read the fields where the headers put them: a library
// built without packing finds no "NTFS    " signature at its idea of oem_id.
TEST(Ntfs3gLayout, LibraryReadsBootSectorFieldsAtPublishedOffsets) {
    EXPECT_TRUE(library_accepts(ntfs_boot_sector()));

    sector same_mirror = ntfs_boot_sector();
    put_le(same_mirror, 0x38, 4, 8);
    EXPECT_FALSE(library_accepts(same_mirror)) << "$MFTMirr at the $MFT cluster must be refused";
}

} // namespace
