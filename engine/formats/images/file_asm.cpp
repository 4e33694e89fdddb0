// Pro/ENGINEER assemblies: the file runs to its last end marker.
#include "engine/formats/signature_index.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/images/proengineer_end.h"

namespace {

constexpr char asm_extension[] = "asm";
const char asm_signature[] = "#UGC:2 ASSEMBLY ";

void register_asm(format_tally* tally) {
  // The cast serves the byte-based index, and the 1 taken off drops the string's terminating zero.
  // The 16 characters left include the space after ASSEMBLY.
  register_signature(0, reinterpret_cast<const u8*>(asm_signature), sizeof asm_signature - 1,
                     header_test_proengineer<asm_extension>, tally);
}

}  // namespace

const format_descriptor format_asm = {"asm", "Pro/ENGINEER Assembly", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_asm};
