#pragma once
// Trace lines of the engine: formatting, the text of a failed native call, banners, the
// in-memory trace list with its log file, the debugger output channel and the native console.
#include "defrag/native/nt_api.h"
#include "defrag/native/nvx_format.h"

constexpr unsigned TRACE_NT_STATUS = 1;   // append the thread's last status and its text
constexpr unsigned TRACE_LAST_ERROR = 2;  // append the thread's last Win32 error

constexpr unsigned DBG_FLUSH_LOCKED = 1;         // the caller already holds the log lock
constexpr unsigned DBG_FLUSH_OUT_OF_MEMORY = 2;  // end the log with the out-of-memory line

void nvx_trace(unsigned flags, const char* format, ...) NVX_PRINTF(2, 3);
// fill 0 means '-', a width of 0 or less means 64.
void nvx_trace_banner(char fill, int width, const char* format, ...) NVX_PRINTF(3, 4);

// Short English text of a status the system may have no message for; "" when unknown.
const char* nt_status_text(NTSTATUS status);

// Logging to the trace list: off unless someone turns it on; the log file is written only
// when a native log path ("\??\...") is set.
extern int dbg_logging_enabled;
extern const wchar_t* dbg_log_path;

int init_dbg_locks();
void flush_dbg_log(unsigned flags);
// Adds a finished line to the trace list (when logging is on) and sends it to the debugger.
void add_dbg_log_entry(const char* text);
void send_to_debugger(const char* text);
// The channel's objects are named by this prefix ("\\BaseNamedObjects\\DBWIN_" unless changed) and
// BUFFER_READY, DATA_READY, BUFFER. Tests give a name of their own: a listener that ends while
// other programs wait on the shared objects would keep them alive, each waiting 10 s per line.
void set_debugger_channel_prefix(const wchar_t* prefix);

void nvx_print(const char* text);
int nvx_printf(const char* format, ...) NVX_PRINTF(1, 2);
void nvx_wcs_to_utf8(char* buffer, int size, const wchar_t* text);
