// QuickTime and ISO base media files (MP4, 3GPP, JPEG 2000): recognised by their top-level atoms,
// named by the file-type brand and followed atom by atom to their end.
#include <cstring>
#include <initializer_list>

#include "engine/formats/format_helpers.h"
#include "engine/formats/signature_index.h"
#include "ondisk/byte_order.h"
#include "engine/disk/base/engine_log.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

// The atom types registered at offset 4; the data check also knows "uuid".
const u8 atom_signatures[][4] = {
    {'c', 'm', 'o', 'v'}, {'c', 'm', 'v', 'd'}, {'d', 'c', 'o', 'm'}, {'f', 'r', 'e', 'e'},
    {'f', 't', 'y', 'p'}, {'j', 'p', '2', 'h'}, {'m', 'd', 'a', 't'}, {'m', 'd', 'i', 'a'},
    {'m', 'o', 'o', 'v'}, {'P', 'I', 'C', 'T'}, {'p', 'n', 'o', 't'}, {'s', 'k', 'i', 'p'},
    {'s', 't', 'b', 'l'}, {'t', 'r', 'a', 'k'}, {'w', 'i', 'd', 'e'}, {'j', 'P', ' ', ' '}};
constexpr u32 ATOM_HEADER = 8;
constexpr u32 LONG_ATOM_HEADER = 16;
constexpr u64 MOOV_MAX = 0x1000000;
constexpr u64 FTYP_MAX = 256;

bool known_atom(const u8* type) {
  if (std::memcmp(type, "uuid", 4) == 0) return true;
  for (const auto& known : atom_signatures)
    if (std::memcmp(type, known, 4) == 0 && std::memcmp(type, "jP  ", 4) != 0) return true;
  return false;
}

// The size of the atom at p, whose header lies in data[p, p + available); 0 when the size is
// below its header or a 64-bit size's header is not wholly there (*incomplete set then).
u64 atom_size(const u8* atom, u64 available, bool* long_size, bool* incomplete) {
  *incomplete = false;
  *long_size = be32(atom) == 1;
  if (!*long_size) return be32(atom) >= ATOM_HEADER ? be32(atom) : 0;
  if (available < LONG_ATOM_HEADER) {
    *incomplete = true;
    return 0;
  }
  const u64 size = be64(atom + 8);
  return size >= LONG_ATOM_HEADER ? size : 0;
}

bool is_type(const u8* atom, const char* type) { return std::memcmp(atom + 4, type, 4) == 0; }

// The extension an "ftyp" brand gives; nullptr for a brand that does not decide.
const char* brand_extension(const u8* brand) {
  for (const char* mp4 : {"isom", "mp41", "mp42", "mmp4"})
    if (std::memcmp(brand, mp4, 4) == 0) return "mp4";
  if (std::memcmp(brand, "M4B", 3) == 0 || std::memcmp(brand, "M4P", 3) == 0) return "mp4";
  if (std::memcmp(brand, "M4A ", 4) == 0) return "m4p";
  if (std::memcmp(brand, "3gp", 3) == 0) return "3gp";
  if (std::memcmp(brand, "3g2", 3) == 0) return "3g2";
  if (std::memcmp(brand, "jp2 ", 4) == 0) return "jp2";
  if (std::memcmp(brand, "qt  ", 4) == 0) return "mov";
  return nullptr;
}

int data_check_mov(const u8* buffer, u32 size, file_recovery* file) {
  u32 i = 0;
  while (buffer_holds(file, size, file->calculated_size, ATOM_HEADER, &i)) {
    const u8* atom = buffer + i;
    bool long_size = false, incomplete = false;
    const u64 atom_length = atom_size(atom, size - i, &long_size, &incomplete);
    if (incomplete) return DATA_CHECK_GROW;
    if (atom_length == 0) return DATA_CHECK_END;
    if (!known_atom(atom + 4)) {
      if (std::memcmp(atom + 4, "\0\0\0\0", 4) != 0)
        engine_log_warning("file_mov: unknown atom 0x%02x%02x%02x%02x at %llu\n", atom[4], atom[5], atom[6], atom[7],
                           static_cast<unsigned long long>(file->calculated_size));
      return DATA_CHECK_END;
    }
    if (atom_length > ~u64{0} - file->calculated_size) return DATA_CHECK_END;
    file->calculated_size += atom_length;
  }
  return DATA_CHECK_GROW;
}

int accept_mov(file_recovery* fresh, const char* extension, u64 end) {
  reset_file_recovery(fresh);
  fresh->extension = extension;
  if (std::strcmp(extension, "jp2") == 0) return 1;
  fresh->calculated_size = end;
  fresh->data_check = data_check_mov;
  fresh->file_check = file_check_exact_size;
  return 1;
}

int header_test_mov(const u8* block, u32 size, int, const file_recovery* current, file_recovery* fresh) {
  if (size < ATOM_HEADER) return 0;
  // The next atom of the file in progress rather than a new file.
  if (!is_type(block, "ftyp") && file_format_is(current, "mov") && current->calculated_size == current->file_size)
    return 0;
  u64 i = 0;
  while (i + ATOM_HEADER < size) {
    const u8* atom = block + i;
    bool long_size = false, incomplete = false;
    const u64 atom_length = atom_size(atom, size - i, &long_size, &incomplete);
    if (atom_length == 0 || atom_length > ~u64{0} - i) return 0;
    const u64 end = i + atom_length;
    if (is_type(atom, "pnot")) return atom_length == 20 ? accept_mov(fresh, "mov", end) : 0;
    if (is_type(atom, "wide")) return atom_length == 8 ? accept_mov(fresh, "mov", end) : 0;
    if (is_type(atom, "moov")) return atom_length <= MOOV_MAX && !long_size ? accept_mov(fresh, "mov", end) : 0;
    if (is_type(atom, "mdat")) return accept_mov(fresh, "mov", end);
    if (is_type(atom, "ftyp")) {
      if (atom_length < 20 || atom_length % 4 != 0 || atom_length > FTYP_MAX || long_size || i + 12 > size) return 0;
      const char* extension = brand_extension(atom + 8);
      if (extension != nullptr) return accept_mov(fresh, extension, end);
    }
    if (end > 0xFFFFFFFFu) return 0;
    i = end;
  }
  return 0;
}

void register_mov(format_tally* tally) {
  for (const auto& signature : atom_signatures) register_signature(4, signature, 4, header_test_mov, tally);
}

}  // namespace

const format_descriptor format_mov = {"mov", "mov/mp4/3gp/3g2/jp2", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_mov};
