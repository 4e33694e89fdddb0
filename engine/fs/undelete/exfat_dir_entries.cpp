// Decoding of exFAT entry sets: a file entry, its stream extension and its name entries.
#include <string>

#include "ondisk/byte_order.h"
#include "engine/disk/base/time_convert.h"
#include "engine/fs/undelete/exfat_directory.h"
#include "engine/fs/undelete/file_entry_list.h"
#include "engine/fs/undelete/local_text.h"

namespace {

constexpr std::size_t ENTRY_BYTES = 32;
constexpr u8 IN_USE = 0x80;
constexpr u8 FILE_ENTRY = 0x05;
constexpr u8 STREAM_ENTRY = 0x40;
constexpr u8 NAME_ENTRY = 0x41;
constexpr u8 BITMAP_ENTRY = 0x81;
constexpr u8 NO_FAT_CHAIN = 0x02;
constexpr unsigned NAME_ENTRY_CHARS = 15;
constexpr std::size_t NAME_MAX_BYTES = 1023;
constexpr u16 DIRECTORY_ATTRIBUTE = 0x10;
constexpr u16 READ_ONLY_ATTRIBUTE = 0x01;

s64 exfat_time(u32 stamp) { return dos_time_to_unix(static_cast<u16>(stamp >> 16), static_cast<u16>(stamp)); }

// One entry set being gathered.
struct entry_set {
  // Points into the caller's buffer, so a set must not outlive it. Null means that no set is open.
  const u8* file = nullptr;
  bool deleted = false;
  unsigned remaining = 0;
  bool has_stream = false;
  exfat_stream stream{};
  unsigned name_length = 0;
  std::u16string name;

  // Adds an entry only when both the file and the stream entry were seen, and clears the set
  // either way. It can therefore be called on an empty or half-gathered set.
  void emit(file_entry_list* list, exfat_directory_extras* extras) {
    if (file != nullptr && has_stream) {
      // Name entries may be missing, so the length is the smaller of what was gathered and what
      // the stream entry announced.
      const std::size_t length = name.size() < name_length ? name.size() : name_length;
      const std::string text = utf16_to_local_text(reinterpret_cast<const u16*>(name.data()), length, NAME_MAX_BYTES);
      file_entry* entry = add_file_entry(list, text.c_str());
      const u16 attributes = le16(file + 4);
      entry->inode = stream.first_cluster;
      // The attributes become a POSIX mode: a read-only folder gets 0x4000 | 0555 = 0x416D.
      entry->mode = ((attributes & READ_ONLY_ATTRIBUTE) != 0 ? 0555 : 0755) |
                    ((attributes & DIRECTORY_ATTRIBUTE) != 0 ? 0x4000 : 0x8000);
      entry->size = stream.length;
      entry->change_time = exfat_time(le32(file + 8));
      entry->modification_time = exfat_time(le32(file + 12));
      entry->access_time = exfat_time(le32(file + 16));
      entry->entry_flags = deleted ? u32{ENTRY_DELETED} : 0u;
      stream.directory = (attributes & DIRECTORY_ATTRIBUTE) != 0;
      if (extras != nullptr) extras->streams.push_back(stream);
    }
    *this = entry_set{};
  }
};

}  // namespace

// Gathers consecutive 32-byte entries into one set and emits it when its count runs out, when
// another entry breaks it off, or at the end. A trailing piece shorter than 32 bytes is ignored.
int exfat_dir_entries_to_list(const u8* buffer, std::size_t size, u32 flags, file_entry_list* list,
                              exfat_directory_extras* extras) {
  entry_set set;
  const bool list_deleted = (flags & LIST_DELETED) != 0;
  for (std::size_t offset = 0; offset + ENTRY_BYTES <= size; offset += ENTRY_BYTES) {
    const u8* e = buffer + offset;
    if (e[0] == 0) break;
    // Only the first bitmap entry is kept; cluster 0 stands for none found yet.
    if (e[0] == BITMAP_ENTRY && extras != nullptr && extras->bitmap_cluster == 0) {
      extras->bitmap_cluster = le32(e + 20);
      extras->bitmap_length = le64(e + 24);
    }
    const bool deleted = (e[0] & IN_USE) == 0;
    // Deletion clears just the top bit, so 0x85 and 0x05 are both file entries, live and deleted.
    const u8 code = e[0] & 0x7F;
    // A primary entry, or a secondary whose state differs from its file entry's, ends the set.
    if (set.file != nullptr && ((code & 0x40) == 0 || deleted != set.deleted)) set.emit(list, extras);
    // Comes after the emit above, so that an unlisted deleted entry still closes a live set before
    // it.
    if (deleted && !list_deleted) continue;
    if (code == FILE_ENTRY) {
      // A file entry announcing no secondaries has no stream, and its count of 0 would wrap when
      // decremented.
      if (e[1] == 0) continue;
      set.file = e;
      set.deleted = deleted;
      set.remaining = e[1];
      continue;
    }
    if (set.file == nullptr) continue;
    if (code == STREAM_ENTRY && !set.has_stream) {
      set.has_stream = true;
      set.stream.no_fat_chain = (e[1] & NO_FAT_CHAIN) != 0;
      set.name_length = e[3];
      set.stream.first_cluster = le32(e + 20);
      set.stream.length = le64(e + 24);
    } else if (code == NAME_ENTRY && set.has_stream) {
      // A 20-character name takes 15 units from the first entry and 5 from the second; the padding
      // is left out.
      for (unsigned i = 0; i < NAME_ENTRY_CHARS && set.name.size() < set.name_length; ++i)
        set.name.push_back(static_cast<char16_t>(le16(e + 2 + 2 * i)));
    }
    // Secondaries of other kinds count too, as the file entry's count includes them.
    if (--set.remaining == 0) set.emit(list, extras);
  }
  // Emits a set still open when the buffer or the directory ended before its count ran out.
  set.emit(list, extras);
  return 0;
}
