// RIFF files (WAVE, AVI, CorelDRAW, animated cursors and the other form types) and the big-endian
// RIFX After Effects projects: sized from the RIFF header, AVI files followed through their AVIX
// extension chunks and checked chunk by chunk at the finish.
#include "engine/formats/avi_frames.h"

#include <cstring>

#include "engine/formats/format_helpers.h"
#include "engine/formats/output_file_access.h"
#include "engine/formats/signature_index.h"
#include "ondisk/byte_order.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

const u8 riff_signature[] = {'R', 'I', 'F', 'F'};
const u8 rifx_signature[] = {'R', 'I', 'F', 'X'};
const u8 empty_movi_list[] = {'L', 'I', 'S', 'T', 4, 0, 0, 0, 'm', 'o', 'v', 'i'};
constexpr u32 CHUNK_HEADER = 12;
constexpr int MAX_LIST_DEPTH = 5;

bool is_upper(u8 c) { return c >= 'A' && c <= 'Z'; }

struct FormType {
  const char* form;
  const char* extension;
};
const FormType form_types[] = {{"CDDA", "cda"}, {"cdr6", "cdr"}, {"RMP3", "wav"}, {"WAVE", "wav"},
                               {"RMID", "mid"}, {"AGNX", "agn"}, {"MDLX", "mdl"}, {"QLCM", "qcp"}};

const char* extension_of_form(const u8* block) {
  if (std::memcmp(block + 8, "CDR", 3) == 0) return "cdr";
  if (std::memcmp(block + 8, "IDF LIST", 8) == 0) return "idf";
  for (const FormType& t : form_types)
    if (std::memcmp(block + 8, t.form, 4) == 0) return t.extension;
  return "avi";
}

u64 avix_chunk_length(const u8* header, const file_recovery*) {
  if (std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "AVIX", 4) != 0) return 0;
  return 8 + u64{le32(header + 4)};
}

int data_check_avi_avix(const u8* buffer, u32 size, file_recovery* file) {
  return walk_record_chain(buffer, size, file, CHUNK_HEADER, avix_chunk_length);
}

// Walks the chunks of a list from start up to end (the last byte of the enclosing chunk); an
// unreadable chunk header sets error_offset. Lists deeper than the limit are not entered.
void riff_walk_list(file_recovery* file, int depth, u64 start, u64 end) {
  while (start < end) {
    u8 header[CHUNK_HEADER];
    if (read_file_at(file->output_file, start, header, sizeof header) != sizeof header) {
      file->error_offset = start;
      return;
    }
    const u64 size = le32(header + 4);
    if (std::memcmp(header, "LIST", 4) == 0 && depth + 1 <= MAX_LIST_DEPTH) {
      riff_walk_list(file, depth + 1, start + CHUNK_HEADER, start + size + 7);
      if (file->error_offset != 0) return;
    }
    start += size + 8;
    start += start & 1;
  }
}

void file_check_riff(file_recovery* file) {
  file->file_size = 0;
  file->error_offset = 0;
  file->ok_offset = 0;
  if (file->calculated_size == 0) return;
  u64 offset = 0;
  for (;;) {
    u8 header[CHUNK_HEADER];
    if (read_file_at(file->output_file, offset, header, sizeof header) != sizeof header) {
      file->file_size = 0;
      return;
    }
    if (std::memcmp(header, "RIFF", 4) != 0) {
      file->error_offset = offset;
      file->file_size = offset;
      return;
    }
    const u64 size = le32(header + 4);
    riff_walk_list(file, 1, offset + CHUNK_HEADER, offset + size + 7);
    if (file->error_offset != 0) {
      file->file_size = 0;
      return;
    }
    offset += size + 8;
    file->file_size = offset;
    if (offset == file->calculated_size) return;
  }
}

void file_check_rifx_size(file_recovery* file) {
  if (file->file_size < file->calculated_size) file->file_size = 0;
}

// An AVI whose first RIFF chunk ends with an empty movi list, followed by a frame chunk: its
// frames lie after the RIFF chunk and are followed one by one.
bool frames_follow(const u8* block, u32 size, u64 riff_end) {
  return riff_end >= sizeof empty_movi_list && riff_end + 4 < size &&
         std::memcmp(block + riff_end - sizeof empty_movi_list, empty_movi_list, sizeof empty_movi_list) == 0 &&
         block[riff_end + 2] == 'd' && block[riff_end + 3] == 'b';
}

int header_test_riff(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  if (size < 16 || !is_upper(block[8]) || !is_upper(block[9]) || !is_upper(block[10])) return 0;
  const u8 last = block[11];
  if (!is_upper(last) && last != ' ' && !(last >= '0' && last <= '9')) return 0;
  reset_file_recovery(fresh);
  fresh->data_check = data_check_until_size;
  fresh->file_check = file_check_exact_size;
  fresh->calculated_size = u64{le32(block + 4)} + 8;
  if (std::memcmp(block + 8, "NUND", 4) == 0) {
    fresh->extension = "cpr";
    fresh->calculated_size = u64{be32(block + 4)} + 12;
  } else if (std::memcmp(block + 8, "ACON", 4) == 0) {
    fresh->extension = "ani";
  } else if (std::memcmp(block + 8, "AVI ", 4) == 0) {
    fresh->extension = "avi";
    if (frames_follow(block, size, fresh->calculated_size)) {
      fresh->data_check = data_check_avi_frames;
    } else {
      fresh->data_check = data_check_avi_avix;
      fresh->file_check = file_check_riff;
    }
  } else {
    fresh->extension = extension_of_form(block);
  }
  return 1;
}

int header_test_rifx(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  if (!block_has(block, size, 8, "Egg!", 4)) return 0;
  reset_file_recovery(fresh);
  fresh->file_check = file_check_rifx_size;
  fresh->calculated_size = u64{be32(block + 4)} + 8;
  fresh->extension = "aep";
  return 1;
}

void register_riff(format_tally* tally) {
  register_signature(0, riff_signature, sizeof riff_signature, header_test_riff, tally);
  register_signature(0, rifx_signature, sizeof rifx_signature, header_test_rifx, tally);
}

}  // namespace

const format_descriptor format_riff = {"riff",       "RIFF audio/video: wav, cdr, avi", 0, DEFAULT_SIZE_LIMIT, 1, 1,
                                       register_riff};
