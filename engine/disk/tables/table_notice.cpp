#include "engine/disk/tables/table_notice.h"

namespace {
notice_channel table_notices;
}

void set_table_notice_handler(notice_handler handler) { table_notices.set(handler); }

void show_table_notice(const char* text) { table_notices.show(text, "Korvalen"); }
