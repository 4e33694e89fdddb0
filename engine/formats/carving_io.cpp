/*
 * Defines the shared carving totals, starting at zero, with direct mode off.
 */
#include "engine/formats/carving_io.h"

carving_io_counts carving_io = {0, 0, 0};
bool carving_io_direct = false;
