#pragma once
// Helpers of the undelete tests: a session's whole tree as paths, and file contents.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/disk/base/dir_session.h"

namespace undeletetest {

struct listed_file {
  file_entry entry;  // links and name not valid
  bool directory;
};

// Every entry below the root but "." and "..", deleted folders entered too, by "/a/b" path.
std::map<std::string, listed_file> list_tree(disk_record* disk, const partition_record* partition,
                                             dir_session* session);
std::vector<unsigned char> file_bytes(const std::string& path);
// A 64-bit digest of a file's bytes (to show that an image did not change).
std::uint64_t file_digest(const std::string& path);

// One planted file of a fixture: "state<TAB>listed path<TAB>source file" lines.
struct planted_file {
  std::string state;  // live, deleted, overwritten
  std::string path;
  std::string source;
};
std::vector<planted_file> read_truth(const std::string& path);

}  // namespace undeletetest
