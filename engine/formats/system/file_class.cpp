// Java class files: the magic, a class file version a JVM knows and a constant pool.
#include "engine/formats/signature_index.h"
#include "ondisk/byte_order.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

const u8 class_signature[] = {0xCA, 0xFE, 0xBA, 0xBE};
constexpr u16 OLDEST_MAJOR = 45, NEWEST_MAJOR = 100;

int header_test_class(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  if (!block_has(block, size, 0, class_signature, sizeof class_signature) || size < 10) return 0;
  const u16 major = be16(block + 6);
  // Universal Mach-O binaries start with the same four bytes, followed by a count of
  // architectures: with 2 of them, major reads as 2 and is refused. The constant pool count is one
  // more than its entries, so 0 cannot occur in a class file.
  if (major < OLDEST_MAJOR || major > NEWEST_MAJOR || be16(block + 8) == 0) return 0;
  return accept_named(fresh, "class");
}

void register_class(format_tally* tally) {
  register_signature(0, class_signature, sizeof class_signature, header_test_class, tally);
}

}  // namespace

const format_descriptor format_class = {"class", "Java Class", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_class};
