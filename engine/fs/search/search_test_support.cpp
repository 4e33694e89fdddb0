/*
 * Supplies both sides of a search test: fixture images loaded as memory disks, and the expected
 * partitions parsed from saved tool listings. Listings and search results are both turned into
 * byte-based Span lists, which same_partitions compares by position, so their order matters. A
 * separate check counts how much of a read log fetched bytes that an earlier range had covered.
 */
#include "engine/fs/search/search_test_support.h"

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>

#include "engine/disk/tables/partition_record.h"
#include "testing/support/test_paths.h"

namespace searchtest {

// Opening at the end makes tellg give the file size. A file that cannot be opened yields an empty
// vector, which load_image turns into null.
std::vector<std::uint8_t> image_bytes(const std::string& name) {
  std::ifstream in(kvtest::fixture_path("search/" + name), std::ios::binary | std::ios::ate);
  if (!in) return {};
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

disk_record* load_image(const std::string& name, const partition_scheme* scheme) {
  std::vector<std::uint8_t> bytes = image_bytes(name);
  if (bytes.empty()) return nullptr;
  disk_record* disk = kvtest::make_memory_disk(std::move(bytes));
  disk->scheme = scheme;
  return disk;
}

namespace {

std::string text_of(const std::string& name) {
  std::ifstream in(kvtest::fixture_path("search/" + name));
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::vector<Span> sfdisk_partitions(const std::string& name) { return sfdisk_partitions_in(text_of(name)); }

std::vector<Span> sfdisk_partitions_in(const std::string& text) {
  // Expects start, size and type next to each other in this order. A type containing hyphens, such
  // as a GUID, does not match.
  const std::regex entry(R"re("start":\s*(\d+),\s*"size":\s*(\d+),\s*"type":\s*"(\w+)")re");
  std::vector<Span> spans;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), entry); it != std::sregex_iterator(); ++it) {
    const std::string type = (*it)[3];
    // Extended partitions are only containers, and the logical ones inside them have entries of
    // their own.
    if (type == "5" || type == "f" || type == "85") continue;
    spans.push_back({std::stoull((*it)[1]) * 512, std::stoull((*it)[2]) * 512});
  }
  // Table order need not be disk order, and same_partitions pairs entries by index.
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
  return spans;
}

std::vector<Span> sgdisk_partitions(const std::string& name) { return sgdisk_partitions_in(text_of(name)); }

std::vector<Span> sgdisk_partitions_in(const std::string& listing) {
  std::istringstream text(listing);
  const std::regex row(R"(^\s+\d+\s+(\d+)\s+(\d+)\s)");
  std::vector<Span> spans;
  std::string line;
  while (std::getline(text, line)) {
    std::smatch m;
    // The last sector is inclusive, hence the + 1: 2048 to 4095 is 2048 sectors, or 1048576 bytes.
    if (std::regex_search(line, m, row))
      spans.push_back({std::stoull(m[1]) * 512, (std::stoull(m[2]) - std::stoull(m[1]) + 1) * 512});
  }
  return spans;
}

std::vector<Span> found(const partition_list* list) {
  std::vector<Span> spans;
  for (const partition_list* node = list; node != nullptr; node = node->next)
    spans.push_back({node->part->part_offset, node->part->part_size, node->part->upart_type});
  return spans;
}

bool same_partitions(const std::vector<Span>& truth, const std::vector<Span>& got, std::string* why) {
  std::ostringstream text;
  bool same = truth.size() == got.size();
  for (std::size_t i = 0; i < std::max(truth.size(), got.size()); ++i) {
    // Starts must agree exactly, while a found size may be smaller than the true one but not zero.
    // The type counts only where the truth gives one.
    const bool match = i < truth.size() && i < got.size() && truth[i].start == got[i].start && got[i].size > 0 &&
                       got[i].size <= truth[i].size &&
                       (truth[i].upart_type < 0 || truth[i].upart_type == got[i].upart_type);
    same = same && match;
    text << (match ? "  " : "! ");
    if (i < truth.size()) text << "truth " << truth[i].start / 512 << "+" << truth[i].size / 512;
    if (i < got.size()) text << "  found " << got[i].start / 512 << "+" << got[i].size / 512 << " type " << got[i].upart_type;
    text << "\n";
  }
  *why = text.str();
  return same;
}

std::uint64_t bytes_read_twice(const std::vector<std::pair<std::uint64_t, std::uint32_t>>& reads) {
  auto sorted = reads;
  std::sort(sorted.begin(), sorted.end());
  std::uint64_t twice = 0;
  std::uint64_t reached = 0;
  for (const auto& [offset, count] : sorted) {
    const std::uint64_t end = offset + count;
    // Counts the overlap with everything before it. Reads of 0+100, 50+100 and 60+20 add 50 and
    // then 20, giving 70, so a byte read three times counts twice.
    if (offset < reached) twice += std::min(reached, end) - offset;
    reached = std::max(reached, end);
  }
  return twice;
}

}  // namespace searchtest
