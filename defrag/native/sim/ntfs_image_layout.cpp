/*
 * Reads an NTFS volume's geometry and file runs through a read callback, treating each number in
 * the image as untrusted. The boot sector gives the place of record 0, whose run list then maps
 * the whole MFT; the remaining work is a loop that gathers one record at a time through that map.
 * A record's bytes must pass apply_fixups before read_record parses them, and read_record hands
 * run lists to decode_runs. Damage to the boot sector or to record 0 refuses the image, while a
 * damaged later record is skipped.
 */
#include "defrag/native/sim/ntfs_image_layout.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "ondisk/mft_record.h"

namespace ntfs_image {

namespace {

// With clusters of at most 2^21 bytes, 2^40 clusters keep byte offsets within 2^61, so an LCN
// times the cluster size cannot overflow 64 bits.
constexpr uint64_t kMaxClusters = uint64_t(1) << 40;
// Bounds the record loop and the file list however large the MFT claims to be.
constexpr uint64_t kMaxRecords = uint64_t(1) << 24;
constexpr uint32_t kMaxClusterSize = 2u << 20;
constexpr uint8_t kWin32Names = 1, kDosNames = 2;

// Zero has to be excluded by itself, since 0 & (0 - 1) is 0 as well.
bool power_of_two(uint64_t v) { return v && !(v & (v - 1)); }

bool fail(std::string* problem, const char* why) {
  *problem = why;
  return false;
}

// Puts back the last two bytes of every sector from the update sequence array; false when the
// array does not fit the record or a sector's check value differs.
bool apply_fixups(std::vector<uint8_t>& record, uint32_t sector) {
  if (record.size() < 8) return false;
  uint16_t offset = mft::get_u16(&record[4]), count = mft::get_u16(&record[6]);
  // The count includes the check value, so a 1024-byte record with 512-byte sectors has a count of
  // 3: one check value and two saved pairs. Both the array's end and the sector arithmetic are
  // settled here, before the loop indexes with them.
  if (count == 0 || uint64_t(count - 1) * sector != record.size() || offset + uint32_t(count) * 2 > record.size())
    return false;
  const uint8_t* check = &record[offset];
  for (uint32_t i = 1; i < count; i++) {
    // Entry i belongs to the sector ending at i * sector: with 512-byte sectors the pairs lie at
    // 510 and 1022.
    uint8_t* end = &record[i * sector - 2];
    if (std::memcmp(end, check, 2) != 0) return false;
    std::memcpy(end, &record[offset + 2 * i], 2);
  }
  return true;
}

// Turns a run list into absolute runs. On false, runs may hold the part decoded so far, which the
// caller must drop. A list that does not start at VCN 0 is refused, because it is a later part of
// a stream whose beginning lies elsewhere.
bool decode_runs(const mft::attribute& a, uint64_t total_clusters, std::vector<run>* runs, uint64_t* data_size) {
  mft::nonresident_fields fields;
  if (!mft::read_nonresident(a, &fields) || fields.lowest_vcn != 0) return false;
  *data_size = fields.data_size;
  mft::run_cursor cursor(fields.run_list);
  mft::run r;
  int64_t lcn = 0;
  for (;;) {
    mft::run_step step = cursor.next(&r);
    if (step == mft::run_step::end) return true;
    if (step == mft::run_step::malformed || r.length == 0 || r.length > total_clusters) return false;
    // A hole leaves lcn as it was, because the next delta counts from the last run that has
    // clusters: deltas 100, hole, -20 give LCN 100, a hole, then LCN 80.
    if (r.sparse) {
      runs->push_back({kNoLcn, r.length});
      continue;
    }
    // Tested before adding, since signed overflow is undefined behaviour.
    if ((r.lcn_delta > 0 && lcn > INT64_MAX - r.lcn_delta) || (r.lcn_delta < 0 && lcn < INT64_MIN - r.lcn_delta))
      return false;
    lcn += r.lcn_delta;
    // Comparing the length with what remains after lcn avoids a sum that could wrap.
    if (lcn < 0 || uint64_t(lcn) >= total_clusters || r.length > total_clusters - uint64_t(lcn)) return false;
    runs->push_back({uint64_t(lcn), r.length});
  }
}

// What one record holds of its file; false when it is not an in-use base record.
bool read_record(const std::vector<uint8_t>& bytes, uint64_t total_clusters, file* out, uint64_t* data_size) {
  mft::record rec{bytes.data(), static_cast<uint32_t>(bytes.size())};
  // A non-zero base reference marks an extension record, whose attributes belong to another
  // record's file.
  if (!rec.has_header() || rec.signature() != mft::kFileSignature || !(rec.flags() & mft::kRecordInUse) ||
      (rec.base_reference() & mft::kRecordNumberMask) != 0)
    return false;
  out->directory = rec.flags() & mft::kRecordIsDirectory;
  mft::attribute_cursor cursor(rec);
  mft::attribute a;
  bool named = false;
  // Any step other than an attribute ends the walk, and what was found until then is kept.
  while (cursor.next(&a) == mft::attribute_step::attribute) {
    if (a.type == mft::kFileName && !a.non_resident && !named) {
      mft::byte_range value;
      mft::file_name_value name;
      if (mft::resident_value(a, &value) && mft::read_file_name(value, &name) == mft::file_name_check::ok &&
          name.name_space != kDosNames) {
        out->name.resize(name.name.count);
        for (uint32_t i = 0; i < name.name.count; i++) out->name[i] = name.name.at(i);
        // A Win32 name, or one that serves as both Win32 and DOS name (3), settles the matter. A
        // POSIX name is stored but leaves named false, so a later Win32 name replaces it.
        named = name.name_space == kWin32Names || name.name_space == 3;
      }
    } else if (a.type == mft::kData && a.non_resident && a.name_length == 0 && out->runs.empty()) {
      // A bad run list costs the file its runs but not its place in the list. For the MFT itself,
      // empty runs make read_layout refuse the image.
      if (!decode_runs(a, total_clusters, &out->runs, data_size)) out->runs.clear();
    }
  }
  return true;
}

}  // namespace

reader file_reader(std::istream& image) {
  return [&image](uint64_t offset, void* out, size_t size) {
    // A short read leaves the stream in a failed state, in which later reads would fail too, so
    // the state is reset first. The stream is captured by reference and must outlive the reader.
    image.clear();
    image.seekg(static_cast<std::streamoff>(offset));
    image.read(static_cast<char*>(out), static_cast<std::streamsize>(size));
    return image.gcount() == static_cast<std::streamsize>(size);
  };
}

reader memory_reader(const uint8_t* data, size_t size) {
  return [data, size](uint64_t offset, void* out, size_t n) {
    // The first test keeps size - offset from wrapping, and the subtraction avoids the overflow
    // that offset + n could have.
    if (offset > size || n > size - offset) return false;
    std::memcpy(out, data + offset, n);
    return true;
  };
}

bool read_layout(const reader& read, layout* out, std::string* problem) {
  uint8_t boot[512];
  if (!read(0, boot, sizeof boot)) return fail(problem, "the boot sector cannot be read");
  if (std::memcmp(boot + 3, "NTFS    ", 8) != 0) return fail(problem, "not an NTFS boot sector");
  out->bytes_per_sector = mft::get_u16(boot + 0x0B);
  uint8_t spc = boot[0x0D];
  // Up to 0x80 the byte is the count itself; from 0xF4 it is a negative power, so 0xF4 gives 2^12
  // sectors. Values between become 0, which makes the cluster size 0 and is refused below, before
  // anything is divided by it.
  out->sectors_per_cluster = spc <= 0x80 ? spc : (spc >= 0xF4 ? 1u << (256 - spc) : 0);
  uint64_t cluster = uint64_t(out->bytes_per_sector) * out->sectors_per_cluster;
  if (out->bytes_per_sector < 256 || out->bytes_per_sector > 4096 || !power_of_two(out->bytes_per_sector) ||
      !power_of_two(cluster) || cluster > kMaxClusterSize)
    return fail(problem, "sector or cluster size out of range");
  out->total_clusters = mft::get_u64(boot + 0x28) / out->sectors_per_cluster;
  out->mft_lcn = mft::get_u64(boot + 0x30);
  if (out->total_clusters == 0 || out->total_clusters > kMaxClusters || out->mft_lcn >= out->total_clusters)
    return fail(problem, "cluster count or MFT location out of range");
  auto per_record = static_cast<int8_t>(boot[0x40]);
  // A positive byte counts clusters, a negative one is a power of two: 0xF6 is -10, hence 1024
  // bytes. The limit of -20 keeps the shift in range, and the 0 given for other values fails the
  // next check.
  uint64_t record_size = per_record > 0 ? uint64_t(per_record) * cluster
                         : per_record < 0 && per_record >= -20 ? uint64_t(1) << -per_record
                                                               : 0;
  if (record_size < 256 || record_size > 65536 || !power_of_two(record_size) || record_size < out->bytes_per_sector)
    return fail(problem, "file record size out of range");
  out->record_size = static_cast<uint32_t>(record_size);

  // Record 0 describes the MFT itself: its runs lead to every other record.
  std::vector<uint8_t> bytes(record_size);
  if (!read(out->mft_lcn * cluster, bytes.data(), bytes.size()) || !apply_fixups(bytes, out->bytes_per_sector))
    return fail(problem, "the MFT's own record cannot be read");
  file mft_file{0, false, u"", {}};
  uint64_t mft_bytes = 0;
  if (!read_record(bytes, out->total_clusters, &mft_file, &mft_bytes) || mft_file.runs.empty())
    return fail(problem, "the MFT's own record has no run list");
  uint64_t mapped = 0;
  for (const run& r : mft_file.runs) {
    if (r.lcn == kNoLcn) return fail(problem, "the MFT's own map has a hole");
    mapped += r.length;
  }
  // The data size is only a claim, so the mapped clusters cap it: 16 clusters of 4096 bytes hold
  // at most 64 records of 1024.
  uint64_t records = std::min(mft_bytes, mapped * cluster) / record_size;
  if (records > kMaxRecords) return fail(problem, "more records than this reader follows");

  for (uint64_t n = 0; n < records; n++) {
    // The record's bytes, cluster piece by cluster piece through the MFT's runs.
    uint64_t position = n * record_size;
    size_t filled = 0;
    bool readable = true;
    // A record can be larger than a cluster, and its clusters need not be neighbours: 1024 bytes
    // on 512-byte clusters take two pieces, each looked up separately.
    while (readable && filled < record_size) {
      uint64_t vcn = position / cluster, within = position % cluster;
      uint64_t lcn = kNoLcn;
      // Subtracting the lengths passed turns the VCN into an offset within its run: with runs of
      // 16 and 8, VCN 20 is 4 clusters into the second.
      for (const run& r : mft_file.runs) {
        if (vcn < r.length) {
          lcn = r.lcn + vcn;
          break;
        }
        vcn -= r.length;
      }
      size_t piece = static_cast<size_t>(std::min<uint64_t>(cluster - within, record_size - filled));
      readable = lcn != kNoLcn && read(lcn * cluster + within, bytes.data() + filled, piece);
      filled += piece;
      position += piece;
    }
    if (!readable) break;  // the image ends before its MFT does
    // A record that fails its check is passed over, since later records do not depend on it.
    if (!apply_fixups(bytes, out->bytes_per_sector)) continue;
    file f{n, false, u"", {}};
    uint64_t size = 0;
    if (read_record(bytes, out->total_clusters, &f, &size)) out->files.push_back(std::move(f));
  }
  return true;
}

}  // namespace ntfs_image
