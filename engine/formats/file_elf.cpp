// ELF programs and libraries (32 and 64 bits); they end at the next header.
#include "engine/formats/signature_index.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/small_formats.h"

// The size limit is 10 * 1024 * 1024 bytes, or 10 MiB.
const format_descriptor format_elf = {"elf", "Executable and Linking Format", 0, 10485760, 1, 1, register_elf};

namespace {
// The fifth byte is the ELF class: 1 for 32-bit files and 2 for 64-bit files.
const u8 elf32[] = {0x7F, 'E', 'L', 'F', 0x01};
const u8 elf64[] = {0x7F, 'E', 'L', 'F', 0x02};
}  // namespace

void register_elf(format_tally* tally) {
  register_signature(0, elf32, sizeof elf32, header_test_elf, tally);
  register_signature(0, elf64, sizeof elf64, header_test_elf, tally);
}

// Reads nothing from the block; one test serves both classes because the registered signatures
// already hold all that is required.
int header_test_elf(const u8*, u32, int, const file_recovery*, file_recovery* fresh) {
  accept_named(fresh, "elf");
  return 1;
}
