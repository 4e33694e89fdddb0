/*
 * Compares the UTF-16 names of directory entries with plain text and turns known names into file
 * extensions. Whole-name and prefix compares share one matcher, and the extension table is
 * searched by whole name. The functions take a bare pointer, so the caller must supply an entry of
 * at least 124 readable bytes.
 */
#include "engine/formats/ole_directory.h"

#include <cstring>

#include "ondisk/byte_order.h"
#include "engine/disk/base/engine_log.h"

namespace {

constexpr u32 NAME_FIELD = 64;

struct named_extension {
  const char* name;
  const char* extension;
};
const named_extension named_extensions[] = {
    {"Scene", "max"},
    {"Licom", "amb"},
    {"Workbook", "xls"},
    {"CONTENTS", "wps"},
    {"PageMaker", "p65"},
    {"JNBVersion", "jnb"},
    {"ImagesStore", "albm"},
    {"WksSSWorkBook", "xlr"},
    {"VisioDocument", "vsd"},
    {"swXmlContents", "sldprt"},
    {"StarCalcDocument", "sdc"},
    {"StarDrawDocument3", "sda"},
    {"NativeContent_MAIN", "qpw"},
    {"StarWriterDocument", "sdw"},
    {"PowerPoint Document", "ppt"},
    {"__nameid_version1.0", "msg"},
    {"ISolidWorksInformation", "sldprt"},
    {"\x05WilcomDesignInformationDDD", "emb"},
};

bool name_matches(const u8* entry, const char* text, bool whole) {
  const u32 n = static_cast<u32>(std::strlen(text));
  // The length is in bytes and counts the NUL: "Workbook" needs exactly (8 + 1) * 2 = 18 as a
  // whole name, while the prefix "Dgn" needs at least 6.
  const u32 length = le16(entry + 0x40);
  // The length field is bounded by its 64-byte name field.
  if (length > NAME_FIELD || (whole ? length != (n + 1) * 2 : length < n * 2)) return false;
  for (u32 k = 0; k < n; ++k)
    if (entry[2 * k] != static_cast<u8>(text[k]) || entry[2 * k + 1] != 0) return false;
  return true;
}

}  // namespace

bool ole_name_is(const u8* entry, const char* text) { return name_matches(entry, text, true); }
bool ole_name_starts(const u8* entry, const char* text) { return name_matches(entry, text, false); }

const char* ole_named_extension(const u8* entry) {
  for (const named_extension& n : named_extensions)
    if (ole_name_is(entry, n.name)) return n.extension;
  return nullptr;
}

void ole_log_entry(const u8* entry, const char* red_flag) {
  // Room for the 32 characters of the name field; the zeroed last byte ends the string.
  char name[33] = {};
  const u32 length = le16(entry + 0x40) / 2;
  // The counted NUL is printed as a dot too, so "Workbook" with length 18 is logged as
  // "Workbook.".
  for (u32 k = 0; k < length && k < 32; ++k) name[k] = entry[2 * k] >= 0x20 && entry[2 * k] < 0x7F ? static_cast<char>(entry[2 * k]) : '.';
  engine_log_debug("%s type %u Flags=%s sector %u (%u bytes)\n", name, entry[0x42],
                   entry[0x43] == 1 ? "Black" : red_flag, le32(entry + 0x74), le32(entry + 0x78));
}
