#pragma once
// JPEG pictures and Multi-Picture (MPO) files: header test, the block-by-block segment and scan
// walk, and the finish checks that re-read the written file.
#include "engine/formats/file_recovery.h"

// JPEG marker codes used by the checks.
enum jpeg_marker : u8 {
  JPEG_SOF0 = 0xC0,
  JPEG_DHT = 0xC4,
  JPEG_SOI = 0xD8,
  JPEG_EOI = 0xD9,
  JPEG_SOS = 0xDA,
  JPEG_DQT = 0xDB,
  JPEG_DRI = 0xDD,
  JPEG_APP0 = 0xE0,
  JPEG_APP1 = 0xE1,
  JPEG_APP2 = 0xE2,
  JPEG_APP12 = 0xEC,
  JPEG_APP15 = 0xEF,
  JPEG_COM = 0xFE,
};

// The start of the XMP namespace URI, which an APP1 segment holding XMP metadata carries.
constexpr char XMP_NAMESPACE_PREFIX[] = "http://ns.adobe.com/xap/";
constexpr unsigned XMP_PREFIX_LENGTH = 24;

struct jpg_dimensions {
  u32 height;
  u32 width;
};

void register_jpg(format_tally* tally);
int header_test_jpg(const u8* block, u32 size, int safe_mode, const file_recovery* current, file_recovery* fresh);
// From the first SOF0 segment; both 0 when there is none.
jpg_dimensions jpg_get_dimensions(const u8* block, u32 size);
int data_check_jpg(const u8* buffer, u32 size, file_recovery* file);
int data_check_jpg_scan(const u8* buffer, u32 size, file_recovery* file);
// 0 when the first Huffman table of the DHT segment at position is plausible.
int jpg_check_dht(const u8* buffer, u64 size, u64 position, u64 segment_size);

void file_check_jpg(file_recovery* file);
void jpg_check_structure(file_recovery* file);
void jpg_search_marker(file_recovery* file);
void file_check_mpo(file_recovery* file);
// The end of the last image an MP index lists (index_offset: the index's position in the file); 0 when invalid.
u64 mpo_images_end(const u8* index, u64 index_offset, u64 size);
