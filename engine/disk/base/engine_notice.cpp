/*
 * Logs a notice, then calls the handler through one loaded copy, so the pointer tested is the
 * pointer called.
 */
#include "engine/disk/base/engine_notice.h"

#include "engine/disk/base/engine_log.h"

void notice_channel::show(const char* text, const char* caption) const {
  engine_log_warning("%s: %s\n", caption, text);
  if (notice_handler handler = handler_.load()) handler(text, caption);
}
