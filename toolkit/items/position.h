#pragma once
// The "pos" attribute: one to four comma-separated coordinates, each an optional "|" (from the
// centre of the space), an optional "-" (from the right or bottom edge) and a number. Only two
// (left, top; the size is measured) or four (left, top, right, bottom) make a position.
#include <windows.h>

#include <string_view>

struct PosCoordinate {
  bool from_centre = false;
  bool from_far_edge = false;
  int value = 0;
};

struct PosSpec {
  int count = 0;  // 0, 2 or 4
  PosCoordinate coords[4];
};

// Parses the text; a count other than 2 or 4 leaves count 0.
PosSpec ParsePosSpec(std::string_view text);

// One coordinate along an extent that starts at origin.
int ResolveCoordinate(const PosCoordinate& coordinate, int origin, int extent);

// The size of the rectangle four coordinates give inside a space of width x height.
SIZE MeasureFourCoordinates(const PosSpec& spec, int width, int height);
