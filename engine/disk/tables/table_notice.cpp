/*
 * Holds the notice channel for partition-table messages: one function installs its handler, and
 * the others send text through it, refusals with a fixed lead-in.
 */
#include "engine/disk/tables/table_notice.h"

#include "engine/disk/base/text_util.h"

namespace {
notice_channel table_notices;
}

void set_table_notice_handler(notice_handler handler) { table_notices.set(handler); }

void show_table_notice(const char* text) { table_notices.show(text, "Korvalen"); }

void refuse_table_write(const char* reason) {
  char text[256];
  format_text(text, sizeof text, "Partition table not written: %s.", reason);
  show_table_notice(text);
}
