// Pro/ENGINEER drawings: the file runs to its last end marker.
#include "engine/formats/signature_index.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/images/proengineer_end.h"

namespace {

constexpr char drw_extension[] = "drw";
const char drw_signature[] = "#UGC:2 DRAWING";

void register_drw(format_tally* tally) {
  // Subtracting 1 keeps the string's terminating zero out of the signature: 14 characters are
  // matched, and whatever follows DRAWING in the file is left open.
  register_signature(0, reinterpret_cast<const u8*>(drw_signature), sizeof drw_signature - 1,
                     header_test_proengineer<drw_extension>, tally);
}

}  // namespace

const format_descriptor format_drw = {"drw", "Pro/ENGINEER Drawing", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_drw};
