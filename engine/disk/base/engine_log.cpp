/*
 * Formats log lines with the printf family and writes them to one process-wide stream held in an
 * atomic pointer. The level writers pass through a filter on the calling thread's mask, while
 * engine_log_vprintf skips that filter. A failed write or close sets a shared error flag that
 * nothing here clears again. The hex functions build each row as a string and send it as an info
 * line, so the mask does not hide them.
 */
#include "engine/disk/base/engine_log.h"

#include <atomic>
#include <cstdlib>
#include <string>

namespace {

std::atomic<FILE*> log_file{nullptr};
std::atomic<int> log_error_flag{0};
// The default 0x3fe holds every level bit except LOG_DEBUG (1). A new thread starts from this
// default, not from the mask of the thread that created it.
thread_local int log_level_mask = LOG_DEFAULT_MASK;

// Info and error lines are written whatever the mask.
bool level_wanted(unsigned level) {
  return level == LOG_INFO || level == LOG_ERROR || (static_cast<unsigned>(log_level_mask) & level) != 0;
}

// Gives 0 both for a dropped line and for a failed write; only the error flag tells the two apart.
int write_args(unsigned level, const char* format, va_list args) {
  FILE* file = log_file.load();
  if (file == nullptr || !level_wanted(level)) return 0;
  int written = std::vfprintf(file, format, args);
  if (written < 0) {
    log_error_flag = 1;
    return 0;
  }
  return written;
}

}  // namespace

int engine_log_at_level(unsigned level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int written = write_args(level, format, args);
  va_end(args);
  return written;
}

#define KV_LOG_WRITER(name, level)                      \
  int name(const char* format, ...) {                   \
    va_list args;                                       \
    va_start(args, format);                             \
    int written = write_args(level, format, args);      \
    va_end(args);                                       \
    return written;                                     \
  }
KV_LOG_WRITER(engine_log_debug, LOG_DEBUG)
KV_LOG_WRITER(engine_log_trace, LOG_TRACE)
KV_LOG_WRITER(engine_log_quiet, LOG_QUIET)
KV_LOG_WRITER(engine_log_info, LOG_INFO)
KV_LOG_WRITER(engine_log_verbose, LOG_VERBOSE)
KV_LOG_WRITER(engine_log_progress, LOG_PROGRESS)
KV_LOG_WRITER(engine_log_warning, LOG_WARNING)
KV_LOG_WRITER(engine_log_error, LOG_ERROR)
KV_LOG_WRITER(engine_log_system_error, LOG_SYSTEM_ERROR)
KV_LOG_WRITER(engine_log_critical, LOG_CRITICAL)
#undef KV_LOG_WRITER

int engine_log_text(const char* text) { return engine_log_info("%s", text); }

int engine_log_vprintf(const char* format, va_list args) {
  FILE* file = log_file.load();
  if (file == nullptr) return 0;
  int written = std::vfprintf(file, format, args);
  if (written < 0) {
    log_error_flag = 1;
    return 0;
  }
  return written;
}

int engine_log_set_mask(int mask) {
  int previous = log_level_mask;
  log_level_mask = mask;
  return previous;
}

FILE* engine_log_open(const char* file_name, int truncate, int* error) {
  // Only the value 1 empties the file, any other appends. A failed open stores null as well, so
  // later lines are dropped.
  FILE* file = std::fopen(file_name, truncate == 1 ? "w" : "a");
  if (error) *error = file ? 0 : errno;
  log_file = file;
  return file;
}

FILE* engine_log_open_home(const char* file_name, int truncate, int* error) {
  const char* home = std::getenv("HOME");
  // Without HOME the name is used as given, so a relative one lands in the working folder.
  if (home == nullptr) return engine_log_open(file_name, truncate, error);
  std::string path = std::string(home) + "/" + file_name;
  return engine_log_open(path.c_str(), truncate, error);
}

void engine_log_flush() {
  // With no log open this flushes every output stream, as the standard flush of none does.
  std::fflush(log_file.load());
}

int engine_log_close() {
  // The exchange takes the stream out before it is closed, so a second call finds null and does
  // not close it again.
  FILE* file = log_file.exchange(nullptr);
  if (file && std::fclose(file) != 0) log_error_flag = 1;
  return log_error_flag;
}

int engine_log_error_flag() { return log_error_flag; }

namespace {

// `count` hex positions from `base` ("%02x", two blanks beyond the end), a blank after every fourth.
void append_hex(std::string& text, const u8* bytes, unsigned base, unsigned size, unsigned count) {
  char piece[4];
  for (unsigned i = 0; i < count; ++i) {
    if (base + i < size) {
      std::snprintf(piece, sizeof piece, "%02x", bytes[base + i]);
      text += piece;
    } else {
      text += "  ";
    }
    // The group blank follows missing positions too, which keeps the columns aligned: 16 positions
    // always take 32 + 4 = 36 characters.
    if (i % 4 == 3) text += ' ';
  }
}

// `count` characters from `base`: printable ones as they are, others as '.', `blank` beyond the end.
void append_chars(std::string& text, const u8* bytes, unsigned base, unsigned size, unsigned count,
                  const char* blank) {
  for (unsigned i = 0; i < count; ++i) {
    if (base + i >= size)
      text += blank;
    else
      text += (bytes[base + i] >= 32 && bytes[base + i] <= 126) ? static_cast<char>(bytes[base + i]) : '.';
  }
}

std::string line_offset(unsigned base) {
  // Offsets have at least four digits and widen past FFFF; eight digits, the blank and the
  // terminator still fit.
  char offset[16];
  std::snprintf(offset, sizeof offset, "%04X ", base);
  return offset;
}

}  // namespace

void engine_log_hex_dump(const void* buffer, unsigned size) {
  const u8* bytes = static_cast<const u8*>(buffer);
  for (unsigned base = 0; base < size; base += 16) {
    std::string text = line_offset(base);
    append_hex(text, bytes, base, size, 16);
    text += "  ";
    // Each missing character is padded with two blanks here but with one in the comparison, and
    // the tests hold both widths.
    append_chars(text, bytes, base, size, 16, "  ");
    engine_log_info("%s\n", text.c_str());
  }
}

void engine_log_hex_compare(const void* first, const void* second, unsigned size) {
  const u8* a = static_cast<const u8*>(first);
  const u8* b = static_cast<const u8*>(second);
  for (unsigned base = 0; base < size; base += 8) {
    std::string text = line_offset(base);
    append_hex(text, a, base, size, 8);
    text += "  ";
    append_chars(text, a, base, size, 8, " ");
    text += "  ";
    append_hex(text, b, base, size, 8);
    text += "  ";
    append_chars(text, b, base, size, 8, " ");
    engine_log_info("%s\n", text.c_str());
  }
}
