/*
 * Tests trace lines, banners, the log file, console output, UTF-8 conversion and the debugger
 * channel. Most line tests read their output back through a TraceCapture, while the channel test
 * puts a DebuggerListener at the receiving end and sends from a second thread. The wording after a
 * status is compared in full only where system_has_text finds no message, since the system's own
 * text can vary.
 */
#include "defrag/native/nvx_trace.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <cwchar>
#include <regex>
#include <string>
#include <thread>

#include "defrag/native/nvx_io.h"
#include "defrag/native/nvx_process.h"
#include "defrag/native/nvx_startup.h"
#include "defrag/native/trace_capture_test_support.h"

// The listener needs the native call because its section is named by a full path under
// \BaseNamedObjects.
extern "C" NTSYSAPI NTSTATUS NTAPI NtCreateSection(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PLARGE_INTEGER, ULONG,
                                                  ULONG, HANDLE);

namespace {

// Whether the system has its own text for a Win32 error (then it takes the table's place).
bool system_has_text(ULONG error) {
  UNICODE_STRING name;
  RtlInitUnicodeString(&name, L"kernel32.dll");
  PVOID module = nullptr;
  MESSAGE_RESOURCE_ENTRY* entry = nullptr;
  // Module, resource type and language are the ones system_message uses, so both look in the same
  // place.
  return NT_SUCCESS(LdrGetDllHandle(nullptr, nullptr, &name, &module)) &&
         NT_SUCCESS(RtlFindMessage(module, 11, 0x400, error, &entry));
}

TEST(NvxTraceLines, FormatsAndFailedCalls) {
  TraceCapture trace;
  nvx_trace(0, "INFO:  %s: %d files", "scan", 12);
  nvx_trace(0, "ERROR: %s: one line feed goes\n", "a");
  nvx_trace(0, "ERROR: %s: of two one stays\n\n", "b");
  nvx_set_last_status(static_cast<NTSTATUS>(0xC0000100));
  nvx_trace(TRACE_NT_STATUS, "ERROR: %s: cannot query %ls", "nvx_getenv", L"ZP_SORTING");
  // This status has no row in the table either, so without a system text the line ends right after
  // "status: ".
  nvx_set_last_status(static_cast<NTSTATUS>(0xC0DE0042));
  nvx_trace(TRACE_NT_STATUS, "ERROR: %s: unknown", "c");
  // A Win32 error has no table to fall back on, so without a system text its line ends with the
  // word "error".
  SetLastError(0x2A5F1);
  nvx_trace(TRACE_LAST_ERROR, "ERROR: %s: win32", "d");
  nvx_set_last_status(static_cast<NTSTATUS>(0xC0000034));
  // Both values are set, so the line shows which of them is used when both flags are given.
  SetLastError(0x2A5F1);
  nvx_trace(TRACE_NT_STATUS | TRACE_LAST_ERROR, "ERROR: %s: both", "e");
  // A null format adds no line, which leaves seven from the calls above.
  nvx_trace(0, nullptr);

  std::vector<std::string> lines = trace.lines();
  // The log file drops the line feed that stayed (its lines end with CR LF).
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], "INFO:  scan: 12 files");
  EXPECT_EQ(lines[1], "ERROR: a: one line feed goes");
  EXPECT_EQ(lines[2], "ERROR: b: of two one stays");
  // An empty entry stands in for the dropped line feed, so the four lines that follow are found at
  // 4 to 7 and not at 3 to 6.
  lines.insert(lines.begin() + 3, "");
  std::string envvar = "ERROR: nvx_getenv: cannot query ZP_SORTING: 0xc0000100 status: ";
  EXPECT_EQ(lines[4].substr(0, envvar.size()), envvar);
  if (!system_has_text(RtlNtStatusToDosError(static_cast<NTSTATUS>(0xC0000100)))) {
    EXPECT_EQ(lines[4], envvar + "environment variable not found");
  }
  if (!system_has_text(RtlNtStatusToDosError(static_cast<NTSTATUS>(0xC0DE0042)))) {
    EXPECT_EQ(lines[5], "ERROR: c: unknown: 0xc0de0042 status: ");
  }
  if (!system_has_text(0x2A5F1)) { EXPECT_EQ(lines[6], "ERROR: d: win32: 0x2a5f1 error"); }
  std::string both = "ERROR: e: both: 0xc0000034 status: ";
  EXPECT_EQ(lines[7].substr(0, both.size()), both);
}

// The last two statuses are not in the table and must give an empty string, not null.
TEST(NvxTraceLines, StatusTexts) {
  struct row {
    uint32_t status;
    const char* text;
  } rows[] = {
      {0x00000000, "operation successful"},        {0xC0000034, "object name not found"},
      {0xC0000022, "access denied"},               {0xC000014F, "cannot recognize file system"},
      {0xC0000100, "environment variable not found"}, {0xC0000043, "file is locked by another process"},
      {0xC0000021, "target clusters are already in use"}, {0xC0000011, "end of file reached"},
      {0xC0000099, ""},                            {0x80000005, ""},
  };
  for (const row& r : rows) EXPECT_STREQ(nt_status_text(static_cast<NTSTATUS>(r.status)), r.text) << std::hex << r.status;
}

