#include "engine/carve/carving_notice.h"

#include <atomic>

#include "engine/disk/helpers/engine_log.h"

namespace {
std::atomic<carving_notice_handler> installed_handler{nullptr};
}

void set_carving_notice_handler(carving_notice_handler handler) { installed_handler = handler; }

void show_carving_notice(const char* text, const char* caption) {
  engine_log_warning("%s: %s\n", caption, text);
  if (carving_notice_handler handler = installed_handler.load()) handler(text, caption);
}
