/*
 * Formats trace lines, adds the code and text of a failed call on request, and passes them to the
 * trace list and the debugger. nvx_trace saves the thread's last error values, and trace_with_code
 * looks up the system's message or, for a native status, falls back to the table here. deliver
 * sends the finished lines and frees them. Banners are padded first and then take the same path.
 */
#include "defrag/native/nvx_trace.h"

#include <cstdio>
#include <cstring>
#include <cwchar>

#include "defrag/native/nvx_memory.h"
#include "defrag/native/nvx_string.h"

namespace {

struct status_text_row {
  NTSTATUS status;
  const char* text;
};

// trace_with_code turns to these texts only when the system has no message for the status.
const status_text_row status_texts[] = {
    {static_cast<NTSTATUS>(0x00000000), "operation successful"},
    {static_cast<NTSTATUS>(0xC0000033), "object name invalid"},
    {static_cast<NTSTATUS>(0xC0000034), "object name not found"},
    {static_cast<NTSTATUS>(0xC0000035), "object name already exists"},
    {static_cast<NTSTATUS>(0xC0000039), "path is invalid"},
    {static_cast<NTSTATUS>(0xC000003A), "path not found"},
    {static_cast<NTSTATUS>(0xC000003B), "bad syntax in path"},
    {static_cast<NTSTATUS>(0xC0000023), "buffer is too small"},
    {static_cast<NTSTATUS>(0xC0000022), "access denied"},
    {static_cast<NTSTATUS>(0xC0000017), "not enough memory"},
    {static_cast<NTSTATUS>(0xC0000001), "operation failed"},
    {static_cast<NTSTATUS>(0xC0000002), "not implemented"},
    {static_cast<NTSTATUS>(0xC0000003), "invalid info class"},
    {static_cast<NTSTATUS>(0xC0000004), "info length mismatch"},
    {static_cast<NTSTATUS>(0xC0000005), "access violation"},
    {static_cast<NTSTATUS>(0xC0000008), "invalid handle"},
    {static_cast<NTSTATUS>(0xC000000D), "invalid parameter"},
    {static_cast<NTSTATUS>(0xC000000E), "device not found"},
    {static_cast<NTSTATUS>(0xC000000F), "file not found"},
    {static_cast<NTSTATUS>(0xC0000010), "invalid device request"},
    {static_cast<NTSTATUS>(0xC0000011), "end of file reached"},
    {static_cast<NTSTATUS>(0xC0000012), "wrong volume"},
    {static_cast<NTSTATUS>(0xC0000013), "no media in device"},
    {static_cast<NTSTATUS>(0xC000014F), "cannot recognize file system"},
    {static_cast<NTSTATUS>(0xC0000100), "environment variable not found"},
    {static_cast<NTSTATUS>(0xC0000043), "file is locked by another process"},
    {static_cast<NTSTATUS>(0xC0000021), "target clusters are already in use"},
};

constexpr ULONG kMessageTableResource = 11;
constexpr ULONG kUserDefaultLanguage = 0x400;
constexpr USHORT kMessageResourceUnicode = 1;

void blank_line_breaks(char* line) {
  for (; *line; line++)
    if (*line == '\r' || *line == '\n') *line = ' ';
}

// The system's own text for a Win32 error, from the message table of kernel32.
const MESSAGE_RESOURCE_ENTRY* system_message(ULONG error) {
  UNICODE_STRING name;
  RtlInitUnicodeString(&name, L"kernel32.dll");
  PVOID module = nullptr;
  if (!NT_SUCCESS(LdrGetDllHandle(nullptr, nullptr, &name, &module))) return nullptr;
  MESSAGE_RESOURCE_ENTRY* entry = nullptr;
  if (!NT_SUCCESS(RtlFindMessage(module, kMessageTableResource, kUserDefaultLanguage, error, &entry))) return nullptr;
  // Length counts the whole entry with its two 16-bit header fields. Below 4, the later
  // subtraction of that header would wrap round to a huge text size.
  if (!entry || entry->Length < 4) return nullptr;
  // The entry lies inside the loaded module, so callers read it and never free it.
  return entry;
}

// Both lines are owned; the debugger line may be null when it equals the list line. Lines
// that carry a system text get its line breaks turned into blanks.
void deliver(char* list_line, char* debugger_line, bool with_text = true) {
  if (list_line) {
    if (with_text) blank_line_breaks(list_line);
    add_dbg_log_entry(list_line);
  }
  char* debugger = debugger_line ? debugger_line : list_line;
  if (debugger) {
    if (with_text) blank_line_breaks(debugger);
    send_to_debugger(debugger);
  }
  // Freed only now, because the debugger text may be this same line.
  nvx_free(list_line);
  nvx_free(debugger_line);
}

// The caller keeps line. For a native status the message is looked up under the matching Win32
// error, but the printed code stays the status, as in "0xc0000034 status: ".
void trace_with_code(const char* line, bool nt, NTSTATUS status, ULONG code) {
  const char* kind = nt ? "status" : "error";
  ULONG error = nt ? RtlNtStatusToDosError(status) : code;
  const MESSAGE_RESOURCE_ENTRY* entry = system_message(error);
  if (!entry) {
    if (nt)
      deliver(nvx_sprintf("%s: 0x%lx %s: %s", line, code, kind, nt_status_text(status)), nullptr);
    else
      deliver(nvx_sprintf("%s: 0x%lx %s", line, code, kind), nullptr);
    return;
  }
  size_t text_bytes = entry->Length - 4;
  if (!(entry->Flags & kMessageResourceUnicode)) {
    const char* text = reinterpret_cast<const char*>(entry->Text);
    // The search for the end is bounded by the entry, and the precision in %.*s keeps the
    // formatter within the same length.
    int length = static_cast<int>(strnlen(text, text_bytes));
    deliver(nvx_sprintf("%s: 0x%lx %s: %.*s", line, code, kind, length, text), nullptr);
    return;
  }
  const wchar_t* text = reinterpret_cast<const wchar_t*>(entry->Text);
  size_t length = wcsnlen(text, text_bytes / sizeof(wchar_t));
  // A UTF-16 unit needs at most three bytes in UTF-8, so four for each leave room to spare, and
  // the last 4 cover the terminator: 10 characters get 44 bytes.
  size_t size = 4 * length + 4;
  char* buffer = static_cast<char*>(nvx_malloc(size, 0));
  wchar_t* terminated = static_cast<wchar_t*>(nvx_malloc((length + 1) * sizeof(wchar_t), 0));
  if (!buffer || !terminated) {
    nvx_free(buffer);
    nvx_free(terminated);
    // Without memory for the conversion the line still goes out with its code, just without the
    // text.
    deliver(nvx_sprintf("%s: 0x%lx %s", line, code, kind), nullptr);
    return;
  }
  std::wmemcpy(terminated, text, length);
  terminated[length] = 0;
  nvx_wcs_to_utf8(buffer, static_cast<int>(size), terminated);
  char* list_line = nvx_sprintf("%s: 0x%lx %s: %s", line, code, kind, buffer);
  // The UTF-8 text is already copied into list_line, so the buffer can be used again, now for the
  // text in the C locale's encoding that the debugger gets.
  std::snprintf(buffer, size, "%ls", terminated);
  char* debugger_line = nvx_sprintf("%s: 0x%lx %s: %s", line, code, kind, buffer);
  nvx_free(buffer);
  nvx_free(terminated);
  deliver(list_line, debugger_line);
}

}  // namespace