TEST(NvxTraceLines, Banners) {
  TraceCapture trace;
  std::string text22 = "nvx_scan_disk started.";  // 22 characters
  std::string text21 = text22.substr(0, 21);
  // 60 characters are the most a banner of width 64 can hold, and 61 are one too many.
  std::string text60(60, 'x');
  std::string text61(61, 'y');
  nvx_trace_banner(0, 0, "INFO:  %s", text22.c_str());
  nvx_trace_banner(0, 0, "INFO:  %s", text21.c_str());
  nvx_trace_banner(' ', 64, "DEBUG: %s", text60.c_str());
  // A negative width counts as 64, just as 0 does.
  nvx_trace_banner('>', -3, "ERROR: %s", text61.c_str());
  nvx_trace_banner('*', 20, "%s", "plain");
  std::vector<std::string> lines = trace.lines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "INFO:  " + std::string(20, '-') + " " + text22 + " " + std::string(20, '-'));
  EXPECT_EQ(lines[1], "INFO:  " + std::string(20, '-') + " " + text21 + " " + std::string(21, '-'));
  // The fill is a blank here, so each side shows two: one fill character and one separator.
  EXPECT_EQ(lines[2], "DEBUG:   " + text60 + "  ");
  // The text that was too long comes out unpadded but keeps its prefix.
  EXPECT_EQ(lines[3], "ERROR: " + text61);
  // 5 characters in a width of 20 leave (20 - 5 - 2) / 2 = 6 stars on the left and 7 on the right.
  // Without a known prefix nothing stands before them.
  EXPECT_EQ(lines[4], "****** plain *******");
}

TEST(NvxTraceLog, FileHoldsStampedLinesAndTheOutOfMemoryMark) {
  TraceCapture trace;
  nvx_trace(0, "INFO:  first");
  nvx_trace(0, "%s", "");  // empty lines are not written
  nvx_trace(0, "INFO:  second");
  flush_dbg_log(DBG_FLUSH_OUT_OF_MEMORY);
  std::string log = trace.raw();
  // The time stamps vary, so they are matched by shape. The match must cover the whole log, so a
  // stray line for the empty trace would fail it.
  std::regex format(
      "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} INFO:  first\r\n"
      "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} INFO:  second\r\n"
      "\r\n\\*\\*\\* Out of memory! \\*\\*\\*\r\n");
  EXPECT_TRUE(std::regex_match(log, format)) << log;
  // Logging has to go on after the out-of-memory mark.
  nvx_trace(0, "INFO:  third");
  EXPECT_EQ(trace.lines().back(), "INFO:  third");
}

TEST(NvxTraceLog, NothingIsKeptWhileLoggingIsOff) {
  TraceCapture trace;
  // Logging is off for just the one trace and back on before the lines are read.
  dbg_logging_enabled = 0;
  nvx_trace(0, "INFO:  not kept");
  dbg_logging_enabled = 1;
  EXPECT_TRUE(trace.lines().empty());
}

TEST(NvxConsole, PrintfCountsWhatItShows) {
  ASSERT_EQ(nvx_init(), 0);
  // "tab", the tab, "42" and the line feed make 3 + 1 + 2 + 1 = 7, so the tab counts as one
  // character.
  EXPECT_EQ(nvx_printf("%s\t%d\n", "tab", 42), 7);
  EXPECT_EQ(nvx_printf("%s", ""), 0);
  // There is no result to compare; the call only has to come back.
  nvx_print(nullptr);
}

TEST(NvxUtf8, ConversionStopsWhereACharacterWouldNotFit) {
  // The three characters take 1, 2 and 3 bytes, 7 with the terminator. A size of 6 loses the whole
  // euro sign and not just its last byte, and a size of 1 holds nothing but the terminator.
  struct row {
    const wchar_t* text;
    int size;
    const char* expected;
  } rows[] = {
      {L"a\u00e9\u20ac", 4, "a\xc3\xa9"},
      {L"a\u00e9\u20ac", 7, "a\xc3\xa9\xe2\x82\xac"},
      {L"a\u00e9\u20ac", 6, "a\xc3\xa9"},
      {L"abc", 1, ""},
  };
  for (const row& r : rows) {
    char buffer[16];
    // The filler makes a missing terminator show up as extra letters after the text.
    std::memset(buffer, 'Z', sizeof buffer);
    nvx_wcs_to_utf8(buffer, r.size, r.text);
    EXPECT_STREQ(buffer, r.expected) << r.size;
  }
  char untouched[4] = "xy";
  // Neither a size of 0 nor a null text may change the buffer, not even to write a terminator.
  nvx_wcs_to_utf8(untouched, 0, L"a");
  nvx_wcs_to_utf8(untouched, 4, nullptr);
  EXPECT_STREQ(untouched, "xy");
}

