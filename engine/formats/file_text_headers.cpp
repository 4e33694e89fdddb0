// "tx?": text files that begin with a header of a known kind; the header names the extension.
#include <cstring>
#include <string_view>

#include "engine/formats/format_helpers.h"
#include "engine/formats/signature_index.h"
#include "engine/formats/file_text.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/local_time.h"
#include "engine/formats/text_rules.h"

// "tx?" names the whole group and is what file_format_is compares. The extension of a single file
// is set by its header test, so telling an mbox from a shell script takes both values.
const format_descriptor format_tx_ = {"tx?",
                                      "Text files with header: rtf,xml,xhtml,mbox/imm,pm,ram,reg,sh,slk,stp,jad,url",
                                      0, DEFAULT_SIZE_LIMIT, 1, 1, register_text_headers};

namespace {

struct text_header {
  const char* text;
  u32 length;
  const char* extension;
};

// sizeof counts the closing NUL, hence the - 1: "REGEDIT4" gives 9 - 1 = 8. The argument must be a
// string literal, as a pointer would give the pointer's size.
#define TEXT_HEADER(text, extension) {text, sizeof(text) - 1, extension}
// The first match wins in header_test_text_table, so a text that is the beginning of another must
// stand after it.
const text_header text_header_table[] = {
    TEXT_HEADER("#!/bin/bash", "sh"),
    TEXT_HEADER("#!/bin/ksh", "sh"),
    TEXT_HEADER("#!/bin/sh", "sh"),
    TEXT_HEADER("Opera Hotlist version 2.0", "adr"),
    TEXT_HEADER("VERSION 1.0 CLASS\r\nBEGIN", "cls"),
    TEXT_HEADER("REM GENRE ", "cue"),
    TEXT_HEADER("FILE \"", "cue"),
    TEXT_HEADER("TABLE\r\n0,1\r\n", "dif"),
    TEXT_HEADER("vSg4q7j8GLrtf", "dp"),
    TEXT_HEADER("1\t\t\t\t\tthis file\t", "emka"),
    TEXT_HEADER("ENVI\r\ndescription", "hdr"),
    TEXT_HEADER("MIDlet-1:", "jad"),
    TEXT_HEADER("{\"title\":\"\",\"id\":1,\"dateAdded\":", "json"),
    TEXT_HEADER("#LyX 1.", "lyx"),
    TEXT_HEADER("\n\\version \"", "ly"),
    TEXT_HEADER("#EXTM3U", "m3u"),
    TEXT_HEADER("--- Mnemosyne Data Base --- Format Version 2 ---", "mem"),
    TEXT_HEADER("// <!-- <mdb:mork:z", "msf"),
    TEXT_HEADER("-- MySQL dump ", "sql"),
    TEXT_HEADER("-- phpMyAdmin SQL Dump", "sql"),
    TEXT_HEADER("--\n-- PostgreSQL database cluster dump", "sql"),
    TEXT_HEADER("--\r\n-- PostgreSQL database cluster dump", "sql"),
    TEXT_HEADER("# ptGui project file", "pts"),
    TEXT_HEADER("<!DOCTYPE qgis ", "qgs"),
    TEXT_HEADER("rtsp://", "ram"),
    TEXT_HEADER("REGEDIT4", "reg"),
    TEXT_HEADER("<REAPER_PROJECT ", "rpp"),
    TEXT_HEADER("#SeeNez ", "SeeNezSST"),
    TEXT_HEADER("ID;PSCALC3", "slk"),
    TEXT_HEADER("DEFAULT\n", "snz"),
    TEXT_HEADER("DEFAULT\r\n", "snz"),
    TEXT_HEADER("ISO-10303-21;", "stp"),
    TEXT_HEADER("[InternetShortcut]", "url"),
    TEXT_HEADER("<?wpl version=\"1.0\"?>", "wpl"),
    TEXT_HEADER("BEGIN:VBKM", "url"),
    TEXT_HEADER("({\"windows\":[{\"tabs\":[{\"entries\":[{\"url\":\"", "sessionstore.js"),
    TEXT_HEADER("Model {", "mdl"),
};

// For headers that need a test of their own; the offset is where the value stands in the block.
struct header_signature {
  u32 offset;
  const char* value;
  u32 length;
  header_test_fn test;
};

// The lengths are written by hand and must equal the byte count of the value. The XML header with
// a byte order mark has 3 + 14 = 17.
const header_signature header_signatures[] = {
    {4, "SC V10", 6, header_test_dc},
    {0, "DatasetHeader Begin", 19, header_test_ers},
    {0, "<!DOCTYPE html", 14, header_test_html},
    {0, "<!DOCTYPE HTML", 14, header_test_html},
    {0, "BEGIN:VCALENDAR", 15, header_test_ics},
    {0, "From ", 5, header_test_mail},
    {0, "Message-ID: ", 12, header_test_mail},
    {0, "MIME-Version:", 13, header_test_mail},
    {0, "Received: from ", 15, header_test_mail},
    {0, "Reply-To: ", 10, header_test_mail},
    {0, "Return-path: ", 13, header_test_mail},
    {0, "Return-Path: ", 13, header_test_mail},
    {0, "package ", 8, header_test_package},
    {0, "package\t", 8, header_test_package},
    {0, "{\\rtf", 5, header_test_rtf},
    {0, "<smil>", 6, header_test_smil},
    {0, "solid ", 6, header_test_stl},
    {0, "<?xml version=", 14, header_test_xml},
    {0, "\xEF\xBB\xBF<?xml version=", 17, header_test_xml},
    {0, "FF 09 FF FF FF FF FF FF FF FF FF FF FF FF FF FF FFFF 00", 55, header_test_ttd},
    {0, "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"", 35, header_test_xmp},
};

// Messages in a mailbox carry mail headers and HTML of their own. The mail and HTML tests ask this
// first, so that such a header does not cut the mailbox in pieces.
bool in_mbox(const file_recovery* current) {
  return file_format_is(current, "tx?") && current->extension != nullptr &&
         std::strcmp(current->extension, "mbox") == 0;
}

// Gives the defaults for a text file. The reset wipes the record, so a test that wants other hooks
// or a time must set them after this call.
void accept_text(file_recovery* fresh, const char* extension) {
  reset_file_recovery(fresh);
  fresh->extension = extension;
  fresh->data_check = data_check_txt;
  fresh->file_check = file_check_exact_size;
}

bool contains(const u8* data, u64 length, const char* text) {
  return find_bytes(data, length, text, static_cast<u32>(std::strlen(text))) != NOT_FOUND;
}

// The length of the block as a NUL-terminated text.
u32 text_length(const u8* block, u32 size) {
  // Searches stop at the first NUL, so bytes after the text are not taken for part of it. Without
  // a NUL the whole block counts.
  const void* nul = std::memchr(block, 0, size);
  return nul == nullptr ? size : static_cast<u32>(static_cast<const u8*>(nul) - block);
}

// YYYYMMDD?HHMMSS as local time; 0 when a field is not made of digits.
s64 compact_local_time(const u8* p) {
  // Reads 15 bytes, as in "20240131T093000"; the character at index 8 is skipped unseen. The
  // caller must make sure that all 15 are there.
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!read_decimal(p, 4, &year) || !read_decimal(p + 4, 2, &month) || !read_decimal(p + 6, 2, &day) ||
      !read_decimal(p + 9, 2, &hour) || !read_decimal(p + 11, 2, &minute) || !read_decimal(p + 13, 2, &second))
    return 0;
  return local_time_seconds(year, month, day, hour, minute, second);
}

// Cuts the file to the end of its text, then after the footer, then takes in a line end. With
// calculated_size 900 and file_size 1024, the footer is looked for in the first 900 bytes. A
// calculated_size of 0 means that no end was noted, and the whole file is searched.
void check_footer(file_recovery* file, const char* footer) {
  // The written blocks go on past the text's end, which the data check found: a footer in the
  // bytes after it belongs to no file.
  if (file->calculated_size != 0 && file->calculated_size < file->file_size) file->file_size = file->calculated_size;
  file_trim_after_footer(file, reinterpret_cast<const u8*>(footer), static_cast<u32>(std::strlen(footer)), 0);
  // A rejected file stays rejected: the line end after nothing is no file.
  if (file->file_size != 0) file_allow_line_end(file, 1 | 2 | 4);
}

}  // namespace

