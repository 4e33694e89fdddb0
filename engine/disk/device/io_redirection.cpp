/*
 * Lays a sorted list of substituted ranges over a disk record by swapping its read, write, flush
 * and release operations. The first range added saves a copy of the record and puts the list in
 * its access data; the swapped operations reach the real device through that copy. A read is cut
 * at the range borders and each piece comes from the device, another offset or memory. Removing
 * the last range copies the saved record back.
 */
#include "engine/disk/device/io_redirection.h"

#include <cstring>

#include "engine/disk/device/disk_record.h"
#include "engine/disk/base/engine_alloc.h"
#include "engine/disk/base/engine_log.h"

namespace {

// Covers origin up to, but not including, origin + size. When memory_copy is set, new_offset is
// ignored. The copy is borrowed and never freed here, so its owner must keep it until the range is
// removed.
struct redirection {
  u64 origin;
  u64 new_offset;
  u32 size;
  const u8* memory_copy;
  redirection* prev;
  redirection* next;
};

struct redirection_state {
  disk_record* saved;  // the record as it was before the first redirection; still reads the device
  // Ascending by origin and free of overlaps; the searches for reads and inserts depend on both.
  redirection* list;
};

redirection_state* state_of(disk_record* disk) { return static_cast<redirection_state*>(disk->access_data); }

int redirected_read(disk_record* disk, void* buffer, u32 count, u64 offset);

bool is_redirected(const disk_record* disk) { return disk->read_at == redirected_read; }

int redirected_read(disk_record* disk, void* buffer, u32 count, u64 offset) {
  redirection_state* state = state_of(disk);
  disk_record* device = state->saved;
  u8* out = static_cast<u8*>(buffer);
  u64 position = offset;
  u32 remaining = count;
  while (remaining > 0) {
    const redirection* r = state->list;
    while (r != nullptr && r->origin + r->size <= position) r = r->next;
    if (r == nullptr || r->origin >= position + remaining) {
      int got = device->read_at(device, out, remaining, position);
      return got == static_cast<int>(remaining) ? static_cast<int>(count) : got;
    }
    if (r->origin > position) {
      // With 512 bytes redirected at 1000, a read of 2048 from 0 takes 1000 bytes here, 512 from
      // the range and the last 536 from the device.
      u32 before = static_cast<u32>(r->origin - position);
      int got = device->read_at(device, out, before, position);
      if (got != static_cast<int>(before)) return got;
      out += before;
      position += before;
      remaining -= before;
    }
    const u64 inside = position - r->origin;
    const u64 left = r->size - inside;
    const u32 n = left < remaining ? static_cast<u32>(left) : remaining;
    if (r->memory_copy != nullptr) {
      std::memcpy(out, r->memory_copy + inside, n);
    } else {
      // Asks the device directly, so a target that is itself redirected is not followed.
      int got = device->read_at(device, out, n, r->new_offset + inside);
      if (got != static_cast<int>(n)) return got;
    }
    out += n;
    position += n;
    remaining -= n;
  }
  return static_cast<int>(count);
}

// Writes and flushes while redirected go to the device itself: the record's access data is
// the redirection state, which the device's own operations cannot use.
int redirected_write(disk_record* disk, const void* buffer, u32 count, u64 offset) {
  disk_record* device = state_of(disk)->saved;
  return device->write_at(device, buffer, count, offset);
}

int redirected_flush(disk_record* disk) {
  disk_record* device = state_of(disk)->saved;
  return device->flush(device);
}

void free_redirections(redirection_state* state) {
  for (redirection* r = state->list; r != nullptr;) {
    redirection* next = r->next;
    engine_free(r);
    r = next;
  }
  engine_free(state);
}

void redirected_release(disk_record* disk) {
  redirection_state* state = state_of(disk);
  // The device's own release disposes of the saved record. This record holds copies of the same
  // pointers, so only its own memory is freed afterwards.
  state->saved->release(state->saved);
  free_redirections(state);
  engine_free(disk);
}

}  // namespace

int io_redir_add_redir(disk_record* disk, u64 origin, u32 size, u64 new_offset, const void* memory_copy) {
  if (!is_redirected(disk)) {
    auto* state = engine_new<redirection_state>();
    // The copy must be taken before the fields below are replaced, because it keeps the device's
    // operations and access data.
    state->saved = engine_new<disk_record>();
    *state->saved = *disk;
    disk->access_data = state;
    disk->read_at = redirected_read;
    disk->write_at = redirected_write;
    disk->flush = redirected_flush;
    disk->release = redirected_release;
    disk->written_flag = 0;
  }
  redirection_state* state = state_of(disk);
  redirection* previous = nullptr;
  redirection* next = state->list;
  while (next != nullptr && next->origin + next->size <= origin) {
    previous = next;
    next = next->next;
  }
  // With ranges at 100 and 300, both 100 long, a new one at 150 stops at the first and is refused,
  // while 200 to 299 fits because 300 is not below 200 + 100.
  if (next != nullptr && next->origin < origin + size) {
    engine_log_critical("io_redir_add_redir failed: already redirected\n");
    return 1;
  }
  auto* r = engine_new<redirection>();
  r->origin = origin;
  r->new_offset = new_offset;
  r->size = size;
  r->memory_copy = static_cast<const u8*>(memory_copy);
  r->prev = previous;
  r->next = next;
  if (next != nullptr) next->prev = r;
  if (previous != nullptr)
    previous->next = r;
  else
    state->list = r;
  return 0;
}

int io_redir_del_redir(disk_record* disk, u64 origin) {
  if (!is_redirected(disk)) {
    engine_log_critical("io_redir_del_redir: BUG, no redirection present.\n");
    return 1;
  }
  redirection_state* state = state_of(disk);
  redirection* r = state->list;
  while (r != nullptr && r->origin != origin) r = r->next;
  if (r == nullptr) {
    engine_log_critical("io_redir_del_redir: redirection not found\n");
    return 1;
  }
  if (r->prev != nullptr)
    r->prev->next = r->next;
  else
    state->list = r->next;
  if (r->next != nullptr) r->next->prev = r->prev;
  engine_free(r);
  // The whole record is restored, so field changes made on it while redirected are replaced by the
  // saved values. Its pointers belong to the record again, which is why the copy is freed without
  // calling release.
  if (state->list == nullptr) {
    *disk = *state->saved;
    engine_free(state->saved);
    engine_free(state);
  }
  return 0;
}
