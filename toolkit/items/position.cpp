/*
 * Splits a position text into coordinates and turns each into a pixel place within a given space.
 * Parsing keeps flags and numbers only, so one spec can be resolved again for a space of another
 * size.
 */
#include "toolkit/items/position.h"

#include "toolkit/resources/color_parse.h"

PosSpec ParsePosSpec(std::string_view text) {
  PosSpec spec;
  size_t start = 0;
  while (spec.count < 4) {
    const size_t comma = text.find(',', start);
    std::string_view entry =
        text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    while (!entry.empty() && entry.front() == ' ') entry.remove_prefix(1);
    PosCoordinate& coordinate = spec.coords[spec.count++];
    if (!entry.empty() && entry.front() == '|') {
      coordinate.from_centre = true;
      entry.remove_prefix(1);
    }
    // The sign becomes a flag and the value stays without it, so "-0" still differs from "0": it
    // is the far edge itself.
    if (!entry.empty() && entry.front() == '-') {
      coordinate.from_far_edge = true;
      entry.remove_prefix(1);
    }
    coordinate.value = ParseDecimal(entry);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  // Three entries or one give nothing, and the whole spec is reset so that no half-read
  // coordinates remain. A fifth entry is never read.
  if (spec.count != 2 && spec.count != 4) spec = PosSpec();
  return spec;
}

int ResolveCoordinate(const PosCoordinate& coordinate, int origin, int extent) {
  if (coordinate.from_centre) {
    // With origin 10 and extent 100, "|-5" is 10 + 50 - 5 = 55.
    return coordinate.from_far_edge ? origin + extent / 2 - coordinate.value
                                    : origin + extent / 2 + coordinate.value;
  }
  return coordinate.from_far_edge ? origin + extent - coordinate.value : origin + coordinate.value;
}

// Needs a spec with count 4. The origin is taken as 0 because it would cancel out in the
// differences.
SIZE MeasureFourCoordinates(const PosSpec& spec, int width, int height) {
  const int left = ResolveCoordinate(spec.coords[0], 0, width);
  const int top = ResolveCoordinate(spec.coords[1], 0, height);
  const int right = ResolveCoordinate(spec.coords[2], 0, width);
  const int bottom = ResolveCoordinate(spec.coords[3], 0, height);
  return SIZE{right - left, bottom - top};
}