void register_text_headers(format_tally* tally) {
  // All these texts share one test, which finds out again which of them matched. Both tables are
  // static, so the pointers handed over stay valid for the whole run.
  for (const text_header& h : text_header_table)
    register_signature(0, reinterpret_cast<const u8*>(h.text), h.length, header_test_text_table, tally);
  for (const header_signature& s : header_signatures)
    register_signature(s.offset, reinterpret_cast<const u8*>(s.value), s.length, s.test, tally);
}

int header_test_text_table(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  for (const text_header& h : text_header_table) {
    // The size is compared first so that memcmp does not read past a short block.
    if (size >= h.length && std::memcmp(block, h.text, h.length) == 0) {
      accept_text(fresh, h.extension);
      return 1;
    }
  }
  return 0;
}

int header_test_dc(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  // The signature covers offsets 4 to 9; this asks in addition for "00" at the very start.
  if (size < 2 || block[0] != '0' || block[1] != '0') return 0;
  accept_text(fresh, "dc");
  return 1;
}

int header_test_ers(const u8*, u32, int, const file_recovery*, file_recovery* fresh) {
  accept_text(fresh, "ers");
  // Replaces the exact-size check that accept_text installed, so it has to follow that call.
  fresh->file_check = file_check_ers;
  return 1;
}

