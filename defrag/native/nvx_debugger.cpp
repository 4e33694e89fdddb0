// The debugger output channel of Windows: a shared 4 KiB buffer and two events by which a
// listener (a debugger or a debug-output viewer) hands the buffer to one writer at a time.
#include <cstring>
#include <cwchar>

#include "defrag/native/nvx_process.h"
#include "defrag/native/nvx_trace.h"

namespace {

constexpr SIZE_T kBufferSize = 4096;
// This is 4096 - 4 - 1 = 4091 bytes.
constexpr size_t kTextSpace = kBufferSize - 4 - 1;  // after the process id, before the final 0
constexpr ULONG kViewShare = 1;
constexpr size_t kNameSpace = 96;

// The prefix holds at most 79 characters, so with the longest object name, BUFFER_READY, and the
// terminator it takes 92 of the 96 places in a full name.
wchar_t channel_prefix[kNameSpace - 16] = L"\\BaseNamedObjects\\DBWIN_";

// The prefix followed by `object`.
const wchar_t* channel_name(wchar_t (&name)[kNameSpace], const wchar_t* object) {
  std::swprintf(name, kNameSpace, L"%ls%ls", channel_prefix, object);
  return name;
}

// The call is a parameter because NtOpenEvent and NtOpenSection take the same arguments. The
// result is null when the object cannot be opened.
HANDLE open_named(NTSTATUS(NTAPI* open)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES), const wchar_t* name,
                  ACCESS_MASK access) {
  UNICODE_STRING us;
  RtlInitUnicodeString(&us, name);
  OBJECT_ATTRIBUTES oa;
  InitializeObjectAttributes(&oa, &us, 0, nullptr, nullptr);
  HANDLE handle = nullptr;
  return NT_SUCCESS(open(&handle, access, &oa)) ? handle : nullptr;
}

// Lays out the process id followed by text that always ends in a newline and a zero: "abc" becomes
// "abc\n", and an empty text becomes a lone newline.
void fill_buffer(char* view, const char* text) {
  ULONG pid = nvx_process_id();
  std::memcpy(view, &pid, sizeof pid);
  char* space = view + 4;
  size_t length = strnlen(text, kTextSpace);
  std::memcpy(space, text, length);
  // This zero ends a text that fills the whole space, since the branches below write no terminator
  // in that case.
  view[kBufferSize - 1] = 0;
  if (length == 0) {
    space[0] = '\n';
    space[1] = 0;
  } else if (space[length - 1] == '\n') {
    space[length] = 0;
  } else if (length == kTextSpace) {
    // With all 4091 bytes used there is no room to add a newline, so it replaces the last
    // character.
    space[length - 1] = '\n';
  } else {
    space[length] = '\n';
    space[length + 1] = 0;
  }
}

}  // namespace

// The prefix is shared by the whole process and takes effect with the next message sent.
void set_debugger_channel_prefix(const wchar_t* prefix) {
  std::swprintf(channel_prefix, sizeof channel_prefix / sizeof *channel_prefix, L"%ls", prefix);
}

void send_to_debugger(const char* text) {
  // One array serves all three names, because each object is opened before the next name is built.
  wchar_t name[kNameSpace];
  HANDLE buffer_ready = open_named(NtOpenEvent, channel_name(name, L"BUFFER_READY"), SYNCHRONIZE);
  HANDLE data_ready = open_named(NtOpenEvent, channel_name(name, L"DATA_READY"), EVENT_MODIFY_STATE);
  HANDLE section = open_named(NtOpenSection, channel_name(name, L"BUFFER"), SECTION_ALL_ACCESS);
  void* view = nullptr;
  SIZE_T view_size = 0;
  // When no listener has created the objects, the message is dropped at once, without waiting.
  if (buffer_ready && data_ready && section &&
      NT_SUCCESS(NtMapViewOfSection(section, nt_current_process(), &view, 0, 0, nullptr, &view_size, kViewShare, 0,
                                    PAGE_READWRITE)) &&
      view_size >= kBufferSize) {
    LARGE_INTEGER timeout;
    timeout.QuadPart = -100000000LL;  // 10 seconds
    // The listener signals this event when it is done with the buffer. If that does not happen in
    // time, the buffer is left untouched.
    if (NtWaitForSingleObject(buffer_ready, FALSE, &timeout) == STATUS_WAIT_0) {
      fill_buffer(static_cast<char*>(view), text);
      // The signal must follow the filling, or the listener could read a half-written message.
      NtSetEvent(data_ready, nullptr);
    }
  }
  // Cleanup depends on each handle and the view separately, so it also covers a partly opened
  // channel and a view that is too small.
  if (view) NtUnmapViewOfSection(nt_current_process(), view);
  if (section) NtClose(section);
  if (data_ready) NtClose(data_ready);
  if (buffer_ready) NtClose(buffer_ready);
}
