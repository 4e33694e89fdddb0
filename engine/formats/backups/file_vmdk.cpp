// VMware disks: the sparse extent headers of both generations.
#include "engine/formats/signature_index.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

// Three header forms lead to one header test, which names the file and sets no size or end check.
// The last two differ only in the byte at 4, which is 1 or 2, so other values there are not
// recognised.
const u8 vmdk_signature_1[] = {0x43, 0x4F, 0x57, 0x44, 0x01, 0x00, 0x00, 0x00};
const u8 vmdk_signature_2[] = {0x4B, 0x44, 0x4D, 0x56, 0x01, 0x00, 0x00, 0x00};
const u8 vmdk_signature_3[] = {0x4B, 0x44, 0x4D, 0x56, 0x02, 0x00, 0x00, 0x00};

int header_test_vmdk(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  const bool known = block_has(block, size, 0, vmdk_signature_1, sizeof vmdk_signature_1) ||
                     block_has(block, size, 0, vmdk_signature_2, sizeof vmdk_signature_2) ||
                     block_has(block, size, 0, vmdk_signature_3, sizeof vmdk_signature_3);
  return known ? accept_named(fresh, "vmdk") : 0;
}

// A new header form must be added both here and in the header test, which compares the bytes
// again.
void register_vmdk(format_tally* tally) {
  register_signature(0, vmdk_signature_1, sizeof vmdk_signature_1, header_test_vmdk, tally);
  register_signature(0, vmdk_signature_2, sizeof vmdk_signature_2, header_test_vmdk, tally);
  register_signature(0, vmdk_signature_3, sizeof vmdk_signature_3, header_test_vmdk, tally);
}

}  // namespace

// The size limit is 2^41 bytes, which is 2 TiB.
const format_descriptor format_vmdk = {"vmdk", "VMWare", 0, 2199023255552ULL, 1, 1, register_vmdk};