int header_test_html(const u8*, u32, int, const file_recovery* current, file_recovery* fresh) {
  if (in_mbox(current)) return 0;
  accept_text(fresh, "html");
  // HTML gets its own data check in place of the plain text one.
  fresh->data_check = data_check_html;
  return 1;
}

// The file is accepted whether or not a start time is found; the first DTSTART merely supplies
// file_time.
int header_test_ics(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  accept_text(fresh, "ics");
  const u32 length = text_length(block, size);
  const u64 start = find_bytes(block, length, "DTSTART", 7);
  if (start == NOT_FOUND) return 1;
  // Parameters may stand between the name and the value, as in
  // "DTSTART;TZID=Europe/Paris:20240131T093000", so the value is taken from after the colon.
  const void* colon = std::memchr(block + start, ':', length - start);
  if (colon == nullptr) return 1;
  const u64 at = static_cast<u64>(static_cast<const u8*>(colon) - block) + 1;
  // A value without a time of day fails in compact_local_time, which answers 0, the same as no
  // time set.
  if (at + 15 <= length) fresh->file_time = compact_local_time(block + at);
  return 1;
}

int header_test_mail(const u8* block, u32 size, int, const file_recovery* current, file_recovery* fresh) {
  if (in_mbox(current)) return 0;
  // "From " also opens ordinary sentences, so an '@' must come before the next space: "From the
  // start" stops at the space after "the" and is refused. Mailer daemon lines have no '@' and are
  // let through. The size test makes block[200], the furthest byte looked at, readable.
  if (size > 200 && std::memcmp(block, "From ", 5) == 0 && std::memcmp(block, "From MAILER-DAEMON ", 19) != 0) {
    u32 i = 5;
    while (i < 200 && block[i] != ' ' && block[i] != '@') ++i;
    if (block[i] != '@') return 0;
  }
  accept_text(fresh, "mbox");
  return 1;
}

int header_test_package(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  // The loop below can stop at index 128, which needs 129 bytes.
  if (size < 129) return 0;
  u32 i = 0;
  while (i < 128 && block[i] != ';' && block[i] != '\n') ++i;
  // A package statement must close with ';' on its first line, within 128 characters; prose that
  // begins with "package " seldom does.
  if (block[i] != ';') return 0;
  const u32 n = size < 2048 ? size : 2048;
  // Java and Perl share the statement, so typical Java words in the first 2048 bytes decide.
  // "package Foo::Bar;" without them becomes "pm".
  const bool java = contains(block, n, "class") || contains(block, n, "private static") ||
                    contains(block, n, "public interface");
  accept_text(fresh, java ? "java" : "pm");
  return 1;
}

int header_test_rtf(const u8*, u32, int, const file_recovery* current, file_recovery* fresh) {
  // An RTF header met while a "doc" file is in progress is left to that file.
  if (file_format_is(current, "doc")) return 0;
  accept_text(fresh, "rtf");
  return 1;
}

int header_test_smil(const u8*, u32, int, const file_recovery*, file_recovery* fresh) {
  accept_text(fresh, "smil");
  fresh->file_check = file_check_smil;
  return 1;
}

