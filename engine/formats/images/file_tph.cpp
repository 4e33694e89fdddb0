// Pro/ENGINEER tool paths: the file runs to its last end marker.
#include "engine/formats/signature_index.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/images/proengineer_end.h"

namespace {

constexpr char tph_extension[] = "tph";
const char tph_signature[] = "#UGC:2 MFG_TOOL_PATH";

void register_tph(format_tally* tally) {
  register_signature(0, reinterpret_cast<const u8*>(tph_signature), sizeof tph_signature - 1,
                     header_test_proengineer<tph_extension>, tally);
}

}  // namespace

const format_descriptor format_tph = {"tph", "Pro/ENGINEER ToolPath", 0, DEFAULT_SIZE_LIMIT, 1, 1, register_tph};
