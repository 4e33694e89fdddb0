// Microsoft cabinets (version 1.3): the header holds the cabinet's size.
#include "engine/formats/signature_index.h"
#include "ondisk/byte_order.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

const u8 cab_signature[] = {'M', 'S', 'C', 'F'};

int header_test_cab(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  if (!block_has(block, size, 0, cab_signature, sizeof cab_signature) || size < 26) return 0;
  // versionMinor 3, then versionMajor 1, as every cabinet writer stores them.
  if (block[24] != 3 || block[25] != 1) return 0;
  accept_named(fresh, "cab");
  end_at_size(fresh, le32(block + 8));
  return 1;
}

void register_cab(format_tally* tally) {
  register_signature(0, cab_signature, sizeof cab_signature, header_test_cab, tally);
}

}  // namespace

const format_descriptor format_cab = {"cab", "Microsoft Cabinet archive", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_cab};
