/*
 * Routes reads, the final cut and the drop of an output file to the held_output that belongs to
 * it, or to the stdio file when there is none.
 */
#include "engine/formats/output_file_access.h"

#include "engine/disk/base/large_file.h"
#include "engine/formats/held_output.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

void cut_output_file(std::FILE* file, u64 size) {
  // Buffered bytes must reach the file first: the length test would miss them, and a later flush
  // could lengthen the file again after the cut.
  std::fflush(file);
#ifdef _WIN32
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  LARGE_INTEGER length;
  if (handle == INVALID_HANDLE_VALUE || !GetFileSizeEx(handle, &length) || static_cast<u64>(length.QuadPart) <= size)
    return;
  LARGE_INTEGER end;
  end.QuadPart = static_cast<LONGLONG>(size);
  if (SetFilePointerEx(handle, end, nullptr, FILE_BEGIN)) SetEndOfFile(handle);
#else
  struct stat info;
  if (fstat(fileno(file), &info) != 0 || static_cast<u64>(info.st_size) <= size) return;
  ftruncate(fileno(file), static_cast<off_t>(size));
#endif
}

int end_output_file(std::FILE* file, u64 size) {
  if (held_output* held = held_output::of(file)) return held->end(size);
  cut_output_file(file, size);
  return 0;
}

int drop_output_file(std::FILE* file) {
  held_output* held = held_output::of(file);
  // A file that is not held has nothing pending, so dropping it succeeds with 0.
  return held != nullptr ? held->drop() : 0;
}

std::size_t read_file_at(std::FILE* file, u64 offset, void* buffer, std::size_t count) {
  if (held_output* held = held_output::of(file)) return held->read(offset, buffer, count);
  if (large_file_seek(file, offset) != 0) return 0;
  // Near the end of the file this returns fewer bytes than asked; callers compare the result with
  // count.
  return std::fread(buffer, 1, count, file);
}
