/*
 * Turns a directory session into a map keyed by path, and fixture files into bytes, digests and
 * records to compare it with. The walk starts at the session's current_dir_inode and goes depth
 * first, with one entry list per level, freed before that level returns. A file that cannot be
 * opened gives the same result as an empty one: no bytes, no records, or the digest's starting
 * value.
 */
#include "engine/fs/undelete/undelete_test_support.h"

#include <cstring>
#include <fstream>
#include <sstream>

#include "engine/fs/undelete/directory_session.h"
#include "engine/fs/undelete/file_entry_list.h"

namespace undeletetest {

namespace {

void walk(disk_record* disk, const partition_record* partition, dir_session* session, u32 directory,
          const std::string& prefix, int depth, std::map<std::string, listed_file>* out) {
  // Stale deleted folders may lead back to a folder above them; the limit ends such a loop. The
  // root has depth 0, so 33 levels are listed.
  if (depth > 32) return;
  file_entry_list list;
  init_file_entry_list(&list);
  session->list_dir(disk, partition, session, directory, &list);
  for (file_entry* e = list.next; e != &list; e = e->next) {
    if (std::strcmp(e->name, ".") == 0 || std::strcmp(e->name, "..") == 0) continue;
    const std::string path = prefix + "/" + e->name;
    listed_file item{*e, file_entry_is_directory(session, e)};
    // The copy outlives the list freed below, so it keeps no links or name pointer; the path key
    // carries the name.
    item.entry.next = item.entry.previous = nullptr;
    item.entry.name = nullptr;
    (*out)[path] = item;
    // FAT and exFAT number data clusters from 2, so a folder with a smaller number is listed but
    // not entered.
    if (item.directory && e->inode >= 2) walk(disk, partition, session, e->inode, path, depth + 1, out);
  }
  free_file_entry_list(&list);
}

}  // namespace

std::map<std::string, listed_file> list_tree(disk_record* disk, const partition_record* partition,
                                             dir_session* session) {
  std::map<std::string, listed_file> out;
  walk(disk, partition, session, session->current_dir_inode, "", 0, &out);
  return out;
}

std::vector<unsigned char> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  std::vector<unsigned char> bytes(static_cast<std::size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

std::uint64_t file_digest(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> chunk(1 << 20);
  std::uint64_t hash = 1469598103934665603ull;
  // The last, short read fails but still delivers bytes, which gcount reports; without that test
  // the file's tail would be left out.
  while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
    const std::uint64_t* words = reinterpret_cast<const std::uint64_t*>(chunk.data());
    const std::size_t count = static_cast<std::size_t>(in.gcount());
    for (std::size_t i = 0; i < count / 8; ++i) hash = (hash ^ words[i]) * 1099511628211ull;
    for (std::size_t i = count / 8 * 8; i < count; ++i) hash = (hash ^ static_cast<unsigned char>(chunk[i])) * 1099511628211ull;
    if (!in) break;
  }
  return hash;
}

std::vector<planted_file> read_truth(const std::string& path) {
  std::vector<planted_file> files;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    planted_file f;
    std::getline(fields, f.state, '\t');
    std::getline(fields, f.path, '\t');
    std::getline(fields, f.source, '\t');
    files.push_back(f);
  }
  return files;
}

}  // namespace undeletetest