int header_test_stl(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  const u32 n = size < 512 ? size : 512;
  // "solid " alone could open any text, so a facet must follow within 512 bytes. The test n <= 11
  // comes first because n - 12 is unsigned and would wrap for a smaller n.
  if (n <= 11 || find_bytes(block, n, "facet normal", 12, n - 12) == NOT_FOUND) return 0;
  accept_text(fresh, "stl");
  return 1;
}

int header_test_ttd(const u8*, u32, int, const file_recovery*, file_recovery* fresh) {
  accept_text(fresh, "ttd");
  fresh->data_check = data_check_ttd;
  return 1;
}

int header_test_xmp(const u8*, u32, int, const file_recovery* current, file_recovery* fresh) {
  // PDF and TIFF files carry XMP packets inside them; starting a new file there would break off
  // the one in progress.
  if (file_format_is(current, "pdf") || file_format_is(current, "tif")) return 0;
  accept_text(fresh, "xmp");
  return 1;
}

// Steps from one '<' to the next until a known tag names the kind of document, since declarations
// and comments may come before the root element. The match ignores case, and the first known tag
// in the text wins. If there is none, the extension is "xml".
int header_test_xml(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  struct xml_tag {
    std::string_view tag;
    const char* extension;
  };
  static constexpr xml_tag tags[] = {{"<Grisbi>", "gsb"},       {"<collection type=\"GC", "gcs"},
                                     {"<html", "html"},         {"<Version>QBFSD", "fst"},
                                     {"<svg", "svg"},           {"<!DOCTYPE plist ", "plist"},
                                     {"<PremiereData Version=", "prproj"}, {"<SCRIBUS", "sla"},
                                     {"<FictionBook", "fb2"}};
  // The null extension means "not yet decided" and keeps the loop below going.
  accept_text(fresh, nullptr);
  const u32 length = text_length(block, size);
  for (const u8* p = block; fresh->extension == nullptr;) {
    // After the last step p may equal block + length; the search then covers 0 bytes and gives
    // null, which ends the loop.
    p = static_cast<const u8*>(std::memchr(p, '<', length - (p - block)));
    if (p == nullptr) break;
    for (const xml_tag& t : tags) {
      if (!starts_with_nocase(p, length - (p - block), t.tag)) continue;
      fresh->extension = t.extension;
      if (std::strcmp(t.extension, "svg") == 0) {
        fresh->file_check = file_check_svg;
        // Returns at once, as the end of the function would replace the SVG check with the general
        // one.
        return 1;
      }
      if (std::strcmp(t.extension, "html") == 0) fresh->data_check = data_check_html;
      // Without a data check no text end is noted while carving, so file_check_xml searches the
      // whole written file.
      if (std::strcmp(t.extension, "prproj") == 0) fresh->data_check = nullptr;
      // Leaves the tag loop; the outer loop then ends because the extension is set.
      break;
    }
    ++p;
  }
  if (fresh->extension == nullptr) fresh->extension = "xml";
  fresh->file_check = file_check_xml;
  return 1;
}

// Accepts upper-case hex digits, blanks and newlines, and ends the file at the first other byte.
// The first half of the buffer was judged in the call before, so the scan starts at half.
int data_check_ttd(const u8* buffer, u32 size, file_recovery* file) {
  const u32 half = size / 2;
  for (u32 i = half; i < size; ++i) {
    const u8 c = buffer[i];
    if ((c >= 'A' && c <= 'F') || (c >= '0' && c <= '9') || c == ' ' || c == '\n') continue;
    // file_size does not yet count the current block. With size 1024, file_size 1024 and the first
    // foreign byte at i = 612, the text ends at 1024 + (612 - 512) = 1124.
    file->calculated_size = file->file_size + (i - half);
    return DATA_CHECK_END;
  }
  // The end moves along with every good block, so it is right even if carving stops after this
  // one.
  file->calculated_size = file->file_size + half;
  return DATA_CHECK_GROW;
}

// The root element can have any name, so the last '>' stands for its closing tag.
void file_check_xml(file_recovery* file) { check_footer(file, ">"); }
void file_check_svg(file_recovery* file) { check_footer(file, "</svg>"); }
void file_check_smil(file_recovery* file) { check_footer(file, "</smil>"); }
void file_check_ers(file_recovery* file) { check_footer(file, "DatasetHeader End"); }
