// AutoCAD drawing exchange files (text): they end with an "EOF" line.
#include "engine/formats/format_helpers.h"
#include "engine/formats/signature_index.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

const u8 dxf_section_lf[] = {' ', ' ', '0', '\n', 'S', 'E', 'C', 'T', 'I', 'O', 'N'};
const u8 dxf_section_crlf[] = {' ', ' ', '0', '\r', '\n', 'S', 'E', 'C', 'T', 'I', 'O', 'N'};
const u8 dxf_comment_lf[] = {'9', '9', '9', '\n', 'd', 'x', 'f', 'l', 'i', 'b'};
const u8 dxf_comment_crlf[] = {'9', '9', '9', '\r', '\n', 'd', 'x', 'f', 'l', 'i', 'b'};
// Starts with LF so that EOF counts only at the start of a line; this covers CRLF files too, where
// the CR stands just before the LF.
const u8 eof_line[] = {'\n', 'E', 'O', 'F'};
constexpr int LF_OR_CRLF = 1 | 2;

int data_check_dxf(const u8* buffer, u32 size, file_recovery* file) {
  const u32 half = size / 2;
  // Starts 3 bytes before the second half, because a 4 byte footer split between the halves has at
  // most 3 bytes in the first. With a size of 1024 the search begins at 509; the test on half
  // keeps tiny buffers from wrapping below 0.
  const u64 at = find_bytes(buffer, half > 3 ? half - 3 : 0, size, eof_line, sizeof eof_line);
  if (at < size) {
    file->calculated_size = buffer_file_offset(file, size, at + sizeof eof_line);
    return DATA_CHECK_END;
  }
  // No footer yet: everything seen so far belongs to the file, and the next data is asked for.
  file->calculated_size = buffer_file_offset(file, size, size);
  return DATA_CHECK_GROW;
}

void file_check_dxf(file_recovery* file) {
  if (file->file_size == 0) return;
  // The order matters: the cut falls right behind EOF, and only then can the line end that follows
  // be taken back in. A size of 0 after the cut means there is nothing to extend.
  file_trim_after_footer(file, eof_line, sizeof eof_line, 0);
  if (file->file_size != 0) file_allow_line_end(file, LF_OR_CRLF);
}

int header_test_dxf(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  const bool known = block_has(block, size, 0, dxf_section_lf, sizeof dxf_section_lf) ||
                     block_has(block, size, 0, dxf_section_crlf, sizeof dxf_section_crlf) ||
                     block_has(block, size, 0, dxf_comment_lf, sizeof dxf_comment_lf) ||
                     block_has(block, size, 0, dxf_comment_crlf, sizeof dxf_comment_crlf);
  if (!known) return 0;
  accept_named(fresh, "dxf");
  fresh->data_check = data_check_dxf;
  fresh->file_check = file_check_dxf;
  return 1;
}

void register_dxf(format_tally* tally) {
  register_signature(0, dxf_section_lf, sizeof dxf_section_lf, header_test_dxf, tally);
  register_signature(0, dxf_section_crlf, sizeof dxf_section_crlf, header_test_dxf, tally);
  register_signature(0, dxf_comment_lf, sizeof dxf_comment_lf, header_test_dxf, tally);
  register_signature(0, dxf_comment_crlf, sizeof dxf_comment_crlf, header_test_dxf, tally);
}

}  // namespace

const format_descriptor format_dxf = {"dxf", "Drawing Interchange File", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_dxf};