// A listener on the debugger output channel, made the way debug-output viewers make it.
class DebuggerListener {
 public:
  // On a channel of this process's own, so that no other program's output reaches it.
  DebuggerListener() {
    wchar_t prefix[64], object[96];
    std::swprintf(prefix, 64, L"\\BaseNamedObjects\\KorvalenTest%lu_DBWIN_", GetCurrentProcessId());
    // Set before any line is sent, so that the sender looks for the same names as the objects made
    // below.
    set_debugger_channel_prefix(prefix);
    std::swprintf(object, 96, L"%lsBUFFER_READY", prefix);
    buffer_ready_ = event(object);
    std::swprintf(object, 96, L"%lsDATA_READY", prefix);
    data_ready_ = event(object);
    std::swprintf(object, 96, L"%lsBUFFER", prefix);
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, object);
    OBJECT_ATTRIBUTES oa;
    InitializeObjectAttributes(&oa, &name, 0, nullptr, nullptr);
    LARGE_INTEGER size;
    size.QuadPart = 4096;
    NtCreateSection(&section_, SECTION_ALL_ACCESS, &oa, &size, PAGE_READWRITE, SEC_COMMIT, nullptr);
    // The view is only read: the sender's process id fills the first 4 bytes and the text follows.
    view_ = static_cast<char*>(MapViewOfFile(section_, FILE_MAP_READ, 0, 0, 4096));
  }
  ~DebuggerListener() {
    // The usual prefix comes back first, so that later lines do not look for objects that are
    // about to be closed.
    set_debugger_channel_prefix(L"\\BaseNamedObjects\\DBWIN_");
    if (view_) UnmapViewOfFile(view_);
    // Handles can be null when the constructor failed halfway, which ready() reports to the test.
    for (HANDLE h : {section_, buffer_ready_, data_ready_})
      if (h) CloseHandle(h);
  }
  bool ready() const { return view_ && buffer_ready_ && data_ready_; }
  // The next text this process sent, or "" after the time limit.
  std::string next() {
    for (;;) {
      // Offers the buffer to the next sender, then waits up to 10 s for its data. A text from
      // another process is passed over by going round again.
      SetEvent(buffer_ready_);
      if (WaitForSingleObject(data_ready_, 10000) != WAIT_OBJECT_0) return "";
      DWORD pid;
      std::memcpy(&pid, view_, 4);
      if (pid == GetCurrentProcessId()) return std::string(view_ + 4);
    }
  }

 private:
  static HANDLE event(const wchar_t* native_name) {
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, native_name);
    OBJECT_ATTRIBUTES oa;
    InitializeObjectAttributes(&oa, &name, 0, nullptr, nullptr);
    HANDLE h = nullptr;
    // A synchronization event resets itself after releasing one wait, so each signal stands for
    // one handover. It starts unsignalled, and no sender can write until next() is called.
    NtCreateEvent(&h, EVENT_ALL_ACCESS, &oa, kNtEventSynchronization, FALSE);
    return h;
  }
  HANDLE buffer_ready_ = nullptr, data_ready_ = nullptr, section_ = nullptr;
  char* view_ = nullptr;
};

TEST(NvxDebuggerChannel, EveryLineEndsWithOneLineFeed) {
  ASSERT_EQ(nvx_init(), 0);
  DebuggerListener listener;
  ASSERT_TRUE(listener.ready());
  // After the 4-byte process id 4092 bytes remain: 4090 characters, the line feed and the
  // terminator fill them exactly. A text of 5000 is therefore cut to 4090 and still ends with its
  // line feed.
  struct row {
    std::string sent, received;
  } rows[] = {
      {"INFO:  hello", "INFO:  hello\n"},
      {"", "\n"},
      {std::string(5000, 'k'), std::string(4090, 'k') + "\n"},
      {std::string(4090, 'm'), std::string(4090, 'm') + "\n"},
  };
  for (const row& r : rows) {
    // The sender waits for a free buffer, so it runs on its own thread while this one listens. It
    // is joined before the next row, because it refers to the current one.
    std::thread sender([&] { send_to_debugger(r.sent.c_str()); });
    EXPECT_EQ(listener.next(), r.received) << r.sent.size();
    sender.join();
  }
  // nvx_trace takes off one line feed. The first format then has none and gets one added, while
  // the second still has one and must not get another.
  for (const char* format : {"INFO:  %s\n", "INFO:  %s\n\n"}) {
    std::thread sender([&] { nvx_trace(0, format, "traced"); });
    EXPECT_EQ(listener.next(), "INFO:  traced\n");
    sender.join();
  }
}

}  // namespace
