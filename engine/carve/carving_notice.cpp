/*
 * Passes carving notices through one process-wide channel, so a handler set once serves every run.
 */
#include "engine/carve/carving_notice.h"

#include "engine/disk/base/engine_notice.h"

namespace {
notice_channel carving_notices;
}

void set_carving_notice_handler(carving_notice_handler handler) { carving_notices.set(handler); }

void show_carving_notice(const char* text, const char* caption) { carving_notices.show(text, caption); }
