// MS-DOS and Windows programs and libraries (MZ, NE and PE). A PE image's size comes from its
// section table, relocations and symbol table; a kept PE file is renamed after the file name in
// its version resource.
#include <cstdio>
#include <cstring>

#include "engine/formats/format_helpers.h"
#include "engine/formats/signature_index.h"
#include "ondisk/byte_order.h"
#include "engine/disk/base/engine_alloc.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"
#include "engine/formats/system/exe_version_info.h"

namespace {

const u8 mz_signature[] = {'M', 'Z'};
constexpr u32 NEW_HEADER_FIELD = 0x3C;
constexpr u32 COFF_END = 24;
constexpr u32 SECTION_HEADER = 40;
constexpr u32 SYMBOL_SIZE = 18;
constexpr u16 IMAGE_EXECUTABLE = 0x0002;
constexpr u16 IMAGE_DLL = 0x2000;
constexpr u32 RENAME_READ = 4096;
constexpr u32 MOST_SECTIONS = RENAME_READ / SECTION_HEADER;

u32 larger(u32 a, u32 b) { return a > b ? a : b; }

// The end of a PE image: its sections' raw data and relocations and its symbol table. Only
// section headers wholly inside the block count. The sums are 32-bit, as the fields.
u32 pe_image_end(const u8* block, u32 size, u32 pe) {
  const u32 sections = le16(block + pe + 6);
  const u64 table = u64{pe} + COFF_END + le16(block + pe + 20);
  u32 end = 0;
  for (u32 i = 0; i < sections && table + u64{SECTION_HEADER} * (i + 1) <= size; ++i) {
    const u8* section = block + table + u64{SECTION_HEADER} * i;
    const u32 raw_size = le32(section + 16);
    if (raw_size != 0 && raw_size % 32 == 0) end = larger(end, le32(section + 20) + raw_size);
    const u16 relocations = le16(section + 32);
    if (relocations != 0) end = larger(end, le32(section + 24) + relocations);
  }
  const u32 symbols = le32(block + pe + 16);
  if (symbols > 0 && symbols < 65536) end = larger(end, le32(block + pe + 12) + SYMBOL_SIZE * symbols);
  return end;
}

void file_rename_exe(file_recovery* file) {
  std::FILE* in = std::fopen(file->file_name, "rb");
  if (in == nullptr) return;
  u8 head[RENAME_READ];
  const std::size_t n = std::fread(head, 1, sizeof head, in);
  u8* resource = nullptr;
  u64 length = 0;
  const u32 pe = n > 63 ? le32(head + NEW_HEADER_FIELD) : 0;
  if (n > 63 && head[0] == 'M' && head[1] == 'Z' && pe != 0 && u64{pe} + COFF_END <= n &&
      std::memcmp(head + pe, "PE\0\0", 4) == 0) {
    const u64 table = u64{pe} + COFF_END + le16(head + pe + 20);
    const u32 declared = le16(head + pe + 6);
    pe_section sections[MOST_SECTIONS];
    u32 k = 0;
    while (k < declared && k < MOST_SECTIONS && table + u64{SECTION_HEADER} * (k + 1) <= n) {
      const u8* section = head + table + u64{SECTION_HEADER} * k;
      sections[k] = {le32(section + 12), le32(section + 16)};
      ++k;
    }
    for (u32 i = 0; i < k; ++i) {
      const u8* section = head + table + u64{SECTION_HEADER} * i;
      if (sections[i].raw_size == 0 || std::memcmp(section, ".rsrc\0", 6) != 0) continue;
      read_version_resource(in, le32(section + 20), sections, k, &resource, &length);
      break;
    }
  }
  // Closed first: Windows cannot rename a file that is open.
  std::fclose(in);
  if (resource != nullptr) rename_from_version_resource(resource, length, file);
  engine_free(resource);
}

// An MS-DOS program followed by an i386 COFF image (DJGPP and the like).
bool dos_with_coff(const u8* block, u32 size) {
  const u32 last_page = le16(block + 2), pages = le16(block + 4);
  if (last_page > 512 || pages == 0 || le16(block + 10) > le16(block + 12)) return false;
  u64 end = u64{pages} * 512;
  if (last_page != 0) end -= 512 - last_page;
  return end + 1 < size && block[end] == 0x4C && block[end + 1] == 0x01;
}

int header_test_exe(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  if (!block_has(block, size, 0, mz_signature, sizeof mz_signature) || size < 64) return 0;
  const u32 pe = le32(block + NEW_HEADER_FIELD);
  if (pe != 0 && u64{pe} + COFF_END <= size) {
    if (block[pe] == 'N' && block[pe + 1] == 'E') return accept_named(fresh, "exe");
    if (block[pe] == 'P' && block[pe + 1] == 'E') {
      const u16 characteristics = le16(block + pe + 22);
      const char* extension = (characteristics & IMAGE_DLL) != 0          ? "dll"
                              : (characteristics & IMAGE_EXECUTABLE) != 0 ? "exe"
                                                                          : nullptr;
      if (extension == nullptr) return 0;
      accept_named(fresh, extension);
      fresh->file_time = le32(block + pe + 8);
      end_at_size(fresh, pe_image_end(block, size, pe));
      fresh->file_rename = file_rename_exe;
      return 1;
    }
  }
  return dos_with_coff(block, size) ? accept_named(fresh, "exe") : 0;
}

void register_exe(format_tally* tally) {
  register_signature(0, mz_signature, sizeof mz_signature, header_test_exe, tally);
}

}  // namespace

const format_descriptor format_exe = {"exe", "MS Windows executable", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_exe};
