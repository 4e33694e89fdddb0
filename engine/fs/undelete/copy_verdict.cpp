/*
 * Reopens a finished copy and runs the format check on it at the recorded size. A copy that cannot
 * be reopened counts as contradicting its format.
 */
#include "engine/fs/undelete/copy_verdict.h"

#include "engine/formats/copied_file_check.h"
#include "engine/disk/base/engine_log.h"
#include "engine/fs/undelete/local_output.h"

bool copy_contradicts_format(const local_file& copy, u64 size) {
  std::FILE* file = copy.read_back();
  if (file == nullptr) {
    engine_log_error("%s cannot be read back for its format check.\n", copy.path().c_str());
    return true;
  }
  const copied_file_verdict verdict = check_copied_file(file, size);
  std::fclose(file);
  return verdict == COPY_CONTRADICTS_FORMAT;
}
