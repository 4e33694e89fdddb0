// AutoCAD drawings: the version text of the releases 13 to 2018, then five zero bytes.
#include "engine/formats/signature_index.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

constexpr u32 SIGNATURE_LENGTH = 11;
// Each text, four more zeros and its terminator make the eleven bytes.
const char dwg_signatures[][SIGNATURE_LENGTH] = {"AC1012\0\0\0\0", "AC1013\0\0\0\0", "AC1014\0\0\0\0",
                                                 "AC1015\0\0\0\0", "AC1018\0\0\0\0", "AC1021\0\0\0\0",
                                                 "AC1023\0\0\0\0", "AC1024\0\0\0\0"};

int header_test_dwg(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  for (const char* signature : dwg_signatures)
    if (block_has(block, size, 0, signature, SIGNATURE_LENGTH)) return accept_named(fresh, "dwg");
  return 0;
}

void register_dwg(format_tally* tally) {
  for (const char* signature : dwg_signatures)
    register_signature(0, reinterpret_cast<const u8*>(signature), SIGNATURE_LENGTH, header_test_dwg, tally);
}

}  // namespace

const format_descriptor format_dwg = {"dwg", "AutoCAD", 0, 20971520, 1, 1, register_dwg};
