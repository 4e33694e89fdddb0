/*
 * Ends a chain at once or hands the remaining growth over to data_check_until_size.
 */
#include "engine/formats/images/chain_end.h"

#include "engine/formats/format_helpers.h"

int end_with_chunk(u32 buffer_size, file_recovery* file) {
  if (file->calculated_size <= file->file_size + buffer_size / 2) return DATA_CHECK_END;
  file->data_check = data_check_until_size;
  return DATA_CHECK_GROW;
}
