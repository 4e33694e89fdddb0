// UFS1 and UFS2 superblocks, read 8 KiB into the partition, in either byte order.
#include <cstring>

#include "ondisk/byte_order.h"
#include "engine/disk/base/engine_log.h"
#include "engine/disk/tables/partition_record.h"
#include "engine/disk/tables/partition_scheme.h"
#include "engine/disk/base/text_util.h"
#include "engine/fs/recogniser_util.h"
#include "engine/fs/type_guids.h"
#include "engine/fs/unix_formats.h"

namespace {

constexpr u64 UFS_OFFSET = 8192;
constexpr u32 UFS_READ = 2048;
constexpr u32 UFS1_MAGIC = 0x00011954;
constexpr u32 UFS2_MAGIC = 0x19540119;

// A view of the superblock in one byte order; it does not own b, which must reach at least to byte
// 1376 for the magic. Sizes are in fragments, 32 bits wide in UFS1 and 64 in UFS2.
struct ufs_fields {
  const u8* b;
  bool big;
  u32 u32_at(unsigned offset) const { return big ? be32(b + offset) : le32(b + offset); }
  u64 u64_at(unsigned offset) const { return big ? be64(b + offset) : le64(b + offset); }
  u32 magic() const { return u32_at(1372); }
  u32 fragment_size() const { return u32_at(52); }
  u64 ufs1_size() const { return u32_at(36); }
  u64 ufs2_size() const { return u64_at(1080); }
};

// The partition type also records the byte order, so the describe and recover steps can read the
// fields without testing the magic again.
bool big_endian_kind(int type) { return type == UP_UFS || type == UP_UFS2; }
bool ufs2_kind(int type) { return type == UP_UFS2 || type == UP_UFS2_LE; }

bool valid_fragment(u32 size) { return size == 512 || size == 1024 || size == 2048 || size == 4096; }

}  // namespace

int probe_ufs(disk_record* disk, partition_record* partition, int verbose) {
  recogniser_buffer buffer(UFS_READ);
  if (!buffer.read(disk, partition->part_offset + UFS_OFFSET) ||
      verify_ufs_superblock(disk, buffer.data(), partition, verbose) != 0)
    return 1;
  describe_ufs_volume(partition, buffer.data());
  return 0;
}

// Tries each magic in both byte orders and stores the pair that fits as upart_type. The bytes 00
// 01 19 54 read big-endian give UFS1; read little-endian they give 0x54190100, which matches
// nothing. A zero size or an odd fragment size rejects the match, since the magic alone could be
// chance. On failure the partition is left unchanged.
int verify_ufs_superblock(disk_record* disk, const u8* b, partition_record* partition, int verbose) {
  const ufs_fields be{b, true};
  const ufs_fields le{b, false};
  int type = 0;
  if (be.magic() == UFS1_MAGIC && be.ufs1_size() > 0 && valid_fragment(be.fragment_size()))
    type = UP_UFS;
  else if (le.magic() == UFS1_MAGIC && le.ufs1_size() > 0 && valid_fragment(le.fragment_size()))
    type = UP_UFS_LE;
  else if (be.magic() == UFS2_MAGIC && be.ufs2_size() != 0 && valid_fragment(be.fragment_size()))
    type = UP_UFS2;
  else if (le.magic() == UFS2_MAGIC && le.ufs2_size() != 0 && valid_fragment(le.fragment_size()))
    type = UP_UFS2_LE;
  else
    return 1;
  if (verbose > 1)
    log_found_at(disk, partition, ufs2_kind(type) ? "\nUFS2 Marker at %u/%u/%u\n" : "\nUFS Marker at %u/%u/%u\n");
  partition->upart_type = type;
  return 0;
}

// Needs upart_type as verify_ufs_superblock set it: the type decides the byte order, the label
// length and the text.
void describe_ufs_volume(partition_record* partition, const u8* b) {
  const int type = partition->upart_type;
  const ufs_fields f{b, big_endian_kind(type)};
  partition->volume_label[0] = '\0';
  partition->info_text[0] = '\0';
  partition->blocksize = f.fragment_size();
  // The field at 212 holds the path of the last mount, which recover_ufs compares later. In UFS2
  // it ends sooner, at byte 680 (212 + 468).
  copy_text_field(reinterpret_cast<const char*>(b + 212), partition->volume_label, ufs2_kind(type) ? 468 : 512);
  format_text(partition->info_text, sizeof partition->info_text,
              ufs2_kind(type) ? "UFS2 blocksize=%u" : "UFS1 blocksize=%u", partition->blocksize);
}

// Does not check the magic itself but trusts upart_type, so verify_ufs_superblock must have
// accepted these bytes first. It returns 0 in every case.
int recover_ufs(const u8* b, partition_record* partition, int verbose, int dump) {
  const int type = partition->upart_type;
  const ufs_fields f{b, big_endian_kind(type)};
  if (dump != 0) {
    engine_log_info("recover_ufs\n");
    engine_log_hex_dump(b, 1392);
  }
  const u64 size = ufs2_kind(type) ? f.ufs2_size() : f.ufs1_size();
  // The size counts fragments, not blocks: 1000000 fragments of 2048 bytes make 2048000000 bytes.
  // The product is formed in 64 bits.
  partition->part_size = size * f.fragment_size();
  if (verbose > 1) {
    engine_log_info("fs_size %lu, fs_fsize %lu\n", static_cast<unsigned long>(static_cast<u32>(size)),
                    static_cast<unsigned long>(f.fragment_size()));
    if (type == UP_UFS_LE || type == UP_UFS2_LE)
      engine_log_info("fs_sblkno %lu\n", static_cast<unsigned long>(f.u32_at(8)));
    if (type == UP_UFS2_LE) engine_log_info("fs_sblockloc %llu\n", static_cast<unsigned long long>(f.u64_at(1000)));
  }
  // Must run before the comparisons below, because it fills the volume_label they read.
  describe_ufs_volume(partition, b);
  // Solaris tables type a slice by where it was last mounted.
  const char* mounted = partition->volume_label;
  // Whole paths are compared, so "/var/tmp" does not count as "/var" and falls to the last branch,
  // as does an empty label.
  if (std::strcmp(mounted, "/") == 0) {
    copy_guid(guid_solaris_root, partition->type_guid);
    partition->type_sun = 2;
  } else if (std::strcmp(mounted, "/var") == 0) {
    copy_guid(guid_solaris_var, partition->type_guid);
    partition->type_sun = 7;
  } else if (std::strcmp(mounted, "/usr") == 0) {
    copy_guid(guid_solaris_usr, partition->type_guid);
    partition->type_sun = 4;
  } else if (std::strcmp(mounted, "/export/home") == 0) {
    copy_guid(guid_solaris_home, partition->type_guid);
    partition->type_sun = 8;
  } else {
    copy_guid(guid_solaris_home, partition->type_guid);
    partition->type_sun = 2;
  }
  return 0;
}
