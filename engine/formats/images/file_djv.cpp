// DjVu documents: an IFF form whose length gives the file's size.
#include "engine/formats/signature_index.h"
#include "ondisk/byte_order.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

const u8 djv_signature[] = {'A', 'T', '&', 'T', 'F', 'O', 'R', 'M'};

int header_test_djv(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  if (size < 12 || !block_has(block, size, 0, djv_signature, sizeof djv_signature)) return 0;
  accept_named(fresh, "djv");
  // The form's length leaves out the 8 signature bytes and the 4 length bytes: a length of 1000
  // gives a file of 1012 bytes. The sum is made in 64 bits so that a length near 4 GiB cannot
  // wrap.
  end_at_size(fresh, 12 + u64{be32(block + 8)});
  return 1;
}

void register_djv(format_tally* tally) {
  register_signature(0, djv_signature, sizeof djv_signature, header_test_djv, tally);
}

}  // namespace

const format_descriptor format_djv = {"djv", "DjVu", 0, 209715200, 1, 1, register_djv};
