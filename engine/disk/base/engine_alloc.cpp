/*
 * Wraps the C heap so that a caller gets either a usable block or the end of the process. Blocks
 * come from one checked helper, which logs the failure and closes the log before it exits.
 */
#include "engine/disk/base/engine_alloc.h"

#include <cstdlib>
#include <cstring>

#include "engine/disk/base/engine_log.h"

namespace {
void* checked_alloc(std::size_t size, bool cleared) {
  if (size == 0) {
    engine_log_critical("Try to allocate 0 byte of memory\n");
    engine_log_close();
    std::exit(1);
  }
  void* block = cleared ? std::calloc(1, size) : std::malloc(size);
  if (block == nullptr) {
    engine_log_critical("\nCan't allocate %lu bytes of memory.\n", static_cast<unsigned long>(size));
    engine_log_close();
    std::exit(1);
  }
  return block;
}
}  // namespace

void* engine_alloc(std::size_t size) { return checked_alloc(size, true); }

void* engine_alloc_uncleared(std::size_t size) { return checked_alloc(size, false); }

void engine_free(void* block) { std::free(block); }

char* engine_strdup(const char* text) {
  if (text == nullptr) return nullptr;
  std::size_t length = std::strlen(text);
  // engine_alloc clears the block, so the byte after the copied text is already the terminator;
  // the uncleared variant would leave the copy open-ended.
  char* copy = static_cast<char*>(engine_alloc(length + 1));
  std::memcpy(copy, text, length);
  return copy;
}