// Never returns null, so the result can go straight into a %s.
const char* nt_status_text(NTSTATUS status) {
  for (const status_text_row& row : status_texts)
    if (row.status == status) return row.text;
  return "";
}

void nvx_trace(unsigned flags, const char* format, ...) {
  // Both values are read before anything else, because formatting and allocating may change them.
  NTSTATUS last_status = RtlGetLastNtStatus();
  ULONG last_error = RtlGetLastWin32Error();
  if (!format) return;
  va_list args;
  va_start(args, format);
  char* line = nvx_vsprintf(format, args);
  va_end(args);
  if (!line) return;
  size_t length = std::strlen(line);
  // Takes off one line feed at most, so a text ending in two keeps one.
  if (length && line[length - 1] == '\n') line[length - 1] = 0;
  if (!(flags & (TRACE_NT_STATUS | TRACE_LAST_ERROR))) {
    // deliver takes over line and frees it, hence the early return; trace_with_code below only
    // reads it, so that path frees it at the end.
    deliver(line, nullptr, false);
    return;
  }
  // With both flags set the status wins and the Win32 error is not shown.
  if (flags & TRACE_NT_STATUS)
    trace_with_code(line, true, last_status, static_cast<ULONG>(last_status));
  else
    trace_with_code(line, false, 0, last_error);
  nvx_free(line);
}

void nvx_trace_banner(char fill, int width, const char* format, ...) {
  if (!fill) fill = '-';
  if (width <= 0) width = 64;
  if (!format) return;
  va_list args;
  va_start(args, format);
  char* line = nvx_vsprintf(format, args);
  va_end(args);
  if (!line) return;
  static const char* const prefixes[] = {"INFO:  ", "ERROR: ", "DEBUG: "};
  const char* prefix = "";
  const char* rest = line;
  for (const char* p : prefixes) {
    // Each prefix is 7 characters long. It is split off so that it stands before the padded field
    // and does not count towards the width.
    if (std::strncmp(line, p, 7) == 0) {
      prefix = p;
      rest = line + 7;
      break;
    }
  }
  size_t length = std::strlen(rest);
  // The text needs a blank and at least one fill character on each side, so a width of 64 takes up
  // to 60 characters. A longer text, or a failed allocation, is traced as a plain line.
  char* banner = length > static_cast<size_t>(width - 4) ? nullptr : static_cast<char*>(nvx_malloc(width + 1, 0));
  if (!banner) {
    // Passed as an argument, because a percent sign in the finished text would be taken for a
    // conversion if it were the format.
    nvx_trace(0, "%s", line);
    nvx_free(line);
    return;
  }
  std::memset(banner, fill, width);
  banner[width] = 0;
  // 22 characters in a width of 64 leave (64 - 22 - 2) / 2 = 20 fill characters on each side. With
  // 21 the odd one goes to the right, giving 20 and 21.
  size_t start = (width - length - 2) / 2;
  banner[start] = ' ';
  std::memcpy(banner + start + 1, rest, length);
  banner[start + 1 + length] = ' ';
  nvx_trace(0, "%s%s", prefix, banner);
  nvx_free(banner);
  nvx_free(line);
}
