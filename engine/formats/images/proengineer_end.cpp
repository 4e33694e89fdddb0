/*
 * Trims a carved file at its closing text marker through the shared footer helper.
 */
#include "engine/formats/images/proengineer_end.h"

#include "engine/formats/format_helpers.h"

void file_check_proengineer(file_recovery* file) {
  static const u8 footer[] = {'#', 'E', 'N', 'D', '_', 'O', 'F', '_', 'U', 'G', 'C'};
  file_trim_after_footer(file, footer, sizeof footer, 1);
}
